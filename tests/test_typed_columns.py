"""Typed columns in and out: the column forms read Arrow string columns (every
layout, chunked streams, slices) and numpy <U arrays in place, and give a typed
column (float64, int32, bool) whose every value is the single function's on that
text, nulls kept missing, and with strict=False a refused text missing too; a
list, tuple or iterable gives the same with typed=True.  The typed column's
consumers (numpy, pyarrow, polars, pandas, pickle) read the same values."""

import ctypes
import gc
import math
import pickle
import random
import struct

import numpy as np
import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

from frame_support import run_fresh
from typed_results import assert_kind_of, producer, values_of

import number_corpus
from quenfold import Glyphwork, Transmute

# (column form, single function, typed column's element, numpy dtype, Arrow type)
FORMS = {
    "is_num_each": (Glyphwork.is_num_each, Glyphwork.is_num, "bool", np.bool_, pa.bool_()),
    "transmute_int_each": (Transmute.transmute_int_each, Transmute.transmute_int, "int32",
                           np.int32, pa.int32()),
    "transmute_double_each": (Transmute.transmute_double_each, Transmute.transmute_double,
                              "float64", np.float64, pa.float64()),
}
EACH = pytest.mark.parametrize("form", FORMS)

# Texts of every path: short ASCII, long, non-ASCII (digits, spaces), refused ones.
ODD_TEXTS = ["1", " -7\n", "2147483647", "-2147483648", "2147483648", "1_000", "\u0664\u0662",
             "\xa012\u3000", "0", "-0", "3.14", "-0.0", "1e5", ".5", "inf", "-nan", "nan",
             "1e999", "1.2345678901234567", "1" * 40, "1" * 70, "2." + "5" * 80, "abc", "",
             "0x10", "1__0", " ", "1.5e", "\u0663.\u0665", "é", "1" * 5000, "9" * 700]


def corpus():
    rng = random.Random(27)
    texts = ODD_TEXTS + number_corpus.float_texts(rng, 1) + number_corpus.int_texts(rng, 1)
    rng.shuffle(texts)
    return texts


CORPUS = corpus()


def outcome(single, text):
    try:
        return single(text)
    except Exception as exc:
        return exc


def expected(single, texts, strict_refusals):
    """The typed column's values: None for a null, the single function's value,
    and for a refused text None (strict=False)."""
    values = []
    for text in texts:
        value = None if text is None else outcome(single, text)
        values.append(None if isinstance(value, Exception) else value)
    return values


def same_values(got, want):
    assert len(got) == len(want)
    for i, (g, w) in enumerate(zip(got, want)):
        if type(w) is float:
            assert type(g) is float and struct.pack("<d", g) == struct.pack("<d", w), (i, g, w)
        else:
            assert type(g) is type(w) and g == w, (i, g, w)


def with_nulls(texts):
    return [None if i % 7 == 3 else t for i, t in enumerate(texts)]


# Each way to hand over a column of texts (None: a null where the kind has one),
# and whether its None is a null (Arrow) or a value the single function sees.
def arrow(kind):
    return lambda texts: pa.array(texts, type=kind)


def chunked(texts):
    third = len(texts) // 3
    return pa.chunked_array([texts[:third], [], texts[third:2 * third], texts[2 * third:]],
                            type=pa.string())


def sliced(texts):
    # An array whose offset is not 0: its first value is not its buffers' first.
    return pa.array(["skipped", None, *texts], type=pa.large_string()).slice(2)


def polars(texts):
    return pl.Series(texts, dtype=pl.String)


def pandas(texts):
    return pd.Series(texts, dtype="str")


IN_PLACE = {
    "string": arrow(pa.string()),
    "large_string": arrow(pa.large_string()),
    "string_view": arrow(pa.string_view()),
    "chunked": chunked,
    "sliced": sliced,
    "polars": polars,
    "pandas": pandas,
}
OBJECTS = {"list": list, "tuple": tuple, "iterator": iter}


def numpy_texts(texts):
    # A <U array has no missing value and drops trailing NULs.
    return [t for t in texts if t is not None and not t.endswith("\0")]


