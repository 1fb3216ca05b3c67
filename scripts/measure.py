"""Runs a command and reports its wall time and the peak memory of its whole
process tree: the command and every process it starts, summed.

Usage: python3 scripts/measure.py [--interval SECONDS] -- COMMAND [ARGS...]

Every INTERVAL seconds (default 0.2) it finds the command's descendants through
/proc and sums their memory two ways: resident set sizes (RSS, which counts a
page shared by several processes once per process, so an upper bound) and
proportional set sizes (PSS, which splits a shared page among its sharers, so
the memory the tree holds).  A process that lives shorter than one interval
can be missed; the pytest workers and builds that dominate live far longer.
It also prints the cores the command may use and the load average before and
after it (the load before is other work's; after, the command's own is in it),
so a figure can say under what load it was taken.  Linux only.  Exits with the
command's exit status.
"""

import argparse
import os
import subprocess
import sys
import threading
import time

PAGE = os.sysconf("SC_PAGE_SIZE")


def _children():
    """{parent pid: [child pids]} of every process now running."""
    tree = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                # The name field may hold spaces and parentheses: split after its end.
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        tree.setdefault(int(fields[1]), []).append(int(name))
    return tree


def _descendants(root):
    tree = _children()
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(tree.get(pid, ()))
    return found


def _memory(pid):
    """(RSS, PSS) of one process in bytes; (0, 0) once it has gone."""
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            values = dict(line.split()[:2] for line in rollup if line.endswith("kB\n"))
        return int(values["Rss:"]) * 1024, int(values["Pss:"]) * 1024
    except (OSError, KeyError, ValueError):
        try:
            with open(f"/proc/{pid}/statm") as statm:
                rss = int(statm.read().split()[1]) * PAGE
            return rss, rss
        except (OSError, IndexError, ValueError):
            return 0, 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     usage="python3 scripts/measure.py [--interval SECONDS] "
                                           "-- COMMAND [ARGS...]")
    parser.add_argument("--interval", type=float, default=0.2)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command given")

    load_before = os.getloadavg()
    start = time.monotonic()
    process = subprocess.Popen(command)
    peak = {"rss": 0, "pss": 0, "processes": 0, "at": 0.0}
    done = threading.Event()

    def sample():
        while not done.wait(options.interval):
            pids = _descendants(process.pid)
            sizes = [_memory(pid) for pid in pids]
            rss, pss = sum(s[0] for s in sizes), sum(s[1] for s in sizes)
            if pss > peak["pss"]:
                peak.update(pss=pss, at=time.monotonic() - start)
            peak["rss"] = max(peak["rss"], rss)
            peak["processes"] = max(peak["processes"], len(pids))

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    try:
        status = process.wait()
    except KeyboardInterrupt:
        status = process.wait()
    done.set()
    sampler.join()
    wall = time.monotonic() - start
    gib = 2**30
    print(f"[measure] wall {wall:.1f} s ({int(wall // 60)} min {wall % 60:.0f} s); "
          f"peak memory of the process tree: PSS {peak['pss'] / gib:.2f} GiB "
          f"(at {peak['at']:.0f} s), RSS {peak['rss'] / gib:.2f} GiB; "
          f"at most {peak['processes']} processes; exit {status}", file=sys.stderr)
    print(f"[measure] {len(os.sched_getaffinity(0))} cores; load average (1, 5, 15 min) "
          "before: {:.2f} {:.2f} {:.2f}, after: {:.2f} {:.2f} {:.2f}"
          .format(*load_before, *os.getloadavg()), file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
