"""What a column form costs per value on a clean column and on dirty ones, in instructions
under callgrind: the cases, and their counting, that tests/test_column_costs.py judges and
the bench's table of dirty data (bench/dirty.py) shows.

Each column form (FORMS) is given each kind of column and result (KINDS: an Arrow string
array, a list to a typed column, a list to a list) holding a clean column of numbers, the
same with every tenth value missing (None; an Arrow null) and with every tenth refused
('n/a'), always with strict=False.  A child under valgrind calls each case once (the first
call's one-time costs), zeroes the counts, calls it `calls` times and dumps the counts under
the case's name, through a small helper built here (callgrind's client requests), so one run
of valgrind counts many cases and each dump holds one case's warm calls.

    python -P tests/column_costs.py HELPER VALUES CALLS FORM,... KIND,...   (the child)
"""

import os
import pathlib
import shutil
import subprocess
import sys

HELPER = r"""
#include <valgrind/callgrind.h>
extern "C" void quenfold_test_start(void) { CALLGRIND_START_INSTRUMENTATION; }
extern "C" void quenfold_test_zero(void) { CALLGRIND_ZERO_STATS; }
extern "C" void quenfold_test_dump(const char* name) { CALLGRIND_DUMP_STATS_AT(name); }
"""
HEADER = pathlib.Path("/usr/include/valgrind/callgrind.h")

FORMS = ("transmute_double_each", "transmute_int_each", "is_num_each")
KINDS = ("arrow", "list typed", "list")
# The dirty cases: what every tenth value is.
DIRTY = {"missing": None, "refused": "n/a"}
CASES = ("clean", *DIRTY)
# How each kind is called, and what the bench's table calls it.
KIND_TEXTS = {"arrow": "pyarrow string array", "list typed": "list, typed=True",
              "list": "list, typed=False"}
CASE_TEXTS = {"clean": "clean", "missing": "10% None", "refused": "10% 'n/a'"}


def texts_of(form, case, values):
    """The column's texts: numbers (decimals, integers for transmute_int_each), every tenth
    replaced in a dirty case."""
    suffix = "" if form == "transmute_int_each" else ".5"
    texts = [str(i * 7 % 1000) + suffix for i in range(values)]
    if case != "clean":
        texts = [DIRTY[case] if i % 10 == 3 else t for i, t in enumerate(texts)]
    return texts


def column_of(kind, texts):
    if kind == "arrow":
        import pyarrow as pa
        return pa.array(texts, type=pa.string())
    return texts


def keywords_of(kind):
    return {"strict": False, "typed": True} if kind == "list typed" else {"strict": False}


def form_of(form):
    from quenfold import Glyphwork, Transmute
    return getattr(Glyphwork if form == "is_num_each" else Transmute, form)


def unavailable():
    """Why the counting cannot run here ('' when it can)."""
    if shutil.which("valgrind") is None or compiler() is None or not HEADER.exists():
        return "no valgrind with callgrind.h and g++ (Debian: apt-get install valgrind g++)"
    return ""


def compiler():
    return shutil.which("g++") or shutil.which("c++")


def count(work, values, calls, forms=FORMS, kinds=KINDS):
    """{(form, kind, case): instructions per value of a warm call}, counted in one run of
    valgrind whose files go into the folder `work`."""
    work = pathlib.Path(work)
    (work / "helper.cpp").write_text(HELPER)
    subprocess.run([compiler(), "-shared", "-fPIC", "-O1", "-o", str(work / "helper.so"),
                    str(work / "helper.cpp")], check=True)
    out = work / "callgrind.out"
    done = subprocess.run(
        ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--instr-atstart=no",
         sys.executable, "-P", __file__, str(work / "helper.so"), str(values), str(calls),
         ",".join(forms), ",".join(kinds)],
        capture_output=True, text=True,
        # numpy's BLAS threads (pyarrow imports numpy) spin while they wait, and
        # callgrind counts every thread's instructions.
        env={**os.environ, "OPENBLAS_NUM_THREADS": "1"})
    if done.returncode:
        raise RuntimeError(f"the counting child failed:\n{done.stderr[-3000:]}")
    found = {}
    for dump in work.glob("callgrind.out.*"):
        lines = dump.read_text().splitlines()
        name = next(line.split("Client Request: ", 1)[1] for line in lines
                    if line.startswith("desc: Trigger: Client Request: "))
        total = next(int(line.split()[1]) for line in lines if line.startswith("summary:"))
        found[tuple(name.split("|"))] = total / (values * calls)
    return found


def child(helper_path, values, calls, forms, kinds):
    import ctypes
    import gc

    helper = ctypes.CDLL(helper_path)
    values, calls = int(values), int(calls)
    # Every module is imported before the instrumentation starts: with the imports under it,
    # the first case counted came out a hundred times too high.
    forms = {name: form_of(name) for name in forms.split(",")}
    column_of("arrow", [])
    gc.disable()
    helper.quenfold_test_start()
    for name, form in forms.items():
        for kind in kinds.split(","):
            keywords = keywords_of(kind)
            for case in CASES:
                column = column_of(kind, texts_of(name, case, values))
                form(column, **keywords)
                helper.quenfold_test_zero()
                for _ in range(calls):
                    form(column, **keywords)
                helper.quenfold_test_dump(f"{name}|{kind}|{case}".encode())


if __name__ == "__main__":
    child(*sys.argv[1:])
