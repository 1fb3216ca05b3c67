"""The memory that the `bigmem` tests need, and whether this machine has it.

scripts/test.sh runs `python tests/bigmem.py` at its start.  It prints two
lines: this machine's reading (bytes, then where the figure comes from), which
the test command hands to every pytest run in QUENFOLD_MEMORY_READING, and
what that means for the bigmem tests (where the memory falls short, the reason
they are skipped with).  A pytest run without that variable reads the machine
itself, when its first bigmem test is about to run (tests/conftest.py).  The
file imports nothing of quenfold.
"""

import math
import os

# The memory that the bigmem tests hold at most at once: the largest of them
# with its pytest run (the sanitizer run's, measured in docs/testing.md) and a
# margin.  A test marked bigmem(half=True) holds at most half of it, and two
# of those may run at once (tests/conftest.py).  Below it the bigmem tests are
# skipped, with this figure in the reason, rather than killed for lack of
# memory.
NEEDED_GIB = 11
NEEDED = NEEDED_GIB * 2**30


def _meminfo(path):
    """{field: bytes} of a /proc/meminfo."""
    fields = {}
    with open(path) as meminfo:
        for line in meminfo:
            name, _, rest = line.partition(":")
            words = rest.split()
            if words and words[0].isdigit():
                fields[name] = int(words[0]) * (1024 if words[1:] == ["kB"] else 1)
    return fields


def _cgroup_limit_files(cgroup_root, own_cgroups):
    """The memory limit files of this process's cgroups and of every cgroup above them:
    memory.max of the unified hierarchy (cgroup v2) and memory.limit_in_bytes of
    the memory controller's (v1), with the cgroup path that `own_cgroups` (a
    /proc/self/cgroup) gives.  Inside a cgroup namespace that path is "/" and the
    mount's root is the process's own cgroup, so the root's files count too."""
    try:
        with open(own_cgroups) as own:
            lines = own.read().splitlines()
    except OSError:
        lines = []
    places = []  # (hierarchy folder, file name, the process's cgroup path)
    for line in lines:
        _, controllers, path = line.split(":", 2)
        if controllers == "":
            places.append((cgroup_root, "memory.max", path))
        elif "memory" in controllers.split(","):
            places.append((os.path.join(cgroup_root, "memory"), "memory.limit_in_bytes", path))
    if not places:  # no /proc/self/cgroup to read: the mount's root alone
        places.append((cgroup_root, "memory.max", "/"))
    files = []
    for folder, name, path in places:
        parts = [part for part in path.split("/") if part]
        for depth in range(len(parts), -1, -1):
            files.append(os.path.join(folder, *parts[:depth], name))
    return files


def memory_for_tests(meminfo="/proc/meminfo", cgroup_root="/sys/fs/cgroup",
                     own_cgroups="/proc/self/cgroup"):
    """(bytes, where the figure comes from): the memory that a test may take here, the
    least of the kernel's MemAvailable (MemTotal where the kernel gives no
    MemAvailable) and every memory limit set on this process's cgroups."""
    fields = _meminfo(meminfo)
    field = "MemAvailable" if "MemAvailable" in fields else "MemTotal"
    best = (fields[field], f"{field} of {meminfo}")
    for path in _cgroup_limit_files(cgroup_root, own_cgroups):
        try:
            with open(path) as limit_file:
                text = limit_file.read().strip()
        except OSError:
            continue
        if text.isdigit() and int(text) < best[0]:
            best = (int(text), f"the cgroup limit {path}")
    return best


def gib(size):
    """A size in GiB to one decimal, rounded down, so that it is never shown at
    the figure it falls short of."""
    return f"{math.floor(size / 2**30 * 10) / 10:.1f} GiB"


def shortfall(reading):
    """Why the bigmem tests cannot run with `reading` ((bytes, source) as
    memory_for_tests gives it), or None where there is enough."""
    size, source = reading
    if size >= NEEDED:
        return None
    return (f"the bigmem tests need {NEEDED_GIB} GiB of memory and this machine has "
            f"{gib(size)} ({source})")


def parse_reading(text):
    """The (bytes, source) of the text that main() prints, as QUENFOLD_MEMORY_READING holds it."""
    size, _, source = text.strip().partition(" ")
    return int(size), source


def verdict(reading):
    """One line on what `reading` means for the bigmem tests."""
    reason = shortfall(reading)
    if reason:
        return f"{reason}: they are skipped"
    return (f"{gib(reading[0])} ({reading[1]}), enough for the bigmem tests, "
            f"which need {NEEDED_GIB} GiB")


def main():
    reading = memory_for_tests()
    print(reading[0], reading[1])
    print(verdict(reading))


if __name__ == "__main__":
    main()