@EACH
@pytest.mark.parametrize("kind", IN_PLACE)
@pytest.mark.parametrize("strict", [True, False])
@pytest.mark.parametrize("nulls", [True, False], ids=["nulls", "no nulls"])
def test_a_column_read_in_place_gives_the_single_functions_values(form, kind, strict, nulls):
    # A column without nulls (no validity bitmap) is read by loops of its own: the
    # int32 column of string views by plain runs of digits first.
    each, single, element, *_ = FORMS[form]
    texts = with_nulls(CORPUS) if nulls else list(CORPUS)
    if strict:
        texts = [t for t in texts if t is None or not isinstance(outcome(single, t), Exception)]
    column = IN_PLACE[kind](texts)
    got = each(column, strict=strict)
    assert_kind_of(got, column, element)
    want = expected(single, texts, strict)
    if kind == "pandas" and element == "float64":
        # pandas' float64 column has NaN where a value is missing.
        want = [None if v is None or math.isnan(v) else v for v in want]
    same_values(values_of(got), want)


@EACH
@pytest.mark.parametrize("strided", [False, True])
def test_a_numpy_array_of_texts_is_read_in_place(form, strided):
    each, single, *_ = FORMS[form]
    texts = numpy_texts(CORPUS)
    array = np.array(texts)
    if strided:
        array, texts = array[::3], texts[::3]
    same_values(each(array, strict=False).tolist(), expected(single, texts, False))


@EACH
@pytest.mark.parametrize("kind", OBJECTS)
@pytest.mark.parametrize("strict", [True, False])
def test_typed_true_gives_a_typed_column_of_a_list(form, kind, strict):
    each, single, *_ = FORMS[form]
    texts = CORPUS + [None, 5]
    if strict:
        texts = [t for t in texts if not isinstance(outcome(single, t), Exception)]
    got = each(OBJECTS[kind](texts), strict=strict, typed=True)
    same_values(got.tolist(), expected(single, texts, strict))


@EACH
@pytest.mark.parametrize("kind", OBJECTS)
def test_strict_false_gives_a_list_with_none_for_each_refusal(form, kind):
    each, single, *_ = FORMS[form]
    texts = ODD_TEXTS + [None, 5, b"1"]
    got = each(OBJECTS[kind](texts), strict=False)
    assert type(got) is list
    same_values(got, expected(single, texts, False))


@EACH
@pytest.mark.parametrize("kind", [*IN_PLACE, "numpy", "list-typed"])
def test_strict_raises_the_single_functions_error_at_the_first_refusal(form, kind):
    each, single, *_ = FORMS[form]
    refused = [t for t in ODD_TEXTS if isinstance(outcome(single, t), Exception)]
    if not refused:  # is_num refuses no text: None is its refusal, a value of a list
        if kind != "list-typed":
            return
        refused = [None]
    texts = ["1", None, "2", refused[0], "3", refused[-1]]
    if kind == "numpy":
        texts, column = texts[2:], np.array(texts[2:])
    elif kind == "list-typed":
        del texts[1]  # the Arrow null; in a list None is a text
        column = texts
    else:
        column = IN_PLACE[kind](texts)
    want = outcome(single, refused[0])
    with pytest.raises(type(want)) as info:
        each(column, typed=True) if kind == "list-typed" else each(column)
    assert str(info.value) == str(want)
    assert info.value.__notes__ == [f"at index {texts.index(refused[0])} of the column (texts)"]


CAST = ("cast it to string first (pyarrow: pc.cast(column, pa.string()); polars: "
        "series.cast(pl.String); pandas: series.astype(\"str\"))")


def refused_type(name, format, fix=CAST):
    return (f"a column of Arrow type {name} (format '{format}') cannot be read as texts: the "
            "column forms read Arrow 'u' (string), 'U' (large_string) and 'vu' (string_view); "
            + fix)


@pytest.mark.parametrize("column, message", [
    (pa.array([1, 2]), refused_type("int64", "l")),
    (pa.array([b"1"]), refused_type("binary", "z")),
    (pl.Series([1.5]), refused_type("double (float64)", "g")),
    (pa.array([1], type=pa.timestamp("s")), refused_type("timestamp", "tss:")),
    (pa.table({"a": ["1"]}), refused_type(
        "struct", "+s", "a table or a DataFrame is a struct of columns: pass one column of "
        "texts (table[\"t\"], df[\"t\"])")),
    (pa.array([["1"]]), refused_type("list", "+l", "pass a column of texts, one text per value")),
    (pa.array(["1"]).dictionary_encode(), (
        "a dictionary-encoded column (format 'i' with a dictionary) cannot be read as texts: "
        "decode it first (pyarrow: column.dictionary_decode(); polars: series.cast(pl.String); "
        "pandas: series.astype(\"str\"))")),
], ids=["int64", "binary", "polars-float", "timestamp", "table", "list", "dictionary"])
def test_an_arrow_column_of_another_type_is_refused_with_its_type_and_the_fix(column, message):
    with pytest.raises(TypeError) as info:
        Transmute.transmute_double_each(column)
    assert str(info.value) == message


