"""Text operations on ``str`` values, written in C++.

Every parameter is required and may be passed by position or by keyword, but
for the column forms' keywords strict and typed, which are keyword-only.
A text parameter takes an object whose type is exactly ``str``, or None;
anything else, a subclass of ``str`` included, raises TypeError
"Argument '<name>' has incorrect type (expected str, got <type>)".
None is accepted by the check and then meets the function's first operation
that cannot take it; each function below says what that raises.
Positions and lengths count code points.
"""

from collections.abc import Buffer, Iterable
from typing import TYPE_CHECKING, Any, Literal, overload

# The doctest collection table every module carries; it is empty.
__test__: dict[str, object]

# Only type checkers see these: the column forms' inputs and results.  An engine
# whose stubs are missing makes its overloads take anything; those of a buffer,
# a list, a tuple, a set and an iterator come before them, so those calls keep
# their types.
if TYPE_CHECKING:
    import pandas as pd
    import polars as pl
    import pyarrow as pa

    from quenfold import TypedColumn as TypedColumn, _ArrowTexts, _Listed

def to_upper(string: str | None) -> str:
    """Return ``string`` in upper case, as ``str.upper`` does.

    The full Unicode mapping applies, so the result may be longer:
    ``to_upper('straße')`` is ``'STRASSE'``.

    None raises the TypeError of ``str.upper(None)``.
    """

def to_lower(string: str | None) -> str:
    """Return ``string`` in lower case, as ``str.lower`` does.

    The full Unicode mapping applies (the Greek final sigma included).

    None raises the TypeError of ``str.lower(None)``.
    """

def trim(string: str | None) -> str:
    """Return ``string`` without white space at both ends, as ``str.strip()`` does.

    White space is what ``str.isspace`` accepts, Unicode spaces included.

    None raises the TypeError of ``str.strip(None)``.
    """

def trim_left(string: str | None) -> str:
    """Return ``string`` without white space at its start, as ``str.lstrip()`` does.

    None raises the TypeError of ``str.lstrip(None)``.
    """

def trim_right(string: str | None) -> str:
    """Return ``string`` without white space at its end, as ``str.rstrip()`` does.

    None raises the TypeError of ``str.rstrip(None)``.
    """

def trim_copy(string: str | None) -> str:
    """Return what ``trim(string)`` returns.

    None raises the TypeError of ``str.strip(None)``.
    """

def find_first(s: str | None, sub: str | None) -> tuple[int, int]:
    """Return the span ``(start, end)`` of the first occurrence of ``sub`` in ``s``.

    ``start`` agrees with ``s.find(sub)`` and ``end`` is ``start + len(sub)``;
    ``(-1, -1)`` when ``sub`` does not occur. An empty ``sub`` is found at 0.

    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'find'"; None as ``sub`` (with a text ``s``) raises TypeError.
    """

def find_last(s: str | None, sub: str | None) -> tuple[int, int]:
    """Return the span ``(start, end)`` of the last occurrence of ``sub`` in ``s``.

    ``start`` agrees with ``s.rfind(sub)`` and ``end`` is ``start + len(sub)``;
    ``(-1, -1)`` when ``sub`` does not occur. An empty ``sub`` is found at
    ``len(s)``.

    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'rfind'"; None as ``sub`` (with a text ``s``) raises TypeError.
    """

def find_nth(s: str | None, sub: str | None, n: int) -> tuple[int, int]:
    """Return the span ``(start, end)`` of the occurrence of ``sub`` with 0-based index ``n``.

    Overlapping occurrences count: ``find_nth('aaaa', 'aa', 1)`` is ``(1, 3)``.
    ``(-1, -1)`` when there are ``n`` or fewer occurrences, and for every
    negative ``n``. ``n`` is converted with ``__int__`` (a float is truncated)
    to a signed 32-bit integer.

    Raises TypeError "an integer is required" for an ``n`` without
    ``__int__`` and OverflowError "value too large to convert to int" outside
    the 32-bit range; beyond the range of a C long (from 2**63 up, below
    -2**63) the interpreter's own error of that conversion, OverflowError
    "Python int too large to convert to C long". ``n`` is checked before
    ``s`` and ``sub``.
    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'find'"; None as ``sub`` (with a text ``s``) raises TypeError.
    """

def replace_all(s: str | None, old: str | None, new: str | None) -> str:
    """Return ``s`` with every occurrence of ``old`` replaced by ``new``, as ``s.replace(old, new)`` does.

    Occurrences are taken from the left without overlap; an empty ``old``
    puts ``new`` before every code point and after the last one.

    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'replace'"; None as ``old`` or ``new`` (with a text ``s``) raises
    TypeError, also when ``old`` does not occur.
    """

