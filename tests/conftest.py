"""Shared test helpers.  The suite tests the installed package, never the tree."""

import gc
import pathlib
import sys

import pytest

import quenfold

_TREE = pathlib.Path(__file__).resolve().parent.parent
if pathlib.Path(quenfold.__file__).resolve().is_relative_to(_TREE / "src"):
    raise RuntimeError("the tests must import the installed quenfold, not the source tree")


def _outcome(call):
    try:
        call()
    except Exception as exc:  # the error paths are measured as well
        return type(exc)
    return None


def check_no_leak(call, *, repeat=20_000, watch=(), tolerance=64):
    """Runs `call` (success or error path) `repeat` times and fails when the
    interpreter's allocated blocks or the reference counts of `watch` grow."""
    expected = _outcome(call)
    for _ in range(200):
        _outcome(call)
    gc.collect()
    blocks = sys.getallocatedblocks()
    refs = [sys.getrefcount(obj) for obj in watch]
    for _ in range(repeat):
        if _outcome(call) is not expected:
            pytest.fail(f"{call!r} changed outcome between calls")
    gc.collect()
    grown = sys.getallocatedblocks() - blocks
    assert grown < tolerance, f"{grown} blocks more after {repeat} calls"
    assert [sys.getrefcount(obj) for obj in watch] == refs, "an argument's reference count grew"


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
