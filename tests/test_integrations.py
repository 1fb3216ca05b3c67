"""quenfold inside pandas, polars and Dask: the examples of docs/integrations.md as
they stand, and the column forms and single functions run by each engine (Dask's on
a cluster of worker processes), each compared with the serial result or error."""

import contextlib
import logging
import math
import multiprocessing.resource_tracker
import os
import pathlib
import re

import dask
import dask.bag as db
import pandas as pd
import polars as pl
import psutil
import pytest
from distributed import Client, LocalCluster

from quenfold import Glyphwork, Transmute
from reference_model import column_note

DOC = pathlib.Path(__file__).resolve().parent.parent / "docs" / "integrations.md"

# Texts that all three functions take: signs, spaces, underscores, leading
# zeros and the ends of the 32-bit range of transmute_int.
NUMBERS = ["0", "-7", " 42 ", "1_000", "+3", "08", "\t15\n", "2147483647", "-2147483648", "99"]

# (column form, single function, a column both take, polars dtype of the result)
FORMS = [
    pytest.param(Glyphwork.is_num_each, Glyphwork.is_num,
                 NUMBERS + ["x", "", "1.5e", "nan", "0x10", "1e999"], pl.Boolean, id="is_num"),
    pytest.param(Transmute.transmute_double_each, Transmute.transmute_double,
                 NUMBERS + ["1.5", "-0.25", "1e-3", "-inf", "1e999"], pl.Float64,
                 id="transmute_double"),
    pytest.param(Transmute.transmute_int_each, Transmute.transmute_int, NUMBERS, pl.Int64,
                 id="transmute_int"),
]

# The text that fails goes here in a column of NUMBERS; in the bag of the Dask
# tests (partitions of PARTITION_SIZE) it is in the second partition.
BAD_AT = 5
PARTITION_SIZE = 4

# (column form, single function, a text it refuses, polars dtype of the result)
ERRORS = [
    pytest.param(Glyphwork.is_num_each, Glyphwork.is_num, None, pl.Boolean, id="is_num-None"),
    pytest.param(Transmute.transmute_double_each, Transmute.transmute_double, "x", pl.Float64,
                 id="transmute_double-x"),
    pytest.param(Transmute.transmute_double_each, Transmute.transmute_double, None, pl.Float64,
                 id="transmute_double-None"),
    pytest.param(Transmute.transmute_int_each, Transmute.transmute_int, "1.5", pl.Int64,
                 id="transmute_int-1.5"),
    pytest.param(Transmute.transmute_int_each, Transmute.transmute_int, "2147483648", pl.Int64,
                 id="transmute_int-2147483648"),
]


def with_bad(text):
    return NUMBERS[:BAD_AT] + [text] + NUMBERS[BAD_AT:]


def raised(call):
    with pytest.raises(Exception) as info:
        call()
    return info.value


def assert_same_error(got, expected, index=None, held=None):
    """`got` is `expected` (the single function's error) with, for a column
    form, the note of the text's position (`held` is what the column holds there)."""
    assert type(got) is type(expected)
    assert str(got) == str(expected)
    notes = [] if index is None else [column_note(index, held)]
    assert getattr(got, "__notes__", []) == notes


@contextlib.contextmanager
def no_process_left():
    """Fails when a process that the block started outlives it (and ends it)."""
    # Starting a process the way the cluster does (spawn) starts the
    # interpreter's resource tracker, once per process and for the process's
    # whole life: started beforehand, it is not counted as the block's.
    multiprocessing.resource_tracker.ensure_running()
    me = psutil.Process()
    before = {child.pid for child in me.children(recursive=True)}
    try:
        yield
    finally:
        started = [child for child in me.children(recursive=True) if child.pid not in before]
        _, alive = psutil.wait_procs(started, timeout=10)
        for child in alive:
            child.kill()
    assert alive == [], "processes outlived the cluster"


def listening_hosts():
    """The addresses that this process and its descendants listen on."""
    me = psutil.Process()
    return {connection.laddr.ip
            for process in [me, *me.children(recursive=True)]
            for connection in process.net_connections("inet")
            if connection.status == psutil.CONN_LISTEN}


