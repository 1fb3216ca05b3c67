"""Shared test helpers and the suite's marks.  The suite tests the installed
package, never the tree."""

import contextlib
import fcntl
import functools
import gc
import os
import pathlib
import re
import sys
import tempfile
import time

import pytest

import bigmem
import quenfold

_TREE = pathlib.Path(__file__).resolve().parent.parent
if pathlib.Path(quenfold.__file__).resolve().is_relative_to(_TREE / "src"):
    raise RuntimeError("the tests must import the installed quenfold, not the source tree")

# The marks live here rather than in pyproject.toml, so that they hold wherever
# the tests run: from an sdist or a copy of the folder too.
MARKS = {
    "slow": "tests that need minutes or several GiB (left out of the distribution checks)",
    "bigmem": f"tests that need up to {bigmem.NEEDED_GIB} GiB of memory, or up to half of it "
              "where marked bigmem(half=True): across every pytest process of the machine's "
              "user, one runs at a time, or two halves (QUENFOLD_BIGMEM_LOCK names the lock "
              "file); they are skipped where the machine gives less (--bigmem=exclude leaves "
              "them out, --bigmem=only runs them alone)",
    "cluster": "tests that start a cluster of worker processes: they share one pytest worker, "
               "so a run starts one cluster at a time",
}

# A test id that holds an object's address differs between processes, and
# pytest-xdist refuses a run whose workers collect different ids.
_ADDRESS = re.compile(r" at 0x[0-9a-f]+")


def pytest_addoption(parser):
    parser.addoption(
        "--bigmem", choices=("include", "exclude", "only"), default="include",
        help="include: the bigmem tests run with the others (the default); exclude: they are "
             "left out; only: they alone run (scripts/test.sh runs them so, after the rest)")


def pytest_configure(config):
    for name, text in MARKS.items():
        config.addinivalue_line("markers", f"{name}: {text}")


def pytest_collection_modifyitems(config, items):
    unstable = [item.nodeid for item in items if _ADDRESS.search(item.nodeid)]
    if unstable:
        raise pytest.UsageError(
            "these test ids hold an object's address, which differs between processes "
            "(give the parameter a __repr__ or an id):\n  " + "\n  ".join(unstable))
    choice = config.getoption("bigmem")
    if choice != "include":
        keep, leave = [], []
        for item in items:
            is_bigmem = item.get_closest_marker("bigmem") is not None
            (keep if is_bigmem == (choice == "only") else leave).append(item)
        if leave:
            config.hook.pytest_deselected(items=leave)
            items[:] = keep
    # Under pytest-xdist's loadgroup distribution the memory-heavy tests go to
    # one worker, so the others never wait for their lock; so do the tests
    # that start a cluster, which then share one.  Where the bigmem tests run
    # alone, their workers wait for the lock files and nothing else.
    if config.pluginmanager.hasplugin("xdist"):
        grouped = ("cluster",) if choice == "only" else ("bigmem", "cluster")
        for item in items:
            for name in grouped:
                if item.get_closest_marker(name):
                    item.add_marker(pytest.mark.xdist_group(name))


def _bigmem_lock_paths():
    """The two halves of the memory the bigmem tests need, as lock files: a
    test marked bigmem(half=True) holds either, any other both.

    The files stay after the run, on purpose.  flock locks an open file, not a
    name: were a process to delete a file on leaving, one still waiting on the
    old file and one opening the name anew could each hold "the" lock, and the
    tests would hold more memory at once than the machine has.  They are two
    empty files per user, in the place docs/testing.md names, and the temporary
    folder's clean-up takes them."""
    first = os.environ.get("QUENFOLD_BIGMEM_LOCK") or os.path.join(
        tempfile.gettempdir(), f"quenfold-bigmem-{os.getuid()}.lock")
    return [first, first + ".1"]


