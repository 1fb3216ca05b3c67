"""Allocation failures injected into every main path of every function and
into the initialisation of both modules.

Each run happens in a process of its own (tests/oom_driver.py), so a crash
fails its test instead of ending the test run.  For a call that makes N
allocations, the driver runs it once for each k below N with allocations #k
and later failing, and once with #k alone failing; every run must give the
normal outcome or MemoryError.  After the faults the same call gives its normal
outcome again, and three rounds of faults leave no allocated block and no
reference to an argument behind.  The first calls in a fresh process and the
initialisations run one forked child per failing allocation.
"""

import json
import pathlib
import subprocess
import sys

import pytest

import reference_model as model
from frame_support import GLYPHWORK, TRANSMUTE

# One driver process per test, forking a child per failing allocation where a
# first call or an initialisation is probed: run by the release and sanitizer
# runs, left out of the distribution checks, which test packaging.
pytestmark = pytest.mark.slow

DRIVER = pathlib.Path(__file__).with_name("oom_driver.py")
MODULES = ("quenfold.Glyphwork", "quenfold.Transmute")


def run_driver(*args):
    done = subprocess.run([sys.executable, "-P", str(DRIVER), *args], capture_output=True,
                          text=True, timeout=900)
    assert done.returncode == 0, (f"the driver ended with status {done.returncode}:\n"
                                  f"{done.stderr[-6000:]}")
    report = json.loads(done.stdout.splitlines()[-1])
    if "skip" in report:
        pytest.skip(report["skip"])
    print(f"\nfigures: {json.dumps({k: v for k, v in report.items() if k != 'problems'})}")
    return report


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_every_allocation_of_every_main_path_may_fail(fn):
    report = run_driver("calls", fn.name)
    assert report["problems"] == []
    assert report["cases"] == len(model.main_cases(fn))
    # Every path allocates something (at least its result or its exception),
    # so faults were driven into each, in every round.
    driven = report["rounds"] * report["allocations"]
    assert report["all_from_k"] == report["kth_only"] == driven > 0


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_first_calls_fill_their_lookups_and_caches_whole(fn):
    """The first call of a path in a process also makes the lookups and cache
    entries later calls reuse; failing there must leave nothing half made."""
    report = run_driver("first-calls", fn.name)
    assert report["problems"] == []
    assert report["cases"] == len(fn.cases)
    assert report["all_from_k"] == report["allocations"]  # equals allocates nothing at all


@pytest.mark.parametrize("module", MODULES)
def test_initialisation_survives_every_allocation_failure(module):
    """The first module to initialise also creates the shared function type."""
    report = run_driver("init", module, "fork")
    assert report["problems"] == []
    assert report["allocations"] > 50
    # Single failures while the interpreter fills the new types' dicts are left
    # out only where the interpreter itself cannot survive them (see the driver);
    # the three shared types (the function type, its metatype and the typed column
    # type) are made there, and the rest of the initialisation is driven.
    assert report["kth_only"] + report["kth_only_left_to_interpreter"] == report["allocations"]
    assert report["kth_only_left_to_interpreter"] < report["allocations"] * 3 // 5


@pytest.mark.parametrize("module, first", [(MODULES[0], MODULES[1]), (MODULES[1], MODULES[0])])
def test_initialisation_after_the_other_module(module, first):
    """The second module takes the shared type from the registry: every single
    allocation of its initialisation is made to fail."""
    report = run_driver("init", module, "fork", first)
    assert report["problems"] == []
    assert report["all_from_k"] == report["kth_only"] == report["allocations"] > 50


@pytest.mark.parametrize("module, first", [(MODULES[0], MODULES[1]), (MODULES[1], MODULES[0])])
def test_failed_initialisation_under_another_name_takes_back_its_entry(module, first):
    """Loaded under another name, the library registers the module under its
    qualified name as well, before the steps that may still fail: every single
    allocation failure must take that entry back, so that a later import
    initialises afresh instead of returning a half-built module."""
    report = run_driver("init", module, "fork", first, "x." + module.rpartition(".")[2])
    assert report["problems"] == []
    assert report["all_from_k"] == report["kth_only"] == report["allocations"] > 50
    # The failures covered the steps after the entry was placed, in order: the
    # steps of line 1 (among them the code objects), binding each function at
    # its definition line, then storing __test__ (line 1 again).
    rows = GLYPHWORK if module == "quenfold.Glyphwork" else TRANSMUTE
    assert report["entry_lines"][-len(rows) - 2:] == (
        [[1]] + [[row.definition] for row in rows] + [[1]])


@pytest.mark.parametrize("module", MODULES)
def test_initialisation_fails_again_and_again_then_succeeds(module):
    """Failed initialisations one after another in one process: each failure
    clears the module object, so the next attempt starts afresh."""
    report = run_driver("init", module, "sequential")
    assert report["problems"] == []
    assert report["all_from_k"] == report["allocations"] > 50
