"""The suite's own arrangements for parallel runs and for memory
(tests/conftest.py, tests/bigmem.py)."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import textwrap
import time
from xml.etree import ElementTree

import pytest

import bigmem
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


def lock_states():
    """Whether another process could take each of the big-memory lock files now."""
    return [subprocess.run([sys.executable, "-P", "-c", TRY_LOCK, path], capture_output=True,
                           text=True, check=True, timeout=60).stdout.strip()
            for path in conftest._bigmem_lock_paths()]


@pytest.mark.bigmem
def test_a_bigmem_test_holds_both_lock_files_of_every_process(request):
    # Another process (another worker, or another run) would wait here, for
    # either half.
    assert lock_states() == ["held", "held"]
    # With the other tests, the bigmem ones share a worker; alone, they spread.
    group = request.node.get_closest_marker("xdist_group")
    if request.config.getoption("bigmem") == "only":
        assert group is None
    elif request.config.pluginmanager.hasplugin("xdist"):
        assert group.args == ("bigmem",)


@pytest.mark.bigmem(half=True)
def test_a_half_bigmem_test_holds_one_lock_file():
    # Its own; the other may be free, or another half test's.
    assert "held" in lock_states()


def process_tree():
    """{pid: (parent pid, the basename of its executable)} of the processes we may read."""
    tree = {}
    for name in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{name}/stat") as stat:
                # The name field may hold spaces and parentheses: split after its end.
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            tree[int(name)] = (parent, os.path.basename(os.readlink(f"/proc/{name}/exe")))
        except (OSError, IndexError, ValueError):
            continue  # gone meanwhile, or not ours to read
    return tree


def ancestry(pid, tree):
    """pid, its parent, and so on up the tree."""
    chain = []
    while pid in tree and pid not in chain:
        chain.append(pid)
        pid = tree[pid][0]
    return chain


def pythons_beside(root, me):
    """The processes under `root` that run a Python interpreter and are neither `me`,
    nor one of its ancestors (a pytest-xdist controller), nor one it started."""
    tree = process_tree()
    mine = set(ancestry(me, tree))
    return sorted(pid for pid, (_, exe) in tree.items()
                  if exe.startswith("python") and pid not in mine
                  and root in ancestry(pid, tree) and me not in ancestry(pid, tree))


# What scripts/test.sh sets in the environment of the bigmem tests' pytest runs.
ALONE_PHASE = b"QUENFOLD_TEST_PHASE=bigmem"


def environment_of(pid):
    """The variables a process started with, as NAME=VALUE bytes."""
    try:
        return pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
    except OSError:
        return []


@pytest.mark.bigmem(half=True)
def test_under_the_test_command_a_bigmem_test_runs_alone():
    # scripts/test.sh names itself: its bigmem tests run after every other
    # pytest process of it (each worker of each run) and every build has ended,
    # so each interpreter beside this one runs bigmem tests too.
    command = os.environ.get("QUENFOLD_TEST_COMMAND_PID")
    if not command:
        pytest.skip("not run by scripts/test.sh")
    beside = [pid for pid in pythons_beside(int(command), os.getpid())
              if ALONE_PHASE not in environment_of(pid)]
    assert beside == [], [pathlib.Path(f"/proc/{pid}/cmdline").read_bytes() for pid in beside]


SLEEP = [sys.executable, "-c", "import time; time.sleep(60)"]


def test_the_alone_check_sees_the_interpreters_beside_a_process_and_not_its_own_line():
    # root (a shell) -> parent (Python) -> child (Python); root -> sibling (Python).
    parent_code = ("import subprocess, sys, time; "
                   f"subprocess.Popen({SLEEP!r}); time.sleep(60)")
    root = subprocess.Popen(["sh", "-c", '"$0" -c "$1" & "$0" -c "import time; time.sleep(60)" & wait',
                             sys.executable, parent_code])
    under = []
    try:
        for _ in range(500):
            tree = process_tree()
            under = [pid for pid in tree if root.pid in ancestry(pid, tree) and pid != root.pid
                     and tree[pid][1].startswith("python")]
            if len(under) == 3:
                break
            time.sleep(0.02)
        else:
            pytest.fail(f"the three interpreters did not start: {under}")
        children = [pid for pid in under if tree[pid][0] == root.pid]
        parent = next(pid for pid in children if any(tree[c][0] == pid for c in under))
        sibling = next(pid for pid in children if pid != parent)
        child = next(pid for pid in under if tree[pid][0] == parent)
        assert pythons_beside(root.pid, child) == [sibling]
        assert pythons_beside(root.pid, parent) == [sibling]
        assert pythons_beside(root.pid, sibling) == sorted([parent, child])
        # This process started the root: every interpreter there is its own.
        assert pythons_beside(root.pid, os.getpid()) == []
    finally:
        for pid in under:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        root.kill()
        root.wait()


# --- the memory the bigmem tests need -----------------------------------------------

GIB = 2**30
MEMINFO = "MemTotal:       {total} kB\nMemFree:         1000 kB\n{available}Buffers: 10 kB\n"


def fake_machine(tmp_path, available_kib=None, total_kib=24 * 2**20, own="0::/\n",
                 limits=None):
    """Paths of a meminfo, a cgroup mount and a /proc/self/cgroup as a machine gives
    them; `limits` is {path under the mount: its text}."""
    meminfo = tmp_path / "meminfo"
    meminfo.write_text(MEMINFO.format(
        total=total_kib,
        available="" if available_kib is None else f"MemAvailable: {available_kib} kB\n"))
    mount = tmp_path / "cgroup"
    for path, text in (limits or {}).items():
        (mount / path).parent.mkdir(parents=True, exist_ok=True)
        (mount / path).write_text(text)
    mount.mkdir(exist_ok=True)
    own_file = tmp_path / "self-cgroup"
    if own is not None:
        own_file.write_text(own)
    return str(meminfo), str(mount), str(own_file)


KIB = 2**20  # KiB in a GiB
V1 = "4:memory:/jobs/build\n3:cpu,cpuacct:/jobs\n0::/\n"
# (MemAvailable in GiB or None, /proc/self/cgroup, limit files) -> (GiB, the source's words)
READINGS = {
    "MemAvailable": (12, "0::/\n", {}, 12, "MemAvailable"),
    "MemTotal without MemAvailable": (None, "0::/\n", {}, 24, "MemTotal"),
    "namespace root's memory.max": (12, "0::/\n", {"memory.max": f"{6 * GIB}\n"}, 6,
                                    "cgroup/memory.max"),
    "memory.max of 'max' is no limit": (12, "0::/\n", {"memory.max": "max\n"}, 12, "MemAvailable"),
    "a limit above the available memory": (12, "0::/\n", {"memory.max": f"{20 * GIB}\n"}, 12,
                                           "MemAvailable"),
    "own cgroup's limit": (12, "0::/a/b\n", {"a/b/memory.max": f"{8 * GIB}\n",
                                             "a/memory.max": "max\n"}, 8, "cgroup/a/b/memory.max"),
    "an ancestor's limit, lower": (12, "0::/a/b\n", {"a/b/memory.max": f"{8 * GIB}\n",
                                                      "a/memory.max": f"{7 * GIB}\n"}, 7,
                                   "cgroup/a/memory.max"),
    "cgroup v1 limit": (12, V1, {"memory/jobs/build/memory.limit_in_bytes": f"{5 * GIB}\n",
                                 "memory/memory.limit_in_bytes": "9223372036854771712\n"}, 5,
                        "cgroup/memory/jobs/build/memory.limit_in_bytes"),
    "no /proc/self/cgroup": (12, None, {"memory.max": f"{3 * GIB}\n"}, 3, "cgroup/memory.max"),
}


@pytest.mark.parametrize("available, own, limits, gib, source", READINGS.values(),
                         ids=READINGS.keys())
def test_the_memory_for_tests_is_the_least_of_meminfo_and_the_cgroup_limits(
        available, own, limits, gib, source, tmp_path):
    meminfo, mount, own_file = fake_machine(
        tmp_path, None if available is None else available * KIB, own=own, limits=limits)
    size, said = bigmem.memory_for_tests(meminfo, mount, own_file)
    assert size == gib * GIB
    assert source in said and said.count(str(tmp_path)) == 1


@pytest.mark.parametrize("size, short", [(bigmem.NEEDED, False), (bigmem.NEEDED + 1, False),
                                         (bigmem.NEEDED - 1, True), (GIB, True)])
def test_the_bigmem_tests_are_short_of_memory_below_the_figure(size, short):
    reason = bigmem.shortfall((size, "the place read"))
    assert (reason is not None) == short
    if short:
        # The figure needed and the one found, never rounded up to the figure.
        assert f"need {bigmem.NEEDED_GIB} GiB" in reason and "(the place read)" in reason
        found = float(reason.split(" has ")[1].split(" GiB")[0])
        assert found < bigmem.NEEDED_GIB and found <= size / GIB


def test_the_reading_goes_through_its_variable_unchanged(tmp_path):
    meminfo, mount, own_file = fake_machine(tmp_path, available_kib=7 * KIB + 3)
    reading = bigmem.memory_for_tests(meminfo, mount, own_file)
    line = f"{reading[0]} {reading[1]}"
    assert bigmem.parse_reading(line + "\n") == reading


MINI_SUITE = '''
import pytest

@pytest.mark.bigmem
def test_heavy():
    pass

def test_light():
    pass
'''


@pytest.fixture
def mini_suite(tmp_path):
    """run(options, reading, **variables) runs a suite of one bigmem test and one other
    under this suite's conftest.py (test_mini.py, which a test may write anew):
    {test name: outcome}, the skip reasons, the exit code, the output."""
    here = pathlib.Path(__file__).parent
    suite = tmp_path / "suite"
    suite.mkdir()
    for name in ("conftest.py", "bigmem.py"):
        shutil.copy(here / name, suite)
    (suite / "test_mini.py").write_text(MINI_SUITE)

    def run(options, reading=f"{64 * GIB} plenty", **variables):
        env = {**os.environ, "QUENFOLD_BIGMEM_LOCK": str(tmp_path / "lock"),
               "QUENFOLD_MEMORY_READING": reading, **variables}
        report = tmp_path / "report.xml"
        done = subprocess.run([sys.executable, "-P", "-m", "pytest", "-p", "no:cacheprovider",
                               "--strict-markers", f"--junitxml={report}", *options, str(suite)],
                              capture_output=True, text=True, env=env, cwd=tmp_path, timeout=120)
        outcomes, reasons = {}, []
        for case in ElementTree.parse(report).iter("testcase") if report.exists() else ():
            skipped = case.find("skipped")
            outcomes[case.get("name")] = "skipped" if skipped is not None else \
                "failed" if len(case) else "passed"
            if skipped is not None:
                reasons.append(skipped.get("message"))
        return outcomes, reasons, done.returncode, done.stdout + done.stderr

    return run


SELECTIONS = {"include": {"test_heavy": "passed", "test_light": "passed"},
              "exclude": {"test_light": "passed"},
              "only": {"test_heavy": "passed"}}


@pytest.mark.parametrize("workers", [[], ["-n", "2", "--dist", "loadgroup"]],
                         ids=["one process", "two workers"])
@pytest.mark.parametrize("choice", SELECTIONS)
def test_the_bigmem_option_chooses_which_tests_run(choice, workers, mini_suite):
    outcomes, _, rc, out = mini_suite([f"--bigmem={choice}", *workers])
    assert (rc, outcomes) == (0, SELECTIONS[choice]), out
    if choice != "include" and not workers:  # pytest-xdist's controller counts none
        assert "1 deselected" in out


def test_a_bigmem_test_is_skipped_naming_the_figure_where_memory_is_short(mini_suite):
    reading = f"{4 * GIB} MemAvailable of /proc/meminfo"
    outcomes, reasons, rc, out = mini_suite(["--bigmem=include"], reading)
    assert (rc, outcomes) == (0, {"test_heavy": "skipped", "test_light": "passed"}), out
    assert reasons == [bigmem.shortfall(bigmem.parse_reading(reading))]
    assert f"need {bigmem.NEEDED_GIB} GiB" in reasons[0] and "has 4.0 GiB" in reasons[0]


SHARED_SUITE = '''
import os, pathlib, time
import pytest

LOG = pathlib.Path(os.environ["SHARED_LOG"])

def spell(name, wait_for=None):
    LOG.joinpath(name + ".start").write_text(repr(time.monotonic()))
    deadline = time.monotonic() + 5
    while wait_for and not LOG.joinpath(wait_for + ".start").exists() and time.monotonic() < deadline:
        time.sleep(0.02)
    time.sleep(0.3)
    LOG.joinpath(name + ".end").write_text(repr(time.monotonic()))

@pytest.mark.bigmem(half=True)
def test_half_a():
    spell("a", "b")

@pytest.mark.bigmem(half=True)
def test_half_b():
    spell("b", "a")

@pytest.mark.bigmem
def test_whole():
    spell("whole")
'''


def test_two_half_bigmem_tests_run_at_once_and_a_whole_one_alone(mini_suite, tmp_path):
    suite = tmp_path / "suite"
    (suite / "test_mini.py").write_text(SHARED_SUITE)
    log = tmp_path / "log"
    log.mkdir()
    # Plain load distribution, so that the three go to three workers at once.
    outcomes, _, rc, out = mini_suite(["-n", "3", "--dist", "load"], SHARED_LOG=str(log))
    assert (rc, set(outcomes.values())) == (0, {"passed"}), out
    span = {name: (float((log / f"{name}.start").read_text()), float((log / f"{name}.end").read_text()))
            for name in ("a", "b", "whole")}
    overlap = lambda x, y: x[0] < y[1] and y[0] < x[1]  # noqa: E731
    assert overlap(span["a"], span["b"])
    assert not overlap(span["whole"], span["a"]) and not overlap(span["whole"], span["b"])
