"""What is written about the exported functions outside the module descriptions
agrees with them: the reliability model covers exactly the declared functions,
and every count the documents state is the number the descriptions declare."""

import collections
import pathlib
import re

import pytest

import reference_model as model
from frame_support import ALL_EXPORTED, MODULES

TREE = pathlib.Path(__file__).resolve().parent.parent


def test_the_model_covers_every_declared_function_once():
    modelled = [(fn.module, fn.name) for fn in model.FUNCTIONS]
    declared = [(row.module, row.name) for row in ALL_EXPORTED]
    assert [key for key, n in collections.Counter(modelled).items() if n > 1] == []
    assert set(modelled) == set(declared)


def test_every_model_case_fits_the_declared_parameters():
    # A case with the wrong number of arguments would test only the binding's refusal.
    wrong = [(fn.name, args) for fn in model.FUNCTIONS for args in fn.cases
             if len(args) != len(fn.params)]
    assert wrong == []


def test_every_further_path_is_of_a_modelled_function():
    # A misspelt name would leave its paths out of the leak check.
    assert set(model.FURTHER) - set(model.BY_NAME) == set()


# --- the counts the documents state ------------------------------------------------

_WORDS = ("zero one two three four five six seven eight nine ten eleven twelve thirteen "
          "fourteen fifteen sixteen seventeen eighteen nineteen twenty").split()
_NUMBER = r"(\d+|" + "|".join(_WORDS) + ")"
_STATEMENTS = (
    # "`quenfold.Glyphwork`: 22 functions", "`quenfold.Transmute`, 4 conversions"
    ("module", re.compile(rf"`(quenfold\.\w+)`[:,] {_NUMBER} (?:text )?(?:functions|conversions)",
                          re.IGNORECASE)),
    # "all 26 functions"
    ("all", re.compile(rf"\ball {_NUMBER} (?:exported )?functions\b", re.IGNORECASE)),
    # "two hand-written C++ extension modules", "two modules"
    ("modules", re.compile(rf"\b{_NUMBER} (?:hand-written C\+\+ )?(?:extension )?modules\b",
                           re.IGNORECASE)),
)


def _number(text):
    return int(text) if text.isdigit() else _WORDS.index(text.lower())


def _documents():
    """The documents a user reads, as far as this copy of the tree holds them
    (the sdist carries the README and docs/, not bench/)."""
    paths = [TREE / "README.md", *sorted((TREE / "docs").glob("*.md")),
             TREE / "bench" / "README.md"]
    return [path for path in paths if path.exists()]


def count_statements(text):
    """(what, stated count, true count, the words) of each count statement of `text`."""
    prose = " ".join(text.split())  # a statement may run over a line break
    found = []
    for what, pattern in _STATEMENTS:
        for match in pattern.finditer(prose):
            *subject, stated = match.groups()
            if what == "module":
                true = len(MODULES.get(subject[0], ()))
            elif what == "all":
                true = len(ALL_EXPORTED)
            else:
                true = len(MODULES)
            found.append((what, _number(stated), true, match.group(0)))
    return found


def test_the_readme_states_counts_this_test_reads():
    # The statements of the README's opening lines: if the prose changes so
    # that the patterns miss them, this test is to be brought along.
    kinds = {what for what, *_ in count_statements((TREE / "README.md").read_text("utf-8"))}
    assert kinds == {"module", "all", "modules"}


@pytest.mark.parametrize("path", _documents(), ids=lambda path: path.relative_to(TREE).as_posix())
def test_every_count_a_document_states_is_the_declared_one(path):
    wrong = [f"{words!r}: the modules declare {true}"
             for _, stated, true, words in count_statements(path.read_text("utf-8"))
             if stated != true]
    assert wrong == []
