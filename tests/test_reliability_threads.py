"""Concurrency: 16 threads calling every function on shared arguments give
exactly the single-threaded results."""

import gc
import pathlib
import sys
import threading
import time

import pytest

import reference_model as model
from frame_support import run_fresh

# Seconds of 16 threads at full load: run by the release and sanitizer runs,
# left out of the distribution checks, which test packaging.
pytestmark = pytest.mark.slow

THREADS = 16
SECONDS = 3.0


def shared_calls():
    """Every main-path call of every function, with its arguments
    shared by all threads, and its single-threaded outcome."""
    calls = []
    for fn in model.FUNCTIONS:
        for args, kwargs in model.main_cases(fn):
            f = fn.function
            call = (lambda f=f, args=args, kwargs=kwargs: f(*args, **kwargs))
            want = model.outcome(call)
            assert model.same_outcome(want, model.outcome(
                lambda fn=fn, args=args, kwargs=kwargs: model.call_model(fn, args, kwargs)))
            calls.append((fn.name, call, want, args + tuple(kwargs.values())))
    return calls


def hammer(calls, threads=THREADS, seconds=SECONDS):
    """Runs `calls` from `threads` threads, each from its own starting point,
    round after round until `seconds` have passed (one round at least);
    returns (calls made, wrong outcomes)."""
    start = threading.Barrier(threads + 1)
    deadline = [0.0]
    made = [0] * threads
    wrong = []

    def worker(index):
        order = calls[index * 7 % len(calls):] + calls[:index * 7 % len(calls)]
        if index % 2:
            order.reverse()
        start.wait()
        count = 0
        # Every round is made at least once: on a loaded machine a thread may pass the barrier
        # only after the deadline, and a test that made no call would show nothing.
        while True:
            for name, call, want, _ in order:
                got = model.outcome(call)
                if not model.same_outcome(got, want):
                    wrong.append(f"{name}: {model.show(got)}, expected {model.show(want)}")
            count += len(order)
            if time.monotonic() >= deadline[0]:
                break
        made[index] = count

    workers = [threading.Thread(target=worker, args=(i,)) for i in range(threads)]
    switch = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # switch threads as often as the interpreter can
    try:
        for w in workers:
            w.start()
        deadline[0] = time.monotonic() + seconds
        start.wait()
        for w in workers:
            w.join(timeout=seconds + 120)
    finally:
        sys.setswitchinterval(switch)
    assert not any(w.is_alive() for w in workers), "a thread did not finish"
    return sum(made), wrong


def test_threads_share_arguments_and_get_single_threaded_results():
    calls = shared_calls()
    arguments = [a for *_, args in calls for a in args]
    gc.collect()
    counts = [sys.getrefcount(a) for a in arguments]
    made, wrong = hammer(calls)
    print(f"\nfigures: {THREADS} threads, {len(calls)} distinct calls, {made} calls made")
    assert wrong == []
    assert made >= THREADS * len(calls)  # every thread went through every call
    gc.collect()
    assert [sys.getrefcount(a) for a in arguments] == counts, "a shared argument's count moved"


def test_collections_between_calls_change_nothing():
    """A thread that keeps collecting garbage (and running finalisers) does not
    disturb the others."""
    calls = shared_calls()
    stop = threading.Event()

    class Finalised:
        def __del__(self):
            sum(range(50))  # Python code at an arbitrary point of another thread

    def collector():
        while not stop.is_set():
            cycle = [Finalised()]
            cycle.append(cycle)
            del cycle
            gc.collect()

    disturber = threading.Thread(target=collector)
    disturber.start()
    try:
        made, wrong = hammer(calls, threads=8, seconds=1.5)
    finally:
        stop.set()
        disturber.join()
    assert wrong == []
    assert made > 0


FIRST_USE = """
    import json, sys, threading
    sys.path.append({tests!r})
    import reference_model as model
    sys.setswitchinterval(1e-6)
    # Both modules are imported, but no function has been called yet: the
    # lazy lookups of the first calls race between the threads.
    import quenfold.Glyphwork, quenfold.Transmute
    plans = [(fn, args, kwargs) for fn in model.FUNCTIONS for args, kwargs in model.main_cases(fn)]
    barrier = threading.Barrier({threads})
    wrong = []

    def worker(index):
        barrier.wait()
        for fn, args, kwargs in plans[index:] + plans[:index]:
            got = model.outcome(lambda: fn.function(*args, **kwargs))
            want = model.outcome(lambda: model.call_model(fn, args, kwargs))
            if not model.same_outcome(got, want):
                wrong.append(f"{{fn.name}}: {{model.show(got)}}, expected {{model.show(want)}}")

    workers = [threading.Thread(target=worker, args=(i,)) for i in range({threads})]
    for w in workers:
        w.start()
    for w in workers:
        w.join()
    print(json.dumps(wrong))
"""


def test_first_calls_race_between_threads():
    """Fresh process: 16 threads make the very first calls of all functions at once."""
    script = FIRST_USE.format(tests=str(pathlib.Path(__file__).parent), threads=THREADS)
    assert run_fresh(script, timeout=600) == []