def replace_first(s: str | None, old: str | None, new: str | None) -> str:
    """Return ``s`` with the first occurrence of ``old`` replaced by ``new``.

    ``s`` itself when ``old`` does not occur; an empty ``old`` puts ``new``
    in front.

    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'find'"; None as ``old`` (with a text ``s``) raises TypeError; None as
    ``new`` raises TypeError only when ``old`` occurs.
    """

def replace_last(s: str | None, old: str | None, new: str | None) -> str:
    """Return ``s`` with the last occurrence of ``old`` replaced by ``new``.

    ``s`` itself when ``old`` does not occur; an empty ``old`` puts ``new``
    at the end.

    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'rfind'"; None as ``old`` (with a text ``s``) raises TypeError; None as
    ``new`` raises TypeError only when ``old`` occurs.
    """

def erase_all(s: str | None, sub: str | None) -> str:
    """Return ``s`` with every occurrence of ``sub`` removed, as ``s.replace(sub, '')`` does.

    None as ``s`` raises AttributeError "'NoneType' object has no attribute
    'replace'"; None as ``sub`` (with a text ``s``) raises TypeError.
    """

def starts_with(s: str | None, prefix: str | None) -> bool:
    """Return whether ``s`` begins with ``prefix``, as ``s.startswith(prefix)`` does.

    An empty ``prefix`` gives True for every text ``s``.

    None as ``prefix`` raises TypeError "object of type 'NoneType' has no
    len()"; None as ``s`` (with a text ``prefix``) raises TypeError
    "'NoneType' object is not subscriptable".
    """

def ends_with(s: str | None, suffix: str | None) -> bool:
    """Return whether ``s`` ends with ``suffix``, as ``s.endswith(suffix)`` does.

    An empty ``suffix`` gives True for every text ``s``.

    None as ``suffix`` raises TypeError "object of type 'NoneType' has no
    len()"; None as ``s`` (with a text ``suffix``) raises TypeError
    "'NoneType' object is not subscriptable".
    """

def equals(str1: str | None, str2: str | None) -> bool:
    """Return whether the two values are equal, as ``str1 == str2`` does.

    Code points are compared exactly: case matters and nothing is normalised.
    None equals None and no text; nothing raises.
    """

def is_num(string: str | None) -> bool:
    """Return whether ``float(string)`` would succeed.

    Surrounding white space, a sign, underscores between digits, exponents,
    'inf', 'infinity' and 'nan' in any case and Unicode digits are accepted
    exactly as ``float()`` accepts them. Any ValueError of the conversion
    gives False and leaves no exception behind.

    None raises TypeError "float() argument must be a string or a number,
    not 'NoneType'".
    """

def icequals(str1: str | None, str2: str | None) -> bool:
    """Return whether ``str1.lower() == str2.lower()``.

    Lowercasing is not case folding: ``icequals('ß', 'SS')`` is False.

    None as either value raises the TypeError of ``str.lower(None)``.
    """

def is_alpha(string: str | None) -> bool:
    """Return whether ``string`` is one or more ASCII letters (A to Z, a to z) and nothing else.

    Accented and other non-ASCII letters give False, unlike ``str.isalpha``;
    the empty text gives False.

    None raises the TypeError of ``re.fullmatch`` ("expected string or
    bytes-like object, got 'NoneType'").
    """

def is_punct(string: str | None) -> bool:
    """Return whether ``string`` is exactly one character that is neither a word character nor white space.

    Word characters and white space are those of ``\\w`` and ``\\s`` in a
    ``re`` pattern of ``str``: '!' and '€' give True; '_', a letter, a digit,
    a space, the empty text and '!!' give False.

    None raises the TypeError of ``re.fullmatch`` ("expected string or
    bytes-like object, got 'NoneType'").
    """

def is_any_of(s1: str | None, s2: str | None) -> bool:
    """Return whether some character of ``s1`` occurs in ``s2``.

    Code points are compared exactly (case matters). An empty ``s1`` gives
    False without looking at ``s2``; an empty ``s2`` gives False.

    None as ``s1`` raises TypeError "object of type 'NoneType' has no len()";
    None as ``s2`` with a non-empty ``s1`` raises TypeError "argument of type
    'NoneType' is not iterable".
    """

def to_upper_copy(string: str | None) -> str:
    """Return what ``to_upper(string)`` returns.

    None raises the TypeError of ``str.upper(None)``.
    """

