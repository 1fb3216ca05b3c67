"""Shared test helpers and the suite's marks.  The suite tests the installed
package, never the tree."""

import fcntl
import gc
import os
import pathlib
import re
import sys
import tempfile

import pytest

import quenfold

_TREE = pathlib.Path(__file__).resolve().parent.parent
if pathlib.Path(quenfold.__file__).resolve().is_relative_to(_TREE / "src"):
    raise RuntimeError("the tests must import the installed quenfold, not the source tree")

# The marks live here rather than in pyproject.toml, so that they hold wherever
# the tests run: from an sdist or a copy of the folder too.
MARKS = {
    "slow": "tests that need minutes or several GiB (left out of the distribution checks)",
    "bigmem": "tests that need several GiB of memory: they run one at a time, across every "
              "pytest process of the machine's user (QUENFOLD_BIGMEM_LOCK names the lock file)",
    "cluster": "tests that start a cluster of worker processes: they share one pytest worker, "
               "so a run starts one cluster at a time",
}

# A test id that holds an object's address differs between processes, and
# pytest-xdist refuses a run whose workers collect different ids.
_ADDRESS = re.compile(r" at 0x[0-9a-f]+")


def pytest_configure(config):
    for name, text in MARKS.items():
        config.addinivalue_line("markers", f"{name}: {text}")


def pytest_collection_modifyitems(config, items):
    unstable = [item.nodeid for item in items if _ADDRESS.search(item.nodeid)]
    if unstable:
        raise pytest.UsageError(
            "these test ids hold an object's address, which differs between processes "
            "(give the parameter a __repr__ or an id):\n  " + "\n  ".join(unstable))
    # Under pytest-xdist's loadgroup distribution the memory-heavy tests go to
    # one worker, so the others never wait for their lock; so do the tests
    # that start a cluster, which then share one.
    if config.pluginmanager.hasplugin("xdist"):
        for item in items:
            for name in ("bigmem", "cluster"):
                if item.get_closest_marker(name):
                    item.add_marker(pytest.mark.xdist_group(name))


def _bigmem_lock_path():
    # The file stays after the run, on purpose.  flock locks an open file, not
    # a name: were a process to delete the file on leaving, one still waiting
    # on the old file and one opening the name anew could each hold "the" lock,
    # and two bigmem tests would run at once.  It is one empty file per user, in
    # the place the README names, and the temporary folder's clean-up takes it.
    return os.environ.get("QUENFOLD_BIGMEM_LOCK") or os.path.join(
        tempfile.gettempdir(), f"quenfold-bigmem-{os.getuid()}.lock")


@pytest.fixture(autouse=True)
def _bigmem_one_at_a_time(request):
    """Holds an exclusive lock on one file while a `bigmem` test runs, so that
    parallel runs (the workers of one run, and the release and sanitizer runs
    side by side) never hold two such tests' memory at once."""
    if request.node.get_closest_marker("bigmem") is None:
        yield
        return
    with open(_bigmem_lock_path(), "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            gc.collect()
            fcntl.flock(lock, fcntl.LOCK_UN)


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
