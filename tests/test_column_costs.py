"""What a column's values cost, in instructions under callgrind (which do not move with
the machine's load): a missing value (None in a list, a null of an Arrow column) and a
refused one (strict=False) cost no more than a number, on each kind of column and result,
so a change that sends them, or numbers, down a slow path fails here.  Every case is
counted in one run of valgrind: a small helper built here marks each case's calls
(callgrind's client requests), and each dump holds one case's instructions."""

import os
import pathlib
import shutil
import subprocess
import sys

import pytest

pytestmark = pytest.mark.slow

HELPER = r"""
#include <valgrind/callgrind.h>
extern "C" void quenfold_test_start(void) { CALLGRIND_START_INSTRUMENTATION; }
extern "C" void quenfold_test_zero(void) { CALLGRIND_ZERO_STATS; }
extern "C" void quenfold_test_dump(const char* name) { CALLGRIND_DUMP_STATS_AT(name); }
"""

VALUES, CALLS = 10_000, 4
# The goal: a column with 10% of its values missing or refused costs at most this times
# the instructions of the clean column, per value.
DIRTY_OVER_CLEAN = 1.2

CHILD = """
import ctypes, gc, sys
import pyarrow as pa
from quenfold import Glyphwork, Transmute

helper = ctypes.CDLL(sys.argv[1])
VALUES, CALLS = {values}, {calls}
FORMS = {{"transmute_double_each": Transmute.transmute_double_each,
         "transmute_int_each": Transmute.transmute_int_each,
         "is_num_each": Glyphwork.is_num_each}}
gc.disable()
helper.quenfold_test_start()
for name, form in FORMS.items():
    for kind in ("arrow", "list typed", "list"):
        for case, dirty in (("clean", None), ("missing", None), ("refused", "n/a")):
            texts = [str(i * 7 % 1000) + ("" if name == "transmute_int_each" else ".5")
                     for i in range(VALUES)]
            if case != "clean":
                texts = [dirty if i % 10 == 3 else t for i, t in enumerate(texts)]
            column = pa.array(texts, type=pa.string()) if kind == "arrow" else texts
            keywords = {{"strict": False, "typed": True}} if kind == "list typed" else {{"strict": False}}
            form(column, **keywords)
            helper.quenfold_test_zero()
            for _ in range(CALLS):
                form(column, **keywords)
            helper.quenfold_test_dump(f"{{name}}|{{kind}}|{{case}}".encode())
"""


def under_sanitizers():
    return "asan" in os.environ.get("LD_PRELOAD", "")


@pytest.fixture(scope="module")
def costs(tmp_path_factory):
    """{(form, kind, case): instructions per value}."""
    if under_sanitizers():
        pytest.skip("valgrind cannot run a process with the sanitizers' runtime preloaded")
    compiler = shutil.which("g++") or shutil.which("c++")
    if shutil.which("valgrind") is None or compiler is None or \
            not pathlib.Path("/usr/include/valgrind/callgrind.h").exists():
        pytest.skip("no valgrind with callgrind.h and g++ (Debian: apt-get install valgrind g++)")
    work = tmp_path_factory.mktemp("costs")
    (work / "helper.cpp").write_text(HELPER)
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", str(work / "helper.so"),
                    str(work / "helper.cpp")], check=True)
    (work / "child.py").write_text(CHILD.format(values=VALUES, calls=CALLS))
    out = work / "callgrind.out"
    done = subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--instr-atstart=no",
         sys.executable, "-P", str(work / "child.py"), str(work / "helper.so")],
        capture_output=True, text=True,
        # numpy's BLAS threads (pyarrow imports numpy) spin while they wait, and
        # callgrind counts every thread's instructions.
        env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
    assert done.returncode == 0, done.stderr[-3000:]
    found = {}
    for dump in work.glob("callgrind.out.*"):
        text = dump.read_text()
        name = next(line.split("Client Request: ", 1)[1] for line in text.splitlines()
                    if line.startswith("desc: Trigger: Client Request: "))
        total = next(int(line.split()[1]) for line in text.splitlines()
                     if line.startswith("summary:"))
        found[tuple(name.split("|"))] = total / (VALUES * CALLS)
    return found


FORMS = ["transmute_double_each", "transmute_int_each", "is_num_each"]
KINDS = ["arrow", "list typed", "list"]


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("kind", KINDS)
@pytest.mark.parametrize("case", ["missing", "refused"])
def test_a_missing_or_refused_value_costs_no_more_than_a_number(costs, form, kind, case):
    clean, dirty = costs[form, kind, "clean"], costs[form, kind, case]
    print(f"{form} {kind}: clean {clean:.1f}, 10% {case} {dirty:.1f} instructions per value")
    assert dirty <= DIRTY_OVER_CLEAN * clean