# The overloads are for type checkers; pydoc, which runs the stub, shows the help
# of the plain definition.
if TYPE_CHECKING:
    # The overloads below are written by tools/gen_column_stubs.py.
    @overload
    def is_num_each(
        texts: Buffer, *, strict: bool = True, typed: bool = False
    ) -> TypedColumn[bool]: ...
    @overload
    def is_num_each(
        texts: _Listed[str | None], *, strict: Literal[True] = True, typed: Literal[False] = False
    ) -> list[bool]: ...
    @overload
    def is_num_each(
        texts: _Listed[object], *, strict: Literal[False], typed: Literal[False] = False
    ) -> list[bool | None]: ...
    @overload
    def is_num_each(
        texts: _Listed[object], *, strict: bool = True, typed: Literal[True]
    ) -> TypedColumn[bool]: ...
    @overload
    def is_num_each(  # type: ignore[overload-overlap]
        texts: _Listed[str | None], *, strict: bool, typed: Literal[False] = False
    ) -> list[bool | None]: ...
    @overload
    def is_num_each(  # type: ignore[overload-overlap]
        texts: _Listed[str | None], *, strict: bool = True, typed: bool
    ) -> list[bool | None] | TypedColumn[bool]: ...
    @overload
    def is_num_each(
        texts: pd.Series[Any], *, strict: bool = True, typed: bool = False
    ) -> pd.Series[bool]: ...
    @overload
    def is_num_each(  # type: ignore[overload-overlap]
        texts: pl.Series, *, strict: bool = True, typed: bool = False
    ) -> pl.Series: ...
    @overload
    def is_num_each(  # type: ignore[overload-overlap]
        texts: pa.ChunkedArray[Any], *, strict: bool = True, typed: bool = False
    ) -> pa.ChunkedArray[pa.BooleanScalar]: ...
    @overload
    def is_num_each(
        texts: pa.Array[Any], *, strict: bool = True, typed: bool = False
    ) -> pa.BooleanArray: ...
    @overload
    def is_num_each(
        texts: _ArrowTexts, *, strict: bool = True, typed: bool = False
    ) -> TypedColumn[bool]: ...
    @overload
    def is_num_each(
        texts: Iterable[str | None], *, strict: Literal[True] = True, typed: Literal[False] = False
    ) -> list[bool]: ...
    @overload
    def is_num_each(
        texts: Iterable[object], *, strict: Literal[False], typed: Literal[False] = False
    ) -> list[bool | None]: ...
    @overload
    def is_num_each(
        texts: Iterable[object], *, strict: bool = True, typed: Literal[True]
    ) -> TypedColumn[bool]: ...
    @overload
    def is_num_each(
        texts: Iterable[str | None], *, strict: bool, typed: Literal[False] = False
    ) -> list[bool | None]: ...
    @overload
    def is_num_each(
        texts: Iterable[str | None], *, strict: bool = True, typed: bool
    ) -> list[bool | None] | TypedColumn[bool]: ...
else:
    def is_num_each(texts, *, strict=True, typed=False):
        """Return ``[is_num(t) for t in texts]``, in one call.

        ``texts`` is any iterable of texts; a list or tuple is read in place.
        Each text is checked and answered exactly as ``is_num`` does. The
        first text that ``is_num`` would refuse (None among them) raises that
        same exception, with the note "at index <i> of the column (texts)", and nothing
        is returned.
        A single ``str`` or ``bytes`` raises TypeError "a column of texts is
        expected, not a single <type>", since its characters are no column.

        The keywords (keyword-only):

        - ``strict`` (True by default): with False, a value that the single
          function refuses (ValueError, TypeError, OverflowError: None, a text
          that is no number) becomes a missing value, None in a list and null in
          a typed column, instead of raising.
        - ``typed`` (False by default): with True, a list, tuple or iterable gives
          a TypedColumn instead of a list.

        A column read in place (an object of the Arrow PyCapsule interface whose
        texts are Arrow string, large_string or string_view, every chunk of a
        stream in order; or a numpy array of dtype '<U...') gives the kind of
        column handed in, whatever ``typed`` says: a pandas Series gives a
        Series on its index with its name (the nullable boolean), a polars
        Series one with its name (Boolean), a pyarrow Array or ChunkedArray one
        of its kind (bool); any other column gives a TypedColumn. Its nulls are
        missing values, never errors; any other Arrow type raises TypeError
        naming its format, and a malformed array raises ValueError (with the
        index note where there is one). Each value is the single function's on
        the value's text.
        """
