"""The typed column in the idioms of the engines' users: a pandas column of its values
(assignment, assign, Series, DataFrame), numpy arrays without object values, iteration,
slices without a copy, a repr of its first values, equality by value, a value in place
of the missing ones, an Arrow export in a requested type, and its annotation."""

import pickle

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

from quenfold import Glyphwork, Transmute
from frame_support import run_fresh
from typed_results import PANDAS_DTYPES, producer, values_of

# (column form, texts with a null and a refusal, texts with neither, numpy's dtype)
ELEMENTS = {
    "float64": (Transmute.transmute_double_each, ["1.5", None, "x", "-2"], ["1.5", "-2", "1e3"],
                np.float64),
    "int32": (Transmute.transmute_int_each, ["7", None, "x", "-3"], ["7", "-3", "12"], np.int32),
    "bool": (Glyphwork.is_num_each, ["1", None, "1e5", "2"], ["1", "x", "2"], np.bool_),
}
ELEMENT = pytest.mark.parametrize("element", ELEMENTS)

# Every kind of column a form reads, as a maker of the call's column from texts; the ones
# with no null (numpy) leave None out.
KINDS = {
    "list": lambda texts: (texts, {"typed": True}),
    "tuple": lambda texts: (tuple(texts), {"typed": True}),
    "pyarrow": lambda texts: (pa.array(texts, type=pa.string()), {}),
    "chunked": lambda texts: (pa.chunked_array([texts[:1], texts[1:]], type=pa.string()), {}),
    "polars": lambda texts: (pl.Series(texts, dtype=pl.String), {}),
    "pandas": lambda texts: (pd.Series(texts, dtype="str", index=range(100, 100 + len(texts))),
                             {}),
    "numpy": lambda texts: (np.array([t for t in texts if t is not None]), {}),
    "arrow producer": lambda texts: (producer(pa.array(texts, type=pa.string())), {}),
}
KIND = pytest.mark.parametrize("kind", KINDS)


def result_of(element, kind, dirty):
    each, with_missing, clean, _ = ELEMENTS[element]
    texts = with_missing if dirty else clean
    column, keywords = KINDS[kind](texts)
    return each(column, strict=False, **keywords)


@ELEMENT
@KIND
def test_pandas_takes_a_clean_result_as_a_column_row_for_row(element, kind):
    result = result_of(element, kind, dirty=False)
    values = values_of(result)
    # A pandas Series' result is a Series on its rows: its frame is the one it came from.
    rows = result.index if kind == "pandas" else range(50, 50 + len(result))
    frame = pd.DataFrame({"t": range(len(result))}, index=rows)
    frame["n"] = result
    assigned = frame.assign(m=result)
    dtype = PANDAS_DTYPES[element] if kind == "pandas" else ELEMENTS[element][3]
    for series in (frame["n"], assigned["m"], pd.Series(result), pd.DataFrame({"x": result})["x"]):
        assert series.dtype == dtype
        assert series.tolist() == values


@KIND
def test_pandas_takes_missing_floats_as_nan(kind):
    result = result_of("float64", kind, dirty=True)
    values = values_of(result)
    rows = result.index if kind == "pandas" else range(len(result))
    frame = pd.DataFrame({"t": range(len(result))}, index=rows)
    frame["n"] = result
    for series in (frame["n"], pd.Series(result), pd.DataFrame({"x": result})["x"]):
        assert series.dtype == np.float64
        assert series.isna().tolist() == [v is None for v in values]
        assert series.dropna().tolist() == [v for v in values if v is not None]