def start_cluster(**options):
    """Two worker processes of one thread each, on the loopback address only,
    without a dashboard.  The scheduler's own HTTP server takes a free port, not
    8787, which a developer's own cluster may want while the suite runs."""
    return LocalCluster(n_workers=2, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None,
                        scheduler_kwargs={"dashboard_address": "127.0.0.1:0"}, **options)


# The document's examples.

def _document_blocks():
    text = DOC.read_text("utf-8")
    blocks = []
    for match in re.finditer(r"^```python\n(.*?)^```$", text, re.M | re.S):
        headings = re.findall(r"^## (.+)$", text[:match.start()], re.M)
        source = match.group(1)
        # Blank lines in front, so that a traceback names the document's lines.
        padded = "\n" * text.count("\n", 0, match.start(1)) + source
        marks = [pytest.mark.cluster] if "LocalCluster" in source else []
        blocks.append(pytest.param(padded, id=headings[-1] if headings else "intro", marks=marks))
    return blocks


DOCUMENT_BLOCKS = _document_blocks()


def test_the_document_shows_each_engine():
    # Each engine's typed path first, then its list path where it has one.
    assert [block.id for block in DOCUMENT_BLOCKS] == [
        "polars", "polars", "pandas", "pandas", "pyarrow", "numpy", "Dask", "Dask", "DuckDB"]


# The Dask example's scheduler serves HTTP on 8787, or on another port with this
# warning when another cluster (another run of the suite) holds 8787.
@pytest.mark.filterwarnings("ignore:Port 8787 is already in use:UserWarning")
@pytest.mark.parametrize("source", DOCUMENT_BLOCKS)
def test_the_document_example_runs_as_it_stands(source):
    code = compile(source, str(DOC), "exec")
    # As a script runs it: the Dask example's guard lets it start its cluster.
    with no_process_left():
        exec(code, {"__name__": "__main__"})


# pandas

@pytest.mark.parametrize("form, single, column, dtype", FORMS)
def test_pandas_column_form_matches_series_map(form, single, column, dtype):
    series = pd.Series(column, index=range(100, 100 + len(column)))
    mapped = series.map(single)
    assert mapped.tolist() == [single(text) for text in column]
    pd.testing.assert_series_equal(pd.Series(form(series.tolist()), index=series.index), mapped)


@pytest.mark.parametrize("form, single, bad, dtype", ERRORS)
def test_pandas_error_is_the_single_function_s_with_the_position(form, single, bad, dtype):
    # A missing text is held as nan, so the single function's error is the one for
    # what the column holds; the note gives the position, not the label.
    series = pd.Series(with_bad(bad), index=range(100, 100 + len(NUMBERS) + 1))
    held = series.tolist()[BAD_AT]
    expected = raised(lambda: single(held))
    assert_same_error(raised(lambda: series.map(single)), expected)
    assert_same_error(raised(lambda: form(series.tolist())), expected, index=BAD_AT, held=held)


@pytest.mark.parametrize("form, single, column, dtype", FORMS)
def test_pandas_missing_texts_left_out_or_kept_missing(form, single, column, dtype):
    series = pd.Series(["1", None, "2"])
    assert math.isnan(series.tolist()[1])
    kept = series.map(single, na_action="ignore")
    assert kept.isna().tolist() == [False, True, False]
    assert kept.dropna().tolist() == [single("1"), single("2")]
    assert form(series.dropna().tolist()) == [single("1"), single("2")]


# polars

def column_form_batch(form, dtype, calls=None):
    def batch(column):
        if calls is not None:
            calls.append(column.len())
        return pl.Series(form(column.to_list()), dtype=dtype)
    return batch


@pytest.mark.parametrize("form, single, column, dtype", FORMS)
def test_polars_map_batches_with_a_column_form(form, single, column, dtype):
    chunks = [pl.Series("text", column[:4]), pl.Series("text", column[4:])]
    frame = pl.DataFrame(pl.concat(chunks, rechunk=False))
    assert frame["text"].n_chunks() == 2
    calls = []
    expression = pl.col("text").map_batches(column_form_batch(form, dtype, calls),
                                            return_dtype=dtype)
    result = frame.select(expression).to_series()
    assert calls == [len(column)], "the function gets the whole column in one call"
    assert result.dtype == dtype
    assert result.to_list() == [single(text) for text in column]


