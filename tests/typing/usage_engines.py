"""Typed use of quenfold with pandas, polars and pyarrow, checked by
tests/test_typing.py with `mypy --strict` and pyright (strict) against the
installed stubs and the engines' own (pandas-stubs, pyarrow-stubs, polars').

As in usage.py: assert_type states each result, a `reveal_type` line's comment
(`# mypy: ...`) the type mypy must reveal, and a `type: ignore[...]` line a call
the stubs must refuse.  pandas-stubs types a Series built from a list as
Series[Any], which mypy cannot tell from any other column (an argument with Any
in it matches several overloads, and mypy then gives Any), so the columns here
are annotated as a user's own code annotates them.
"""

import pickle
from types import CapsuleType
from typing import Any, assert_type, reveal_type

import numpy as np
import numpy.typing as npt
import pandas as pd
import polars as pl
import pyarrow as pa

import quenfold
from quenfold import Glyphwork as G
from quenfold import Transmute as T

flag: bool = len(quenfold.__version__) > 3

# A pandas Series gives a pandas Series (float64, Int32, boolean), whatever
# strict and typed say.
texts: pd.Series[str] = pd.Series(["1.5", None, "x"], dtype="str")
assert_type(T.transmute_double_each(texts), pd.Series[float])
assert_type(T.transmute_int_each(texts, strict=False), pd.Series[int])
assert_type(G.is_num_each(texts, typed=True), pd.Series[bool])
assert_type(T.transmute_double_each(texts, strict=flag, typed=flag), pd.Series[float])
assert_type(T.transmute_int_each(texts, strict=True, typed=False), pd.Series[int])
for number in T.transmute_double_each(texts, strict=False):
    assert_type(number, float)
assert_type(len(G.is_num_each(texts)), int)
frame = pd.DataFrame({"t": pd.array(["2.5", "x", "7"], dtype="str")}, index=[30, 10, 20])
frame["n"] = T.transmute_double_each(frame["t"], strict=False)
column: pd.Series[str] = frame["t"]
frame["c"] = T.transmute_int_each(column, strict=False)
assert_type(frame.assign(ok=G.is_num_each(column)), pd.DataFrame)

# A polars Series gives a polars Series.
series = pl.Series("t", ["1.5", None, "x"])
assert_type(T.transmute_double_each(series), pl.Series)
assert_type(T.transmute_int_each(series, strict=False), pl.Series)
assert_type(G.is_num_each(series, typed=True), pl.Series)
assert_type(T.transmute_double_each(series, strict=flag, typed=flag), pl.Series)
for element in T.transmute_int_each(series, strict=False):
    assert_type(element, Any)
assert_type(T.transmute_double_each(pl.DataFrame({"t": ["1"]}).get_column("t")), pl.Series)


def to_double(texts: pl.Series) -> pl.Series:
    # The function of map_batches: a Series in, a Series out.
    return T.transmute_double_each(texts, strict=False)


numbers = pl.DataFrame({"t": ["1.5", "x"]}).with_columns(
    n=pl.col("t").map_batches(to_double, return_dtype=pl.Float64)
)

# A pyarrow Array gives a pyarrow Array, a ChunkedArray a ChunkedArray.
array = pa.array(["1.5", None, "x"])
assert_type(T.transmute_double_each(array), pa.DoubleArray)
assert_type(T.transmute_int_each(array, strict=False), pa.Int32Array)
assert_type(G.is_num_each(array, typed=True), pa.BooleanArray)
assert_type(T.transmute_double_each(array, strict=flag, typed=flag), pa.DoubleArray)
assert_type(T.transmute_int_each(pa.array(["1"], type=pa.large_string())), pa.Int32Array)
for scalar in T.transmute_double_each(array):
    assert_type(scalar, pa.DoubleScalar)
chunked = pa.chunked_array([["1.5", None], ["x"]])
assert_type(T.transmute_double_each(chunked), pa.ChunkedArray[pa.DoubleScalar])
assert_type(T.transmute_int_each(chunked, strict=False), pa.ChunkedArray[pa.Int32Scalar])
assert_type(G.is_num_each(chunked, typed=True), pa.ChunkedArray[pa.BooleanScalar])
assert_type(G.is_num_each(chunked, strict=flag, typed=flag), pa.ChunkedArray[pa.BooleanScalar])
for chunk_value in T.transmute_int_each(chunked, strict=False):
    assert_type(chunk_value, pa.Int32Scalar)
# A numpy array of texts is read in place beside them.
words: npt.NDArray[np.str_] = np.asarray(["1.5"], dtype=np.str_)
assert_type(T.transmute_double_each(words), quenfold.TypedColumn[float])


class Stream:
    """Any other exporter of an Arrow stream of texts (a nanoarrow array, a
    RecordBatchReader): its requested_schema takes what it likes, here a capsule
    or None as pyarrow's own."""

    def __arrow_c_stream__(self, requested_schema: CapsuleType | None = None) -> CapsuleType:
        raise NotImplementedError  # only type checkers read this file


class Exported:
    """An exporter of an Arrow array of texts, typed as pyarrow-stubs type theirs."""

    def __arrow_c_array__(
        self, requested_schema: CapsuleType | None = None
    ) -> tuple[CapsuleType, CapsuleType]:
        raise NotImplementedError


reveal_type(T.transmute_double_each(Stream()))  # mypy: quenfold.TypedColumn[float]
reveal_type(G.is_num_each(Stream(), strict=flag))  # mypy: quenfold.TypedColumn[bool]
reveal_type(T.transmute_int_each(Exported(), typed=False))  # mypy: quenfold.TypedColumn[int]

# A typed column as the engines take it.
typed = T.transmute_double_each(["1.5", "x"], strict=False, typed=True)
counts = T.transmute_int_each(["3", "x"], strict=False, typed=True)
flags = G.is_num_each(["3", "x"], typed=True)
assert_type(pa.array(typed), pa.DoubleArray)
assert_type(pa.array(typed, type=pa.float32()), pa.FloatArray)
assert_type(pa.array(counts, type=pa.int64()), pa.Int64Array)
assert_type(pa.array(flags), pa.BooleanArray)
assert_type(pl.Series(typed), pl.Series)
assert_type(pl.Series("n", counts), pl.Series)
assert_type(pd.Series(typed), pd.Series)
assert_type(pd.Series(typed, index=[10, 20]), pd.Series)
frame["typed"] = typed[:3]
frame["counts"] = counts
assert_type(pd.DataFrame({"n": typed, "c": counts}), pd.DataFrame)
# pandas-stubs' assign takes an array, an Index, a Series, a scalar or a callable
# and no other sequence; pandas itself takes the typed column there too.
frame.assign(n=typed)  # type: ignore[arg-type]
small = pd.DataFrame({"t": ["3", "x"]})
small["n"] = T.transmute_int_each(small["t"].tolist(), strict=False, typed=True)
values: npt.NDArray[Any] = np.asarray(typed)
assert_type(pickle.loads(pickle.dumps(typed)) == typed, Any)
for value in typed:
    assert_type(value, float | None)

# Refused where the engines' stubs are present: no overload takes a list of floats
# (without them the engines' overloads take anything).
T.transmute_double_each([1.5])  # type: ignore[list-item]