@pytest.mark.parametrize("keyword", ["strict", "typed"])
@pytest.mark.parametrize("value", ["no", 0, 1, None], ids=repr)
def test_the_keywords_take_a_bool(keyword, value):
    with pytest.raises(TypeError, match=rf"^{keyword} takes a bool \(True or False\), not "
                                        rf"{type(value).__name__}$"):
        Transmute.transmute_double_each(["1"], **{keyword: value})


def test_a_bytearray_is_no_column():
    with pytest.raises(TypeError, match="^a column of texts is expected, not a single bytearray$"):
        Glyphwork.is_num_each(bytearray(b"12"))


def test_a_numpy_str_in_a_list_is_named_with_the_fix_that_keeps_it():
    texts = np.array(["1.5", "x"])
    with pytest.raises(TypeError) as info:
        Transmute.transmute_double_each(list(texts))
    assert info.value.__notes__ == [
        "at index 0 of the column (texts), which holds a numpy.str_, a subclass of str, not a "
        "str; pass the column of str it came from (a numpy array itself, or its .tolist())"]
    assert Transmute.transmute_double_each(texts, strict=False).tolist() == [1.5, None]
    assert Transmute.transmute_double_each(texts.tolist(), strict=False) == [1.5, None]


def test_a_two_dimensional_array_of_texts_is_refused():
    with pytest.raises(TypeError, match="one dimension, not 2"):
        Transmute.transmute_double_each(np.array([["1"], ["2"]]))


def test_a_buffer_that_holds_no_texts_is_iterated_as_before():
    # An array of ints exports a buffer of ints: it is a column of ints, which
    # transmute_int refuses.
    import array

    with pytest.raises(TypeError) as info:
        Transmute.transmute_int_each(array.array("i", [1]))
    assert "expected str, got int" in str(info.value)


# --- the typed column and its consumers ---

COLUMNS = {
    "float64": (Transmute.transmute_double_each, ["1.5", None, "-0.0", "x", "1e999"]),
    "int32": (Transmute.transmute_int_each, ["7", None, "-2147483648", "x"]),
    "bool": (Glyphwork.is_num_each, ["1", None, "x", "2"] * 5),
}


def typed_column(element, missing=True):
    each, texts = COLUMNS[element]
    if not missing:
        texts = [t for t in texts if t is not None and t != "x"]
    return each(producer(pa.array(texts, type=pa.string())), strict=False), texts


@pytest.mark.parametrize("element", COLUMNS)
@pytest.mark.parametrize("missing", [True, False])
def test_every_consumer_reads_the_same_values(element, missing):
    column, texts = typed_column(element, missing)
    values = column.tolist()
    assert len(column) == len(texts) and [column[i] for i in range(len(column))] == values
    assert column[-1] == values[-1]
    with pytest.raises(IndexError):
        column[len(column)]
    assert pa.array(column).to_pylist() == values
    assert pa.array(column).type == FORMS[{"float64": "transmute_double_each",
                                          "int32": "transmute_int_each",
                                          "bool": "is_num_each"}[element]][4]
    assert pl.Series(column).to_list() == values
    series = pd.Series.from_arrow(column)
    assert series.isna().tolist() == [v is None for v in values]
    assert series[series.notna()].tolist() == [v for v in values if v is not None]
    assert pickle.loads(pickle.dumps(column)).tolist() == values
    assert pa.array(pickle.loads(pickle.dumps(column))).to_pylist() == values
    if missing:
        # With a missing value there is no buffer of the values alone: numpy gets
        # floats with NaN where a value is missing, never an object array of None.
        with pytest.raises(BufferError):
            memoryview(column)
        as_floats = np.asarray(column, dtype=np.float64)
        assert as_floats.dtype == np.float64
        assert np.isnan(as_floats).tolist() == [v is None for v in values]
        assert as_floats[~np.isnan(as_floats)].tolist() == [v for v in values if v is not None]
        if element == "float64":
            assert np.array_equal(np.asarray(column), as_floats, equal_nan=True)
        else:
            with pytest.raises(ValueError, match=r"fill the missing values first "
                                                 r"\(column\.fill_null\(value\)\)"):
                np.asarray(column)
    else:
        array = np.asarray(column)
        assert array.dtype == FORMS[{"float64": "transmute_double_each",
                                     "int32": "transmute_int_each",
                                     "bool": "is_num_each"}[element]][3]
        assert array.tolist() == values
        assert not array.flags.writeable and array.base is not None