def _hold(files, wanted):
    """Waits until it holds `wanted` of the lock `files` (flock), polling: those held.

    A test that wants both takes neither until both are free, so that it never
    keeps a half idle while it waits: two half tests then run side by side as
    long as there are any, and the whole ones in the gaps and after them."""
    while True:
        held = []
        for file in files:
            try:
                fcntl.flock(file, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except BlockingIOError:
                continue
            held.append(file)
            if len(held) == wanted:
                return held
        for file in held:
            fcntl.flock(file, fcntl.LOCK_UN)
        time.sleep(0.05)


@functools.cache
def bigmem_shortfall():
    """Why this process's bigmem tests cannot run, or None: from the reading of
    the machine's memory that scripts/test.sh took at its start
    (QUENFOLD_MEMORY_READING), or, without one, from the machine now."""
    reading = os.environ.get("QUENFOLD_MEMORY_READING")
    return bigmem.shortfall(bigmem.parse_reading(reading) if reading else bigmem.memory_for_tests())


@pytest.fixture(autouse=True)
def _bigmem_within_the_figure(request):
    """Skips a `bigmem` test where the machine has too little memory for it, and
    otherwise holds its share of the lock files while it runs (a half test one,
    any other both), so that parallel runs never hold more than the figure of
    bigmem.py at once."""
    mark = request.node.get_closest_marker("bigmem")
    if mark is None:
        yield
        return
    reason = bigmem_shortfall()
    if reason:
        pytest.skip(reason)
    with contextlib.ExitStack() as stack:
        files = [stack.enter_context(open(path, "a")) for path in _bigmem_lock_paths()]
        held = _hold(files, 1 if mark.kwargs.get("half") else len(files))
        try:
            yield
        finally:
            gc.collect()
            for file in held:
                fcntl.flock(file, fcntl.LOCK_UN)


def _outcome(call):
    try:
        call()
    except Exception as exc:  # the error paths are measured as well
        return type(exc)
    return None


def check_no_leak(call, *, repeat=20_000, watch=(), tolerance=64, rounds=2):
    """Runs `call` (success or error path) `repeat` times and fails when the
    interpreter's allocated blocks or the reference counts of `watch` grow.

    The block count is the whole process's: another thread (pytest-xdist's
    channel to its controller) may allocate while the calls run.  A leak grows
    in every round, so the blocks fail the check only when each of `rounds`
    rounds grew them; the reference counts must hold in every round."""
    expected = _outcome(call)
    for _ in range(200):
        _outcome(call)
    for _ in range(rounds):
        gc.collect()
        blocks = sys.getallocatedblocks()
        refs = [sys.getrefcount(obj) for obj in watch]
        for _ in range(repeat):
            if _outcome(call) is not expected:
                pytest.fail(f"{call!r} changed outcome between calls")
        gc.collect()
        grown = sys.getallocatedblocks() - blocks
        assert [sys.getrefcount(obj) for obj in watch] == refs, "an argument's reference count grew"
        if grown < tolerance:
            return
    pytest.fail(f"{grown} blocks more after {repeat} calls, in each of {rounds} rounds")


@pytest.fixture
def no_leak():
    """The leak probe as a fixture: no_leak(lambda: f(x), watch=(x,))."""
    return check_no_leak


def entries_of(exc, path_prefix="quenfold/"):
    """(name, line) of the traceback entries the modules added, outermost first."""
    out = []
    tb = exc.__traceback__
    while tb is not None:
        code = tb.tb_frame.f_code
        if code.co_filename.startswith(path_prefix):
            out.append((code.co_name, tb.tb_lineno))
        tb = tb.tb_next
    return out


@pytest.fixture
def entries():
    """entries(exc) -> [(qualified name, line), ...] of the module's own entries."""
    return entries_of


def check_failure(call, error_type, message, qualified_name, lines):
    """Calls `call`, which must raise exactly `error_type` with `message` and carry
    the module's entries for `qualified_name` at `lines`, outermost first."""
    with pytest.raises(error_type) as info:
        call()
    assert type(info.value) is error_type
    assert str(info.value) == message
    assert entries_of(info.value) == [(qualified_name, line) for line in lines]
    return info.value


@pytest.fixture
def fails_like():
    """fails_like(call, TypeError, message, 'quenfold.Glyphwork.f', [def, stmt])."""
    return check_failure
