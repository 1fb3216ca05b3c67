"""quenfold: text operations (quenfold.Glyphwork) and conversions (quenfold.Transmute)."""

from collections.abc import Buffer, Iterator, Sequence, Set as AbstractSet, ValuesView
from types import GenericAlias
from typing import Any, Protocol, Self, SupportsIndex, TypeAlias, TypeVar, final, overload, type_check_only

from . import Glyphwork as Glyphwork, Transmute as Transmute

__version__: str

def __dir__() -> list[str]: ...

# The inputs of the column forms, for both modules' stubs.  A column is read in
# place when it exports Arrow data or is a buffer; the column form calls the
# export method without arguments, so the protocols ask for no parameter and
# every engine's method, whatever its requested_schema accepts, matches.
@type_check_only
class _ArrowArrayExportable(Protocol):
    def __arrow_c_array__(self) -> tuple[object, object]: ...

@type_check_only
class _ArrowStreamExportable(Protocol):
    def __arrow_c_stream__(self) -> object: ...

# An Arrow array or stream of texts (string, large_string or string_view) that
# no engine overload names: a pyarrow RecordBatchReader, a nanoarrow array.
_ArrowTexts: TypeAlias = _ArrowArrayExportable | _ArrowStreamExportable

_V = TypeVar("_V")

# The columns that come before the engine overloads: a list, a tuple, a set, a
# dict's keys or values, an iterator (a generator).  They are matched first, so
# that a call with one of them keeps its list type even where an engine's stubs
# are missing and its overload takes anything.  No engine's column is one of them.
_Listed: TypeAlias = Sequence[_V] | AbstractSet[_V] | ValuesView[_V] | Iterator[_V]

_T = TypeVar("_T", float, int, bool)

# The one typed column type: quenfold.TypedColumn at run time, bound by both
# modules as TypedColumn too.  Stated as a Sequence, as which pandas and polars
# take it (``pd.Series(c)``, ``df["n"] = c``, ``pl.Series(c)``): it has len,
# indexing, slicing, iteration, ``in``, ``reversed``, and count() and index()
# as a list has them.
@final
class TypedColumn(Sequence[_T | None]):
    """A typed column: the values of a column form, float64, int32 or bool, each
    possibly missing (a validity bitmap, only where something is missing).

    Engines take it without a copy: ``pyarrow.array(c)``, ``polars.Series(c)``
    and any reader of the Arrow PyCapsule interface through
    ``__arrow_c_array__`` (in a requested type that a lossless or standard cast
    reaches: ``pyarrow.array(c, type=pyarrow.float32())``);
    ``numpy.asarray(c)`` through the buffer protocol while nothing is missing,
    and with missing values a float64 copy with NaN where a value is missing
    (for an int32 or bool column, only when floats are asked for:
    ``numpy.asarray(c, dtype="float64")``; else ``c.fill_null(value)`` first).
    It iterates, slices without a copy (``c[1:3]``), compares by value and
    pickles; pandas takes it as a column (``df["n"] = c``). Its memory is freed
    when the last of the column, its slices, its Arrow exports and its buffer
    views lets go.
    """

    def __new__(
        cls, element: str, length: int, values: Buffer, validity: bytes | None
    ) -> Self:
        """The column of ``element`` ('float64', 'int32' or 'bool') whose
        ``length`` values are the bytes ``values`` (native order) and whose
        validity bitmap (Arrow's: bit i set where value i is present) is
        ``validity``, or None where nothing is missing: what its pickle holds."""
    @property
    def null_count(self) -> int:
        """The number of missing values."""
    @property
    def element(self) -> str:
        """'float64', 'int32' or 'bool'."""
    @property
    def dtype(self) -> str:
        """The element type by its numpy name: 'float64', 'int32' or 'bool'."""
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: SupportsIndex, /) -> _T | None: ...
    @overload
    def __getitem__(self, index: slice, /) -> TypedColumn[_T]: ...
    def __iter__(self) -> Iterator[_T | None]: ...
    def __eq__(self, other: object, /) -> bool:
        """Equal to a column of the same element type, length, missing values and
        values (a NaN equal to a NaN)."""
    def __ne__(self, other: object, /) -> bool: ...
    __hash__: None  # type: ignore[assignment]
    def tolist(self) -> list[_T | None]:
        """The values as a list, None where a value is missing."""
    def fill_null(self, value: _T, /) -> TypedColumn[_T]:
        """A column of the same values with ``value`` where one is missing."""
    def is_null(self) -> TypedColumn[bool]:
        """A bool column without missing values, True where a value is missing."""
    def __array__(self, dtype: Any = None, copy: bool | None = None) -> Any:
        """The values as a numpy array (see the class's help)."""
    def __arrow_c_schema__(self) -> object: ...
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...
    def __buffer__(self, flags: int, /) -> memoryview: ...
    def __class_getitem__(cls, item: Any, /) -> GenericAlias:
        """TypedColumn[float], TypedColumn[int], TypedColumn[bool] in annotations."""
    def __reduce__(self) -> tuple[object, tuple[str, int, bytes, bytes | None]]: ...