def test_numpy_reads_the_values_without_a_copy():
    column = Transmute.transmute_double_each(producer(pa.array(["1.5", "2.5"])))
    first, second = np.asarray(column), np.asarray(column)
    assert np.shares_memory(first, second)
    assert pa.array(column).buffers()[1].address == first.ctypes.data


def test_the_result_of_a_list_is_a_list_unless_typed_is_asked_for():
    assert Transmute.transmute_double_each(["1"]) == [1.0]
    assert type(Transmute.transmute_double_each(["1"], typed=True)).__name__ == "TypedColumn"
    assert Transmute.transmute_double_each([], typed=True).tolist() == []
    # The keywords are keyword-only.
    with pytest.raises(TypeError, match="positional argument"):
        Transmute.transmute_double_each(["1"], False)


def test_the_typed_columns_constructor_refuses_what_no_pickle_holds():
    T = Transmute.TypedColumn
    assert T("int32", 2, struct.pack("<2i", 1, 2), None).tolist() == [1, 2]
    assert T("bool", 3, b"\x01\x00\x01", b"\x05").tolist() == [True, None, True]
    for args in [("float32", 0, b"", None), ("int32", -1, b"", None), ("int32", 2, b"\0", None),
                 ("int32", 1, b"\0\0\0\0", b"\1\1"),
                 # lengths whose byte size wraps 64 bits: 2**61 * 8 is 0, (2**61 + 2) * 8 is 16
                 ("float64", 2**61, b"", None), ("float64", 2**61 + 2, bytes(16), None),
                 ("int32", 2**62 + 1, bytes(4), None), ("bool", 2**63 - 1, b"", None),
                 # a bool is a byte of 0 or 1: another would read as True and as False
                 ("bool", 3, b"\x02\x03\x01", None), ("bool", 1, b"\xff", b"\x00")]:
        with pytest.raises(ValueError, match=r"^TypedColumn\(\) takes"):
            T(*args)


class CraftedPickle:
    """Unpickles as TypedColumn(*args), as a crafted pickle would."""

    def __init__(self, *args):
        self.args = args

    def __reduce__(self):
        return Transmute.TypedColumn, self.args


@pytest.mark.parametrize("args", [("float64", 2**61 + 2, bytes(16), None),
                                  ("bool", 2, b"\x01\x02", None)])
def test_a_crafted_pickle_is_refused(args):
    with pytest.raises(ValueError, match=r"^TypedColumn\(\) takes"):
        pickle.loads(pickle.dumps(CraftedPickle(*args)))


def test_one_column_type_serves_both_modules_and_pickles_by_name():
    import quenfold

    assert Transmute.TypedColumn is Glyphwork.TypedColumn is quenfold.TypedColumn
    assert Transmute.TypedColumn.__module__ == "quenfold"
    assert Transmute.TypedColumn.__qualname__ == "TypedColumn"
    assert isinstance(Glyphwork.is_num_each(np.array(["1"])), Transmute.TypedColumn)
    assert isinstance(Transmute.transmute_int_each(["1"], typed=True), Glyphwork.TypedColumn)
    assert pickle.loads(pickle.dumps(Transmute.TypedColumn)) is Transmute.TypedColumn


def test_a_pickle_loads_in_a_process_that_imported_neither_module():
    column = Glyphwork.is_num_each(producer(pa.array(["1", None])))
    got = run_fresh(f"""
        import json, pickle, sys
        column = pickle.loads({pickle.dumps(column)!r})
        print(json.dumps([column.tolist(), type(column).__module__]))
    """)
    assert got == [[True, None], "quenfold"]


# --- memory: freed by the last holder, whichever consumer it is ---

LEAK_VALUES = 1_000_000  # a megabyte a round at least (bool), 8 for float64
LEAK_ROUNDS = 20


class _MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in (
        "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks",
        "fordblks", "keepcost")]