@pytest.mark.parametrize("element", ["int32", "bool"])
def test_missing_ints_and_bools_are_no_object_column(element):
    """NaN is no int32 or bool: pandas and numpy get an error that says how to fill, never
    a column of None objects or the column object in every row."""
    result = result_of(element, "arrow producer", dirty=True)
    frame = pd.DataFrame({"t": range(len(result))})
    for make in (lambda: frame.__setitem__("n", result), lambda: pd.Series(result),
                 lambda: np.asarray(result)):
        with pytest.raises(ValueError, match=r"fill the missing values first"):
            make()
    filled = result.fill_null(False if element == "bool" else 0)
    frame["n"] = filled
    assert frame["n"].dtype == ELEMENTS[element][3]
    assert frame["n"].tolist() == [False if v is None and element == "bool" else 0
                                   if v is None else v for v in result.tolist()]
    assert np.asarray(result, dtype=np.float64).dtype == np.float64


@ELEMENT
def test_iteration_gives_the_values(element):
    result = result_of(element, "arrow producer", dirty=True)
    assert list(result) == result.tolist() == [v for v in result]
    assert pd.api.types.is_list_like(result)


@ELEMENT
@pytest.mark.parametrize("key", [slice(1, 3), slice(None, None, -1), slice(0, None, 2),
                                 slice(3, 1), slice(-2, None), slice(None, 99)],
                         ids=["1:3", "::-1", "::2", "3:1", "-2:", ":99"])
def test_a_slice_holds_those_values_in_every_view(element, key):
    result = result_of(element, "arrow producer", dirty=True)
    part, values = result[key], result.tolist()[key]
    assert part.tolist() == values and len(part) == len(values)
    assert part.null_count == values.count(None)
    assert pa.array(part).to_pylist() == values
    assert pl.Series(part).to_list() == values
    assert pickle.loads(pickle.dumps(part)).tolist() == values
    assert part[1:].tolist() == values[1:]
    assert part == pickle.loads(pickle.dumps(part))


def test_a_slice_shares_the_values_without_a_copy():
    result = Transmute.transmute_double_each(producer(pa.array(["1.5", "2.5", "3.5", "4.5"])))
    whole, part = np.asarray(result), np.asarray(result[1:3])
    assert part.tolist() == [2.5, 3.5] and np.shares_memory(whole, part)
    del result  # the slice keeps the data alive
    assert part.tolist() == [2.5, 3.5]


def test_an_index_is_an_integer():
    result = Transmute.transmute_double_each(producer(pa.array(["1.5", "2.5"])))
    assert result[-1] == 2.5 and result[np.int64(0)] == 1.5
    with pytest.raises(IndexError):
        result[-3]
    with pytest.raises(TypeError, match="typed column indices must be integers or slices, "
                                        "not str"):
        result["0"]


def test_the_repr_shows_the_first_values():
    result = Transmute.transmute_double_each(producer(pa.array(["1.5", None, "x"])), strict=False)
    assert repr(result) == "<TypedColumn float64, 3 values, 2 missing: [1.5, None, None]>"
    long = Transmute.transmute_int_each(producer(pa.array([str(i) for i in range(25)])))
    assert repr(long) == ("<TypedColumn int32, 25 values, 0 missing: "
                          "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, ...]>")
    assert repr(Glyphwork.is_num_each([], typed=True)) == "<TypedColumn bool, 0 values, 0 missing: []>"


@ELEMENT
def test_the_element_type_is_its_dtype_by_numpy_name(element):
    result = result_of(element, "arrow producer", dirty=False)
    assert result.dtype == result.element == element
    assert np.dtype(result.dtype) == ELEMENTS[element][3]


def test_equality_is_by_value():
    each = Transmute.transmute_double_each
    a = each(producer(pa.array(["1.5", None, "nan"])))
    assert a == each(["1.5", None, "nan"], typed=True, strict=False)  # NaN equal to NaN
    assert a != each(["1.5", None, "2"], typed=True, strict=False)
    assert a != each(["1.5", "0", "nan"], typed=True)  # missing is not a value
    assert a != Transmute.transmute_int_each(["1", None, "2"], typed=True, strict=False)
    assert a[:2] == each(["1.5", None], typed=True, strict=False)
    assert (a == [1.5, None, float("nan")]) is False  # no other object's equal
    with pytest.raises(TypeError, match="unhashable"):
        hash(a)


