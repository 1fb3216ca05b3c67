"""The suite's own arrangements for parallel runs (tests/conftest.py)."""

import subprocess
import sys
import textwrap

import pytest

import conftest

TRY_LOCK = textwrap.dedent("""
    import fcntl, sys
    with open(sys.argv[1], "a") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print("held")
        else:
            print("free")
""")


def lock_state():
    """Whether another process could take the big-memory lock now."""
    done = subprocess.run([sys.executable, "-P", "-c", TRY_LOCK, conftest._bigmem_lock_path()],
                          capture_output=True, text=True, check=True, timeout=60)
    return done.stdout.strip()


@pytest.mark.bigmem
def test_a_bigmem_test_holds_the_lock_of_every_process(request):
    # Another process (another worker, or the other run) would wait here.
    assert lock_state() == "held"
    if request.config.pluginmanager.hasplugin("xdist"):
        assert request.node.get_closest_marker("xdist_group").args == ("bigmem",)