def allocation_counter():
    """The bytes malloc has handed out and not had back: the sanitizer's count in
    the sanitizer run (freed blocks in its quarantine are not counted), glibc's
    mallinfo2 otherwise; None where neither is there."""
    process = ctypes.CDLL(None)
    if hasattr(process, "__sanitizer_get_current_allocated_bytes"):
        counter = process.__sanitizer_get_current_allocated_bytes
        counter.restype = ctypes.c_size_t
        return counter
    if hasattr(process, "mallinfo2"):
        process.mallinfo2.restype = _MallInfo2
        return lambda: (lambda info: info.uordblks + info.hblkhd)(process.mallinfo2())
    return None


ALLOCATED = allocation_counter()


def consumers():
    """Each way a typed column is held: a consumer that takes it and may outlive
    the column object, then lets go."""
    def pyarrow_outlives(c):
        held = pa.array(c)
        del c
        return held
    def capsules_consumed_later(c):
        capsules = c.__arrow_c_array__()
        del c
        return pa.Array._import_from_c_capsule(*capsules)
    def memoryview_outlives(c):
        view = memoryview(c)
        del c
        return view
    def slice_outlives(c):
        part = c[:]
        del c
        return part
    return {
        "the column alone": lambda c: c,
        "pyarrow": pyarrow_outlives,
        "polars": pl.Series,
        "pandas": pd.Series.from_arrow,
        "numpy": np.asarray,
        "memoryview": memoryview_outlives,
        "capsules dropped": lambda c: c.__arrow_c_array__(),
        "capsules consumed later": capsules_consumed_later,
        "pickle": lambda c: pickle.loads(pickle.dumps(c)),
        "a slice": slice_outlives,
        "a reversed copy": lambda c: c[::-1],
        "fill_null": lambda c: c.fill_null(c[0]),
        "pyarrow, cast": lambda c: pa.array(
            c, type=pa.float64() if c.dtype == "bool" else pa.float32()),
    }


CONSUMERS = consumers()


@pytest.fixture(scope="module")
def big_column():
    return pa.array(["15", "-2"] * (LEAK_VALUES // 2), type=pa.string())


def assert_memory_returns(round_trip):
    if ALLOCATED is None:
        pytest.skip("no count of malloc's allocated bytes here (glibc or the sanitizer has one)")
    round_trip()
    gc.collect()
    before = ALLOCATED()
    for _ in range(LEAK_ROUNDS):
        round_trip()
    gc.collect()
    grown = ALLOCATED() - before
    # A leak keeps a column a round: LEAK_ROUNDS megabytes at the least.
    assert grown < LEAK_ROUNDS * LEAK_VALUES // 4, f"{grown} bytes more after {LEAK_ROUNDS} rounds"


@pytest.mark.parametrize("consumer", CONSUMERS)
@pytest.mark.parametrize("form", ["transmute_double_each", "is_num_each"])
def test_the_memory_is_freed_by_its_last_holder(big_column, consumer, form):
    each = FORMS[form][0]
    take = CONSUMERS[consumer]

    def round_trip():
        held = take(each(producer(big_column)))
        assert len(held) == LEAK_VALUES or consumer == "capsules dropped"
        del held
    assert_memory_returns(round_trip)


ENGINE_COLUMNS = {
    "pandas": lambda column: pd.Series(column, dtype="str"),
    "polars": pl.Series,
    "pyarrow": lambda column: column,
    "chunked": lambda column: pa.chunked_array([column]),
}


@pytest.mark.parametrize("engine", ENGINE_COLUMNS)
@pytest.mark.parametrize("form", FORMS)
def test_the_memory_of_an_engines_result_is_freed_with_it(big_column, engine, form):
    texts = ENGINE_COLUMNS[engine](big_column)
    each = FORMS[form][0]

    def round_trip():
        held = each(texts)
        assert len(held) == LEAK_VALUES
        del held
    assert_memory_returns(round_trip)


@pytest.mark.parametrize("failure", ["refused", "malformed-late"])
def test_the_memory_is_freed_when_the_call_fails(big_column, failure):
    column = (pa.chunked_array([big_column, pa.array(["x"])]) if failure == "refused"
              else pa.chunked_array([big_column, pa.array([b"\xff"]).cast(pa.string(), safe=False)]))
    error = ValueError

    def round_trip():
        with pytest.raises(error):
            Transmute.transmute_int_each(column)
    assert_memory_returns(round_trip)
