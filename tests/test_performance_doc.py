"""The performance document and the README's summary of it say what the bench
record they are written from says, and the committed record holds the derived
figures only.  The bench is not shipped in the sdist, so there these tests skip."""

import json
import pathlib
import re
import shutil
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
BENCH = ROOT / "bench"

pytestmark = pytest.mark.skipif(not (BENCH / "performance_doc.py").is_file(),
                                reason="the bench is not in this tree (an sdist)")


@pytest.fixture(scope="module")
def doc():
    sys.path.insert(0, str(BENCH))
    try:
        import performance_doc
    finally:
        sys.path.remove(str(BENCH))
    return performance_doc


def test_the_document_and_the_readme_summary_are_what_the_record_gives(doc):
    stale = [path.relative_to(ROOT).as_posix() for path in doc.stale()]
    assert stale == [], "python bench/performance_doc.py writes them again from the record"


def test_the_committed_record_holds_no_raw_samples(doc):
    record = json.loads((ROOT / doc.RECORD).read_text("utf-8"))
    raw = sorted({key for row in record["rows"] for key in row} & set(doc.records.RAW_KEYS))
    assert raw == []


@pytest.fixture
def tree_copy(doc, tmp_path):
    """The record and the two texts written from it, copied to a tree of their own."""
    for name in (doc.RECORD, doc.DOCUMENT, doc.README):
        (tmp_path / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy(ROOT / name, tmp_path / name)
    return tmp_path


@pytest.mark.parametrize("change", ["figure", "load", "verdict"])
def test_a_record_that_moved_leaves_both_texts_stale(doc, tree_copy, change):
    path = tree_copy / doc.RECORD
    record = json.loads(path.read_text("utf-8"))
    if change == "figure":
        # Every row's figure is in the document only.
        record["rows"][0]["quenfold_ns"] *= 2
        expected = {doc.DOCUMENT}
    elif change == "load":
        record["meta"]["load_before"][0] += 10
        expected = {doc.DOCUMENT, doc.README}
    else:
        check = next(c for c in record["goals"] if c["holds"] is True)
        check["holds"], check["value"] = False, check["limit"] * 2
        expected = {doc.DOCUMENT, doc.README}
    path.write_text(json.dumps(record), "utf-8")
    assert {p.relative_to(tree_copy).as_posix() for p in doc.stale(tree_copy)} == expected
    doc.write_all(tree_copy)
    assert doc.stale(tree_copy) == []


@pytest.fixture
def typed_tree(doc, tree_copy):
    """The tree copy, its record given the typed columns' figures of one row (typed.py's form)
    and their checks, and both texts written from it."""
    typed = sys.modules["typed"]
    figures = {
        "values": 100_000, "warm_calls": 3, "counted": True,
        "rows": [{"function": "transmute_double_each", "case": "short", "column": "pyarrow",
                  "ns": {"quenfold": 50.0, "floor": 45.0, "cast": 60.0},
                  "instructions": {"quenfold": 250.0, "floor": 230.0, "cast": 240.0}}],
        "strict_false": 1.01, "strict_false_instructions": 1.06,
        "memory_values": 10**7, "peak": 81 * 2**20, "result": 80 * 2**20,
        "scaling": {"1000": 1.1, "100000": 1.0, "10000000": 1.4},
    }
    path = tree_copy / doc.RECORD
    record = json.loads(path.read_text("utf-8"))
    record["typed"] = figures
    # These figures' checks stand in for the record's own typed ones.
    record["goals"] = [check for check in record["goals"] if check["goal"] not in typed.GOALS]
    record["goals"] += [check.as_dict() for check in typed.judge(figures)]
    record["goal_texts"].update(typed.GOALS)
    path.write_text(json.dumps(record), "utf-8")
    doc.write_all(tree_copy)
    return tree_copy


def test_the_typed_table_judges_each_goal_as_the_record_does(doc, typed_tree):
    text = (typed_tree / doc.DOCUMENT).read_text("utf-8")
    section = text[text.index("## Typed columns"):text.index("## What each engine accepts")]
    # 250 instructions against the floor's 230 holds (<= 1.2), against the cast's 240 fails
    # (<= 0.5); the time ratios stand beside.
    assert "| floor | 230 | 45.0 | 1.09 | 1.11 | <= 1.2 | holds |" in section
    assert "| cast | 240 | 60.0 | 1.04 | 0.83 | <= 0.5 | **fails** |" in section
    # strict=False is judged in instructions where they were counted: 1.06 fails, though 1.01 in
    # time would hold.
    assert "1.060 in instructions, 1.010 in time (**the goal fails**)" in section
    assert "the goal holds in 2 of 3" in section  # 1.4 at 10**7 values fails
    # The summary names the typed goals that fail, with their checks.
    readme = " ".join((typed_tree / doc.README).read_text("utf-8").split())
    assert ("typed columns on an existing Arrow column (polars, pyarrow): quenfold <= 0.5 x the "
            "engine's own cast, instructions per value (`transmute_double_each` short pyarrow: "
            "1.04, limit 0.5)") in readme


def test_a_moved_typed_figure_leaves_the_document_stale(doc, typed_tree):
    path = typed_tree / doc.RECORD
    record = json.loads(path.read_text("utf-8"))
    record["typed"]["rows"][0]["ns"]["quenfold"] *= 1.01
    path.write_text(json.dumps(record), "utf-8")
    assert [p.relative_to(typed_tree).as_posix() for p in doc.stale(typed_tree)] == [
        doc.DOCUMENT]


def test_a_readme_without_the_summary_markers_is_refused(doc, tree_copy):
    readme = tree_copy / doc.README
    readme.write_text(readme.read_text("utf-8").replace(doc.SUMMARY_END, ""), "utf-8")
    with pytest.raises(ValueError, match="performance summary"):
        doc.stale(tree_copy)


@pytest.mark.parametrize("change, says", [
    ("declare", "quenfold.Glyphwork.to_title, which modules/glyphwork/Glyphwork.toml declares, "
                "has no Spec in bench/cases.py"),
    ("remove", "bench/cases.py has a Spec for quenfold.Transmute.transmute_bool, which no "
               "module description declares"),
])
def test_a_function_the_bench_does_not_know_is_named(tmp_path, change, says):
    """The bench refuses to load while a declared function has no Spec (or a
    Spec no declared function): the refusal names the function and the file."""
    shutil.copytree(BENCH, tmp_path / "bench", ignore=shutil.ignore_patterns("__pycache__"))
    shutil.copytree(ROOT / "modules", tmp_path / "modules")
    if change == "declare":
        with open(tmp_path / "modules" / "glyphwork" / "Glyphwork.toml", "a",
                  encoding="utf-8") as f:
            f.write('\n[[function]]\nname = "to_title"\nparams = ["string"]\n'
                    "definition = 90\nstatements = [91]\n")
    else:
        path = tmp_path / "modules" / "transmute" / "Transmute.toml"
        text = path.read_text("utf-8")
        path.write_text(text[:text.index('[[function]]\nname = "transmute_bool"')], "utf-8")
    done = subprocess.run([sys.executable, "-P", "-c",
                           "import sys; sys.path.insert(0, sys.argv[1]); import cases",
                           str(tmp_path / "bench")], capture_output=True, text=True, timeout=120)
    assert done.returncode != 0
    refusal = done.stderr.splitlines()[-1]
    assert refusal.startswith("AssertionError: ")
    assert says in refusal


# The calls as written of three rows, the goals judged on them as goals.judge judges them:
# to_upper's 700 against the floor's 500 fails (<= 1.3), find_nth's 1,000 against its
# peer's 3,500 holds (<= 0.6), and is_num on a text that float() refuses has no floor.
WRITTEN = {
    ("to_upper", "small"): ({"quenfold": 700.0, "floor": 500.0},
                            {"quenfold": "Glyphwork.to_upper(a0)", "floor": "str.upper(a0)"}),
    ("find_nth", "small n=2"): ({"quenfold": 1000.0, "floor": 480.0, "peer": 3500.0},
                                {"quenfold": "Glyphwork.find_nth(a0, a1, a2)",
                                 "floor": "str.find(b0, b1, b2)", "peer": "find_nth(a0, a1, a2)"}),
    ("is_num", "not a number"): ({"quenfold": 380.0, "peer": 7900.0},
                                 {"quenfold": "Glyphwork.is_num(a0)", "peer": "is_num(a0)"}),
}


@pytest.fixture
def written_tree(doc, tree_copy):
    """The tree copy, three of its record's rows given their calls as written and the goals
    judged on them, and both texts written from it."""
    goals = sys.modules["goals"]
    path = tree_copy / doc.RECORD
    record = json.loads(path.read_text("utf-8"))
    # Only those three rows have calls as written (a full run's record has them all).
    for row in record["rows"]:
        if (row["function"], row["case"]) in WRITTEN:
            row["written"], row["written_calls"] = WRITTEN[row["function"], row["case"]]
        else:
            row.pop("written", None)
            row.pop("written_calls", None)
    written_goals = ("one call written", "peer written")
    judged = [check for check in goals.judge(record["rows"]) if check.goal in written_goals]
    assert len(judged) == 3
    record["goals"] = [goal for goal in record["goals"] if goal["goal"] not in written_goals]
    record["goals"] += [check.as_dict() for check in judged]
    record["goal_texts"].update({goal: goals.GOALS[goal]
                                 for goal in ("one call written", "peer written")})
    path.write_text(json.dumps(record), "utf-8")
    doc.write_all(tree_copy)
    return tree_copy


def test_the_per_call_table_judges_each_goal_as_the_record_does(doc, written_tree):
    text = (written_tree / doc.DOCUMENT).read_text("utf-8")
    section = text[text.index("## Per call, as written"):text.index("## Instructions per call")]
    assert ("| `to_upper` | small | 700 | 500 | = floor | 1.40 |  | quenfold/floor <= 1.3 | "
            "**fails** |") in section
    assert ("| `find_nth` | small n=2 | 1,000 | 480 | 3,500 | 2.08 | 0.29 | quenfold/peer <= 0.6 "
            "| holds |") in section
    assert ("| `is_num` | not a number | 380 | raises | 7,900 | n/a | 0.05 | quenfold/peer <= 0.6 "
            "| holds |") in section
    # The calls each row counts, as written.
    assert ("- `find_nth`: quenfold `Glyphwork.find_nth(a0, a1, a2)`, floor "
            "`str.find(b0, b1, b2)`, peer `find_nth(a0, a1, a2)`") in " ".join(section.split())
    readme = " ".join((written_tree / doc.README).read_text("utf-8").split())
    assert "(`to_upper` small: 1.40, limit 1.3)" in readme


def test_the_calls_as_written_do_the_timed_calls_work(doc):
    """Each call the per-call table counts, run as written, gives what the timed shape of the
    same case gives: the same function on the same arguments."""
    cases, calls = sys.modules["cases"], sys.modules["calls"]
    counted = [case for case in cases.CASES if cases.per_call(case)]
    assert {case.function for case in counted} == {
        name for name, spec in cases.SPECS.items() if not spec.single}
    for case in counted:
        shapes = calls.shapes(case)
        timed = {"quenfold": (shapes.quenfold, shapes.args), "peer": shapes.peer}
        if shapes.floor is not None:
            timed["floor"] = shapes.floor
        written = calls.written(case)
        assert set(written) == set(timed) - ({"peer"} if shapes.peer_is_floor else set())
        for shape, (statement, namespace, arguments) in written.items():
            function, args = timed[shape]
            got, expected = eval(statement, {**namespace, **arguments}), function(*args)
            if isinstance(expected, re.Match):  # a match equals none but itself
                got, expected = (got.span(), got.re), (expected.span(), expected.re)
            assert calls._same(got, expected), (case.function, case.label, shape)


@pytest.fixture
def dirty_tree(doc, tree_copy):
    """The tree copy, its record given the dirty data's figures of two rows (dirty.py's form)
    and their checks, and both texts written from it."""
    dirty = sys.modules["dirty"]
    figures = {"values": 100_000, "calls": 2, "rows": [
        {"function": "is_num_each", "column": "arrow", "clean": 60.0, "missing": 77.0,
         "refused": 71.0},
        {"function": "transmute_int_each", "column": "list", "clean": 300.0, "missing": 280.0,
         "refused": 294.0}]}
    path = tree_copy / doc.RECORD
    record = json.loads(path.read_text("utf-8"))
    record["dirty"] = figures
    record["goals"] += [check.as_dict() for check in dirty.judge(figures)]
    record["goal_texts"].update(dirty.GOALS)
    path.write_text(json.dumps(record), "utf-8")
    doc.write_all(tree_copy)
    return tree_copy


def test_the_dirty_data_table_judges_each_figure_against_its_clean_column(doc, dirty_tree):
    text = (dirty_tree / doc.DOCUMENT).read_text("utf-8")
    section = text[text.index("## Dirty data"):text.index("## What each engine accepts")]
    # 77 over 60 fails (<= 1.2), 71 over 60 holds.
    assert ("| `is_num_each` | pyarrow string array | 60.0 | 77.0 | 71.0 | 1.28 | 1.18 | "
            "**fails** (10% None) |") in section
    assert ("| `transmute_int_each` | list, typed=False | 300.0 | 280.0 | 294.0 | 0.93 | 0.98 | "
            "holds |") in section
    readme = " ".join((dirty_tree / doc.README).read_text("utf-8").split())
    assert "(`is_num_each` pyarrow string array, 10% None: 1.28, limit 1.2)" in readme
    path = dirty_tree / doc.RECORD
    record = json.loads(path.read_text("utf-8"))
    record["dirty"]["rows"][1]["refused"] += 1
    path.write_text(json.dumps(record), "utf-8")
    assert [p.relative_to(dirty_tree).as_posix() for p in doc.stale(dirty_tree)] == [
        doc.DOCUMENT]


def test_a_record_with_every_table_reads_back_as_it_was_made(doc):
    records = doc.records
    made = records.make({"date": "2027-01-04T18:00:00"}, [{"function": "to_upper"}], [],
                        {"dirty": "text"}, typed={"values": 3, "rows": [{"a": 1}, {"b": 2}]},
                        dirty={"values": 5, "calls": 2, "rows": [{"c": 3}]})
    assert json.loads(records.dumps(made)) == made