@pytest.mark.parametrize("element, fill, want", [
    ("float64", 0.5, [1.5, 0.5, 0.5, -2.0]),
    ("float64", 3, [1.5, 3.0, 3.0, -2.0]),
    ("int32", -1, [7, -1, -1, -3]),
    ("bool", False, [True, False, True, True]),
])
def test_fill_null_puts_a_value_where_one_is_missing(element, fill, want):
    result = result_of(element, "arrow producer", dirty=True)
    filled = result.fill_null(fill)
    assert filled.tolist() == want and filled.null_count == 0
    assert np.asarray(filled).tolist() == want
    assert result[1:].fill_null(fill).tolist() == want[1:]


@pytest.mark.parametrize("element, fill, error", [
    ("int32", 2**31, OverflowError), ("int32", 1.5, TypeError), ("bool", 1, TypeError),
    ("float64", "0", TypeError),
])
def test_fill_null_refuses_a_value_of_another_type(element, fill, error):
    with pytest.raises(error):
        result_of(element, "arrow producer", dirty=True).fill_null(fill)


@pytest.mark.parametrize("element, requested, want", [
    ("float64", pa.float32(), [1.5, None, None, -2.0]),
    ("float64", pa.float64(), [1.5, None, None, -2.0]),
    ("int32", pa.int64(), [7, None, None, -3]),
    ("int32", pa.float64(), [7.0, None, None, -3.0]),
    ("int32", pa.float32(), [7.0, None, None, -3.0]),
    ("bool", pa.int8(), [1, None, 1, 1]),
    ("bool", pa.int32(), [1, None, 1, 1]),
    ("bool", pa.float64(), [1.0, None, 1.0, 1.0]),
])
def test_pyarrow_gets_a_requested_type(element, requested, want):
    result = result_of(element, "arrow producer", dirty=True)
    for column in (result, result[1:]):
        array = pa.array(column, type=requested)
        assert array.type == requested
        assert array.to_pylist() == want[4 - len(column):]


@pytest.mark.parametrize("element, requested", [
    ("float64", pa.int64()), ("float64", pa.string()), ("int32", pa.int16()),
    ("bool", pa.string()),
])
def test_a_requested_type_no_cast_reaches_is_refused_with_the_ones_that_are(element,
                                                                            requested):
    result = result_of(element, "arrow producer", dirty=False)
    with pytest.raises(TypeError, match=rf"^a typed column of {element} values is no Arrow "
                                        r"array of format '.*': it is exported as"):
        pa.array(result, type=requested)


def test_the_type_takes_an_element_type_in_annotations():
    for module in (Transmute, Glyphwork):
        alias = module.TypedColumn[float]
        assert alias.__origin__ is module.TypedColumn and alias.__args__ == (float,)


def test_a_frames_own_column_lands_on_its_own_rows():
    frame = pd.DataFrame({"t": pd.array(["3", "1.5", "x", "2"], dtype="str")},
                         index=[40, 10, 30, 20])
    frame["n"] = Transmute.transmute_double_each(frame["t"], strict=False)
    frame = frame.assign(ok=Glyphwork.is_num_each(frame["t"]))
    assert frame.loc[10, "n"] == 1.5 and frame.loc[40, "n"] == 3.0 and np.isnan(frame.loc[30, "n"])
    assert frame["ok"].tolist() == [True, True, False, True]
    shuffled = frame.sort_index()
    shuffled["again"] = Transmute.transmute_double_each(shuffled["t"], strict=False)
    assert shuffled["again"].equals(shuffled["n"])


