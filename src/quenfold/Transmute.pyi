"""Conversions between text and values, written in C++.

Every parameter is required and may be passed by position or by keyword, but
for the column forms' keywords strict and typed, which are keyword-only.
The ``string`` parameters take an object whose type is exactly ``str``, or
None; anything else, a subclass of ``str`` included, raises TypeError
"Argument 'string' has incorrect type (expected str, got <type>)".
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

def transmute_int(string: str | None) -> int:
    """Return ``int(string)`` when it fits a signed 32-bit integer.

    The text is read as ``int()`` reads it in base 10: surrounding white
    space, a sign, underscores between digits and Unicode digits.

    Raises the ValueError of ``int()`` for a text that is not an integer and
    OverflowError "value too large to convert to int" outside -2147483648 to
    2147483647; from 2**63 up and below -2**63 the OverflowError is the
    interpreter's own "Python int too large to convert to C long". None
    raises the TypeError of ``int(None)``.
    """

def transmute_double(string: str | None) -> float:
    """Return ``float(string)``.

    The result, and the ValueError for a text that is not a number, are
    those of ``float()`` for the same text.

    None raises TypeError "float() argument must be a string or a number,
    not 'NoneType'".
    """

def transmute_string(num: int | float) -> str:
    """Return ``str(num)`` for an ``int`` or a ``float``.

    Subclasses are accepted (``bool`` included, so ``transmute_string(True)``
    is ``'True'``) and their own ``__str__`` decides the text.

    Any other value, None and ``str`` included, raises TypeError "Expected
    int or float"; an error of the ``str()`` conversion propagates.
    """

def transmute_bool(string: str | None) -> bool:
    """Return True or False for a yes/no word, compared after ``str.lower``.

    'true', 'yes', '1' and 'on' give True; 'false', 'no', '0' and 'off' give
    False, in any mix of case. White space is not stripped.

    Any other text raises ValueError "cannot convert this string to bool".
    None raises the TypeError of ``str.lower(None)``.
    """

# The overloads are for type checkers; pydoc, which runs the stub, shows the help
# of the plain definition.
if TYPE_CHECKING:
    # The overloads below are written by tools/gen_column_stubs.py.
    @overload
    def transmute_int_each(
        texts: Buffer, *, strict: bool = True, typed: bool = False
    ) -> TypedColumn[int]: ...
    @overload
    def transmute_int_each(
        texts: _Listed[str | None], *, strict: Literal[True] = True, typed: Literal[False] = False
    ) -> list[int]: ...
    @overload
    def transmute_int_each(
        texts: _Listed[object], *, strict: Literal[False], typed: Literal[False] = False
    ) -> list[int | None]: ...
    @overload
    def transmute_int_each(
        texts: _Listed[object], *, strict: bool = True, typed: Literal[True]
    ) -> TypedColumn[int]: ...
    @overload
    def transmute_int_each(  # type: ignore[overload-overlap]
        texts: _Listed[str | None], *, strict: bool, typed: Literal[False] = False
    ) -> list[int | None]: ...
    @overload
    def transmute_int_each(  # type: ignore[overload-overlap]
        texts: _Listed[str | None], *, strict: bool = True, typed: bool
    ) -> list[int | None] | TypedColumn[int]: ...
    @overload
    def transmute_int_each(
        texts: pd.Series[Any], *, strict: bool = True, typed: bool = False
    ) -> pd.Series[int]: ...
    @overload
    def transmute_int_each(  # type: ignore[overload-overlap]
        texts: pl.Series, *, strict: bool = True, typed: bool = False
    ) -> pl.Series: ...
    @overload
    def transmute_int_each(  # type: ignore[overload-overlap]
        texts: pa.ChunkedArray[Any], *, strict: bool = True, typed: bool = False
    ) -> pa.ChunkedArray[pa.Int32Scalar]: ...
    @overload
    def transmute_int_each(
        texts: pa.Array[Any], *, strict: bool = True, typed: bool = False
    ) -> pa.Int32Array: ...
    @overload
    def transmute_int_each(
        texts: _ArrowTexts, *, strict: bool = True, typed: bool = False
    ) -> TypedColumn[int]: ...
    @overload
    def transmute_int_each(
        texts: Iterable[str | None], *, strict: Literal[True] = True, typed: Literal[False] = False
    ) -> list[int]: ...
    @overload
    def transmute_int_each(
        texts: Iterable[object], *, strict: Literal[False], typed: Literal[False] = False
    ) -> list[int | None]: ...
    @overload
    def transmute_int_each(
        texts: Iterable[object], *, strict: bool = True, typed: Literal[True]
    ) -> TypedColumn[int]: ...
    @overload
    def transmute_int_each(
        texts: Iterable[str | None], *, strict: bool, typed: Literal[False] = False
    ) -> list[int | None]: ...
    @overload
    def transmute_int_each(
        texts: Iterable[str | None], *, strict: bool = True, typed: bool
    ) -> list[int | None] | TypedColumn[int]: ...
else:
    def transmute_int_each(texts, *, strict=True, typed=False):
        """Return ``[transmute_int(t) for t in texts]``, in one call.

        ``texts`` is any iterable of texts; a list or tuple is read in place.
        Each text is checked and converted exactly as ``transmute_int`` does.
        The first text that fails (None among them) raises its exception, with
        the note "at index <i> of the column (texts)", and nothing is returned. A single ``str`` or
        ``bytes`` raises TypeError "a column of texts is expected, not a single
        <type>", since its characters are no column.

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
        Series on its index with its name (the nullable Int32), a polars Series
        one with its name (Int32), a pyarrow Array or ChunkedArray one of its
        kind (int32); any other column gives a TypedColumn. Its nulls are
        missing values, never errors; any other Arrow type raises TypeError
        naming its format, and a malformed array raises ValueError (with the
        index note where there is one). Each value is the single function's on
        the value's text.
        """

# The overloads are for type checkers; pydoc, which runs the stub, shows the help
# of the plain definition.
if TYPE_CHECKING:
    # The overloads below are written by tools/gen_column_stubs.py.
    @overload
    def transmute_double_each(
        texts: Buffer, *, strict: bool = True, typed: bool = False
    ) -> TypedColumn[float]: ...
    @overload
    def transmute_double_each(
        texts: _Listed[str | None], *, strict: Literal[True] = True, typed: Literal[False] = False
    ) -> list[float]: ...
    @overload
    def transmute_double_each(
        texts: _Listed[object], *, strict: Literal[False], typed: Literal[False] = False
    ) -> list[float | None]: ...
    @overload
    def transmute_double_each(
        texts: _Listed[object], *, strict: bool = True, typed: Literal[True]
    ) -> TypedColumn[float]: ...
    @overload
    def transmute_double_each(  # type: ignore[overload-overlap]
        texts: _Listed[str | None], *, strict: bool, typed: Literal[False] = False
    ) -> list[float | None]: ...
    @overload
    def transmute_double_each(  # type: ignore[overload-overlap]
        texts: _Listed[str | None], *, strict: bool = True, typed: bool
    ) -> list[float | None] | TypedColumn[float]: ...
    @overload
    def transmute_double_each(
        texts: pd.Series[Any], *, strict: bool = True, typed: bool = False
    ) -> pd.Series[float]: ...
    @overload
    def transmute_double_each(  # type: ignore[overload-overlap]
        texts: pl.Series, *, strict: bool = True, typed: bool = False
    ) -> pl.Series: ...
    @overload
    def transmute_double_each(  # type: ignore[overload-overlap]
        texts: pa.ChunkedArray[Any], *, strict: bool = True, typed: bool = False
    ) -> pa.ChunkedArray[pa.DoubleScalar]: ...
    @overload
    def transmute_double_each(
        texts: pa.Array[Any], *, strict: bool = True, typed: bool = False
    ) -> pa.DoubleArray: ...
    @overload
    def transmute_double_each(
        texts: _ArrowTexts, *, strict: bool = True, typed: bool = False
    ) -> TypedColumn[float]: ...
    @overload
    def transmute_double_each(
        texts: Iterable[str | None], *, strict: Literal[True] = True, typed: Literal[False] = False
    ) -> list[float]: ...
    @overload
    def transmute_double_each(
        texts: Iterable[object], *, strict: Literal[False], typed: Literal[False] = False
    ) -> list[float | None]: ...
    @overload
    def transmute_double_each(
        texts: Iterable[object], *, strict: bool = True, typed: Literal[True]
    ) -> TypedColumn[float]: ...
    @overload
    def transmute_double_each(
        texts: Iterable[str | None], *, strict: bool, typed: Literal[False] = False
    ) -> list[float | None]: ...
    @overload
    def transmute_double_each(
        texts: Iterable[str | None], *, strict: bool = True, typed: bool
    ) -> list[float | None] | TypedColumn[float]: ...
else:
    def transmute_double_each(texts, *, strict=True, typed=False):
        """Return ``[transmute_double(t) for t in texts]``, in one call.

        ``texts`` is any iterable of texts; a list or tuple is read in place.
        Each text is checked and converted exactly as ``transmute_double``
        does, bit for bit. The first text that fails (None among them) raises its
        exception, with the note "at index <i> of the column (texts)", and nothing is
        returned. A single
        ``str`` or ``bytes`` raises TypeError "a column of texts is expected,
        not a single <type>", since its characters are no column.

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
        column handed in, whatever ``typed`` says: a pandas Series a Series on
        its index with its name (float64, NaN where a value is missing), a
        polars Series a Series with its name (Float64), a pyarrow Array or
        ChunkedArray the same (double); any other a TypedColumn. Its nulls are
        missing values, never errors; any other Arrow type raises TypeError
        naming its format, and a malformed array raises ValueError (with the
        index note where there is one). Each value is the single function's on
        the value's text.
        """
