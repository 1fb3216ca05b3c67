"""quenfold: text operations (quenfold.Glyphwork) and conversions (quenfold.Transmute)."""

from . import Glyphwork as Glyphwork, Transmute as Transmute
from ._typed import TypedColumn as TypedColumn

__version__: str

def __dir__() -> list[str]: ...
