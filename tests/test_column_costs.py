"""What a column's values cost, in instructions under callgrind (which do not move with
the machine's load): a missing value (None in a list, a null of an Arrow column) and a
refused one (strict=False) cost no more than a number, on each kind of column and result,
so a change that sends them, or numbers, down a slow path fails here.  The cases and their
counting (one run of valgrind, each case's warm calls in a dump of their own) are
column_costs.py's, which the bench's table of dirty data shows too."""

import os

import pytest

import column_costs
from column_costs import FORMS, KINDS

pytestmark = pytest.mark.slow

VALUES, CALLS = 10_000, 4
# The goal: a column with 10% of its values missing or refused costs at most this times
# the instructions of the clean column, per value.
DIRTY_OVER_CLEAN = 1.2


def under_sanitizers():
    return "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.fixture(scope="module")
def costs(tmp_path_factory):
    """{(form, kind, case): instructions per value}."""
    if under_sanitizers():
        pytest.skip("valgrind cannot run a process with the sanitizers' runtime preloaded")
    if why := column_costs.unavailable():
        pytest.skip(why)
    return column_costs.count(tmp_path_factory.mktemp("costs"), VALUES, CALLS)


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("case", list(column_costs.DIRTY))
def test_a_missing_or_refused_value_costs_no_more_than_a_number(costs, form, kind, case):
    clean, dirty = costs[form, kind, "clean"], costs[form, kind, case]
    print(f"{form} {kind}: clean {clean:.1f}, 10% {case} {dirty:.1f} instructions per value")
    assert dirty <= DIRTY_OVER_CLEAN * clean
