"""The column forms' typed result in the kind of column the caller handed in.

A column read in place gives a quenfold.TypedColumn.  When that column was a
pandas Series, a polars Series or a pyarrow array, the caller gets the same
kind back, as that engine's own operations give it: a pandas Series on the
input's index with its name, a polars Series with its name, a pyarrow array
or chunked array.  An engine is only ever taken from sys.modules: a caller
who handed in one of its objects has imported it, and no other call imports
anything.
"""

import sys

def in_kind_of(texts, column):
    """`column` (a TypedColumn of the values of `texts`) in the kind of `texts`."""
    modules = sys.modules
    pandas = modules.get("pandas")
    if pandas is not None and isinstance(texts, pandas.Series):
        return _pandas_series(pandas, modules["numpy"], texts, column)
    polars = modules.get("polars")
    if polars is not None and isinstance(texts, polars.Series):
        return polars.Series(column).alias(texts.name)
    pyarrow = modules.get("pyarrow")
    if pyarrow is not None:
        if isinstance(texts, pyarrow.ChunkedArray):
            return pyarrow.chunked_array([pyarrow.array(column)])
        if isinstance(texts, pyarrow.Array):
            return pyarrow.array(column)
    return column


def _pandas_series(pandas, numpy, texts, column):
    # A float64 column is pandas' float64 with NaN where a value is missing (as
    # pandas' own conversions give it); int32 and bool are its nullable Int32
    # and boolean, which keep a missing value missing (under the mask, the
    # value 0 or False).  The column form hands over a fresh column's values
    # as a writable buffer, which becomes pandas' array without a copy, so the
    # Series can be written as any other.
    element = column.element
    values = numpy.frombuffer(column, dtype=element)
    if element != "float64":
        if column.null_count:
            mask = numpy.array(column.is_null())
        else:
            mask = numpy.zeros(len(column), bool)
        arrays = pandas.arrays
        kind = arrays.IntegerArray if element == "int32" else arrays.BooleanArray
        values = kind(values, mask)
    return pandas.Series(values, index=texts.index, name=texts.name, copy=False)