@pytest.mark.parametrize("form, single, bad, dtype", ERRORS)
def test_polars_error_keeps_type_and_message_not_the_note(form, single, bad, dtype):
    frame = pl.DataFrame({"text": with_bad(bad)})
    expected = raised(lambda: single(bad))
    got = raised(lambda: frame.select(
        pl.col("text").map_batches(column_form_batch(form, dtype), return_dtype=dtype)))
    assert type(got) is type(expected)
    assert str(got).startswith(str(expected) + "\n")
    assert not hasattr(got, "__notes__")
    # Outside the expression the column form's error arrives as it is.
    assert_same_error(raised(lambda: form(frame["text"].to_list())), expected, index=BAD_AT,
                      held=bad)


# Dask, on a cluster of worker processes

@pytest.fixture(scope="module")
def client():
    # The tasks that fail log their errors in the workers; they are checked
    # where they arrive, at the caller.
    with (no_process_left(), start_cluster(silence_logs=logging.CRITICAL) as cluster,
          Client(cluster) as client):
        yield client


def partitions_of(bag):
    """The bag's partitions, read in this process."""
    return [list(part) for part in dask.compute(*bag.to_delayed(), scheduler="sync")]


@pytest.mark.cluster
def test_the_cluster_is_two_worker_processes_listening_on_loopback(client):
    pids = set(client.run(os.getpid).values())
    assert len(pids) == 2 and os.getpid() not in pids
    assert pids <= {child.pid for child in psutil.Process().children(recursive=True)}
    workers = client.scheduler_info()["workers"]
    assert [worker["nthreads"] for worker in workers.values()] == [1, 1]
    assert all(address.startswith("tcp://127.0.0.1:") for address in workers)
    assert listening_hosts() == {"127.0.0.1"}


@pytest.mark.cluster
@pytest.mark.parametrize("form, single, column, dtype", FORMS)
def test_dask_partitions_converted_in_worker_processes(client, form, single, column, dtype):
    bag = db.from_sequence(column, partition_size=PARTITION_SIZE)
    assert len(partitions_of(bag)) > 1
    serial = [single(text) for text in column]
    assert client.compute(bag.map_partitions(form)).result() == serial
    assert client.compute(bag.map(single)).result() == serial


@pytest.mark.cluster
@pytest.mark.parametrize("form, single, bad, dtype", ERRORS)
def test_dask_error_in_a_partition_reaches_the_caller(client, form, single, bad, dtype):
    bag = db.from_sequence(with_bad(bad), partition_size=PARTITION_SIZE)
    (failing,) = [part for part in partitions_of(bag) if bad in part]
    assert failing.index(bad) != BAD_AT, "the note's position is the one in the partition"
    expected = raised(lambda: single(bad))
    got = raised(lambda: client.compute(bag.map_partitions(form)).result())
    assert_same_error(got, expected, index=failing.index(bad), held=bad)
    assert_same_error(raised(lambda: form(failing)), expected, index=failing.index(bad), held=bad)
    assert_same_error(raised(lambda: client.compute(bag.map(single)).result()), expected)


# The typed paths: each engine's own text column read in place, the typed result
# taken back by the engine, nulls kept and strict=False's refusals missing.

import duckdb  # noqa: E402
import pyarrow as pa  # noqa: E402

# (column form, single function, the engine types of its typed result)
TYPED = [
    pytest.param(Glyphwork.is_num_each, Glyphwork.is_num, pl.Boolean, "BOOLEAN", id="is_num"),
    pytest.param(Transmute.transmute_double_each, Transmute.transmute_double, pl.Float64,
                 "DOUBLE", id="transmute_double"),
    pytest.param(Transmute.transmute_int_each, Transmute.transmute_int, pl.Int32, "INTEGER",
                 id="transmute_int"),
]
# Texts with a null and texts that a function refuses.
WITH_GAPS = NUMBERS + [None, "x", "1.5", "2147483648", "1e999", "\u0663"]


def serial_or_missing(single, texts):
    """The single function text by text; None for a null or a refused text."""
    values = []
    for text in texts:
        try:
            values.append(None if text is None else single(text))
        except (ValueError, TypeError, OverflowError):
            values.append(None)
    return values


