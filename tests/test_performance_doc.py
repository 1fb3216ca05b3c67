"""The performance document and the README's summary of it say what the bench
record they are written from says, and the committed record holds the derived
figures only.  The bench is not shipped in the sdist, so there these tests skip."""

import json
import pathlib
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
