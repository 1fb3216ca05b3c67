"""A column form's typed result read back whatever its kind: the TypedColumn of a list
or a numpy array, or the engine's own column for an engine's (a pandas Series, a polars
Series, a pyarrow array or chunked array); and a plain Arrow producer that hides which
engine made a column, so its result is a TypedColumn."""

import math

import pandas as pd
import polars as pl
import pyarrow as pa

from quenfold import TypedColumn

# The dtype each engine gives a result of each element type.
PANDAS_DTYPES = {"float64": "float64", "int32": "Int32", "bool": "boolean"}
POLARS_DTYPES = {"float64": pl.Float64, "int32": pl.Int32, "bool": pl.Boolean}
ARROW_TYPES = {"float64": pa.float64(), "int32": pa.int32(), "bool": pa.bool_()}


def values_of(result):
    """The values, None where one is missing (pandas' float64 column has NaN there)."""
    if isinstance(result, TypedColumn):
        return result.tolist()
    if isinstance(result, pd.Series):
        return [None if v is pd.NA or (isinstance(v, float) and math.isnan(v)) else v
                for v in result.tolist()]
    if isinstance(result, pl.Series):
        return result.to_list()
    return result.to_pylist()


def assert_kind_of(result, texts, element):
    """That `result` is the kind of column `texts` is, of `element` values, on the same
    rows (a pandas index, a name)."""
    if isinstance(texts, pd.Series):
        assert type(result) is pd.Series and str(result.dtype) == PANDAS_DTYPES[element]
        assert result.index.equals(texts.index) and result.name == texts.name
    elif isinstance(texts, pl.Series):
        assert type(result) is pl.Series and result.dtype == POLARS_DTYPES[element]
        assert result.name == texts.name
    elif isinstance(texts, pa.ChunkedArray):
        assert type(result) is pa.ChunkedArray and result.type == ARROW_TYPES[element]
    elif isinstance(texts, pa.Array):
        assert isinstance(result, pa.Array) and result.type == ARROW_TYPES[element]
    else:
        assert type(result) is TypedColumn and result.element == element


class _StreamProducer:
    def __init__(self, column):
        self._column = column

    def __arrow_c_stream__(self, requested_schema=None):
        return self._column.__arrow_c_stream__(requested_schema)


class _ArrayProducer:
    def __init__(self, column):
        self._column = column

    def __arrow_c_array__(self, requested_schema=None):
        return self._column.__arrow_c_array__(requested_schema)


def producer(column):
    """An engine's column of texts exported only through the Arrow interface it has (the
    stream, else the array), as a library that is none of the engines would: a column
    form gives a TypedColumn of it."""
    return (_StreamProducer if hasattr(column, "__arrow_c_stream__") else _ArrayProducer)(column)