@pytest.mark.parametrize("form, single, polars_dtype, sql_type", TYPED)
def test_polars_map_batches_with_the_typed_path(form, single, polars_dtype, sql_type):
    chunks = [pl.Series("text", WITH_GAPS[:4]), pl.Series("text", WITH_GAPS[4:])]
    frame = pl.DataFrame(pl.concat(chunks, rechunk=False))
    expression = pl.col("text").map_batches(lambda column: pl.Series(form(column, strict=False)),
                                            return_dtype=polars_dtype)
    result = frame.select(expression).to_series()
    assert result.dtype == polars_dtype
    assert result.to_list() == serial_or_missing(single, WITH_GAPS)


@pytest.mark.parametrize("form, single, polars_dtype, sql_type", TYPED)
def test_pandas_str_series_with_the_typed_path(form, single, polars_dtype, sql_type):
    series = pd.Series(WITH_GAPS, dtype="str", index=range(100, 100 + len(WITH_GAPS)))
    typed = pa.array(form(series, strict=False)).to_pandas(types_mapper=pd.ArrowDtype)
    assert [None if pd.isna(v) else v for v in typed] == serial_or_missing(single, WITH_GAPS)
    # strict: the single function's first refusal, with its position.
    refused = next((t for t in WITH_GAPS if t is not None and isinstance(
        raised_or(lambda: single(t)), Exception)), None)
    if refused is None:
        return  # is_num refuses no text
    expected = raised(lambda: single(refused))
    assert_same_error(raised(lambda: form(series)), expected, index=WITH_GAPS.index(refused))


def raised_or(call):
    try:
        return call()
    except Exception as exc:
        return exc


@pytest.mark.parametrize("form, single, polars_dtype, sql_type", TYPED)
def test_duckdb_function_of_a_column_form_in_sql(form, single, polars_dtype, sql_type):
    connection = duckdb.connect()
    connection.create_function("convert", lambda texts: form(texts, strict=False), ["VARCHAR"],
                               sql_type, type="arrow", null_handling="special")
    connection.execute("CREATE TABLE t (n INTEGER, text VARCHAR)")
    connection.executemany("INSERT INTO t VALUES (?, ?)", list(enumerate(WITH_GAPS)))
    rows = connection.sql("SELECT convert(text) FROM t ORDER BY n").fetchall()
    assert [value for (value,) in rows] == serial_or_missing(single, WITH_GAPS)


def _libcxx_loaded():
    """Whether quenfold was built against libc++ (the clang run): its runtime is then mapped."""
    with open("/proc/self/maps") as maps:
        return "libc++" in maps.read()


# Seen in the clang run only: DuckDB crashes (SIGSEGV in a thread of its own) when a
# Python function raises inside a query while a library built against libc++ is
# loaded beside it; the other runs hold the test.
@pytest.mark.skipif(not os.path.exists("/proc/self/maps") or _libcxx_loaded(),
                    reason="DuckDB's path for a raising Python function crashes the process "
                    "beside a library built against libc++ (the clang run)")
def test_duckdb_passes_a_strict_column_forms_error_on():
    connection = duckdb.connect()
    # DuckDB counts the parameters of the function it is given: one, the column.
    connection.create_function("to_int", lambda texts: Transmute.transmute_int_each(texts),
                               ["VARCHAR"], "INTEGER", type="arrow")
    expected = raised(lambda: Transmute.transmute_int("x"))
    got = raised(lambda: connection.sql("SELECT to_int(t) FROM (VALUES ('1'), ('x')) v(t)")
                 .fetchall())
    assert str(expected) in str(got)


def typed_partition(texts):
    return Transmute.transmute_double_each(texts, strict=False, typed=True)


@pytest.mark.cluster
def test_dask_typed_columns_cross_the_process_boundary(client):
    bag = db.from_sequence(WITH_GAPS, partition_size=PARTITION_SIZE)
    parts = client.compute(bag.map_partitions(lambda p: [typed_partition(list(p))])).result()
    assert all(type(part) is Transmute.TypedColumn for part in parts)
    values = [value for part in parts for value in part.tolist()]
    assert values == serial_or_missing(Transmute.transmute_double, WITH_GAPS)