def test_a_pandas_result_keeps_missing_ints_and_bools_missing_on_their_rows():
    texts = pd.Series(["7", None, "x", "-3"], dtype="str", index=[9, 8, 7, 6], name="t")
    ints = Transmute.transmute_int_each(texts, strict=False)
    assert str(ints.dtype) == "Int32" and ints.name == "t"
    assert ints.isna().tolist() == [False, True, True, False] and ints[6] == -3
    flags = Glyphwork.is_num_each(texts)
    assert str(flags.dtype) == "boolean" and flags.isna().tolist() == [False, True, False, False]
    # pandas writes them as any other column
    ints.iloc[1] = 5
    flags.loc[8] = True
    assert ints.sum() == 9 and flags.sum() == 3
    floats = Transmute.transmute_double_each(texts, strict=False)
    floats.iloc[1] = 0.5
    assert floats.isna().tolist() == [False, False, True, False] and floats.sum() == 4.5
    picked = texts.sort_values()
    assert Transmute.transmute_int_each(picked, strict=False).index.equals(picked.index)


def test_a_polars_result_is_a_series_with_the_inputs_name():
    frame = pl.DataFrame({"t": ["1.5", None, "x"]})
    got = frame.with_columns(
        n=pl.col("t").map_batches(lambda s: Transmute.transmute_double_each(s, strict=False),
                                  return_dtype=pl.Float64),
        ok=pl.col("t").map_batches(Glyphwork.is_num_each, return_dtype=pl.Boolean))
    assert got["n"].to_list() == [1.5, None, None]
    assert got["ok"].to_list() == [True, None, False]
    ints = Transmute.transmute_int_each(pl.Series("count", ["4", None]))
    assert ints.name == "count" and ints.dtype == pl.Int32 and ints.to_list() == [4, None]


def test_a_pyarrow_result_is_an_array_or_a_chunked_array_as_given():
    array = Transmute.transmute_int_each(pa.array(["4", None], type=pa.large_string()))
    assert isinstance(array, pa.Int32Array) and array.to_pylist() == [4, None]
    chunked = Glyphwork.is_num_each(pa.chunked_array([["1"], [], ["x", None]]))
    assert isinstance(chunked, pa.ChunkedArray) and chunked.type == pa.bool_()
    assert chunked.to_pylist() == [True, False, None]


def test_no_engine_is_imported_for_a_column_of_another_kind():
    got = run_fresh("""
        import json, sys
        import numpy as np
        from quenfold import Glyphwork, Transmute
        results = [Transmute.transmute_double_each(np.array(["1.5"])),
                   Glyphwork.is_num_each(["1"], typed=True)]
        print(json.dumps([[type(r).__name__ for r in results],
                          sorted(m for m in ("pandas", "polars", "pyarrow") if m in sys.modules)]))
    """)
    assert got == [["TypedColumn", "TypedColumn"], []]


@ELEMENT
def test_is_null_is_true_where_a_value_is_missing(element):
    result = result_of(element, "arrow producer", dirty=True)
    mask = result.is_null()
    assert mask.element == "bool" and mask.null_count == 0
    assert mask.tolist() == [v is None for v in result.tolist()]
    assert result[1:].is_null().tolist() == mask.tolist()[1:]


@pytest.mark.parametrize("kind", ["list", "numpy", "arrow producer"])
def test_a_typed_column_handed_back_is_read_only(kind):
    column, keywords = KINDS[kind](["1.5", "2"])
    result = Transmute.transmute_double_each(column, **keywords)
    assert memoryview(result).readonly and not np.asarray(result).flags.writeable
    with pytest.raises(ValueError, match="read-only"):
        np.asarray(result)[0] = 9.0
    assert result.tolist() == [1.5, 2.0]


def test_count_and_index_are_a_lists():
    result = Transmute.transmute_int_each(["7", None, "x", "7", "2"], strict=False, typed=True)
    values = result.tolist()
    for value in (7, None, 2, 7.0, True, "7", 99):
        assert result.count(value) == values.count(value)
        assert (value in result) == (value in values)
    for args in ((7,), (7, 1), (7, -2), (None, 2), (2, 0, 5), (7, 1, 99)):
        assert result.index(*args) == values.index(*args)
    for args in ((99,), (7, 4), (2, 0, 4)):
        with pytest.raises(ValueError):
            result.index(*args)
    assert list(reversed(result)) == values[::-1]
