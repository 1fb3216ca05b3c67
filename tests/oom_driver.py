"""Injects allocation failures into calls and module initialisations.

Run as a script in a process of its own (a crash then fails one test instead
of ending the test run):

    python -P oom_driver.py calls <function name>
    python -P oom_driver.py first-calls <function name>
    python -P oom_driver.py init <module name> sequential
    python -P oom_driver.py init <module name> fork [<module imported first> [<name to load it as>]]

It prints one JSON report as its last line: the figures and every problem.

`_testcapi.set_nomemory(start, stop)` makes allocation requests start+1 to
stop (counted from that call; stop 0 means no end) fail.  A call makes N
allocations when it first gives its normal outcome under set_nomemory(N, 0).
For every k below N the call is run twice more: with every allocation from the
k-th on failing, and with the k-th alone failing.  Each must give the normal
outcome or MemoryError, and never crash.
"""

import _imp
import gc
import importlib
import importlib.util
import itertools
import json
import os
import sys
import traceback

sys.path.append(os.path.dirname(os.path.abspath(__file__)))

import reference_model as model  # noqa: E402

try:
    import _testcapi
except ImportError:
    print(json.dumps({"skip": "this interpreter has no _testcapi"}))
    sys.exit(0)

set_nomemory = _testcapi.set_nomemory
remove_mem_hooks = _testcapi.remove_mem_hooks
_getframe = sys._getframe

NEVER = 2**31 - 1  # a start no call reaches: the hooks count but never fail
LIMIT = 20_000  # more allocations than any call or initialisation should make
ROUNDS = 3
# Forked children at a time, by the cores this process may run on (its affinity
# mask, which the rest of the suite follows too).
BATCH = max(2, min(8, len(os.sched_getaffinity(0))))


def failed(exc):
    """The outcome of an exception caught right after a faulty call.

    When the call raised and the traceback entry of the catching frame could
    not be allocated, the interpreter raises MemoryError in its place and keeps
    the call's exception as its context; that context is the call's outcome.
    """
    if type(exc) is MemoryError and exc.__traceback__ is None and exc.__context__ is not None:
        exc = exc.__context__
    return model.raised(exc)


# The call sits in the same frame as the hooks, so nothing of the driver's own
# runs (or allocates) between arming the hooks, the call and removing them.
# _getframe() creates the frame object beforehand: an exception passing through
# then needs no new frame, only a traceback entry.
_ATTEMPT = """
def attempt(f, {params}start, stop):
    _getframe()
    try:
        set_nomemory(start, stop)
        value = f({call})
        remove_mem_hooks()
    except BaseException as exc:
        remove_mem_hooks()
        return failed(exc)
    return ("ok", value)
"""

_attempts = {}


def attempt_for(positional, keywords):
    """The attempt function for calls with `positional` values and `keywords`."""
    shape = (positional, keywords)
    if shape not in _attempts:
        names = [f"a{i}" for i in range(positional)] + [f"k{i}" for i in range(len(keywords))]
        call = [f"a{i}" for i in range(positional)]
        call += [f"{name}=k{i}" for i, name in enumerate(keywords)]
        namespace = {"_getframe": _getframe, "set_nomemory": set_nomemory,
                     "remove_mem_hooks": remove_mem_hooks, "failed": failed}
        exec(_ATTEMPT.format(params="".join(n + ", " for n in names), call=", ".join(call)),
             namespace)
        _attempts[shape] = namespace["attempt"]
    return _attempts[shape]


def acceptable(got, want):
    return model.same_outcome(got, want) or (got[0] == "raise" and got[1] is MemoryError)


class Report:
    def __init__(self, subject):
        self.data = {"subject": subject, "cases": 0, "allocations": 0, "rounds": 1,
                     "all_from_k": 0, "kth_only": 0, "most_allocations": 0, "problems": []}

    def problem(self, text):
        if len(self.data["problems"]) < 50:
            self.data["problems"].append(text)

    def count_case(self, allocations):
        self.data["cases"] += 1
        self.data["allocations"] += allocations
        self.data["most_allocations"] = max(self.data["most_allocations"], allocations)

    def print(self):
        print(json.dumps(self.data))


# --- calls ------------------------------------------------------------------

def drive_case(report, fn, args, kwargs):
    label = f"{fn.name}({model.case_label(args, kwargs)})"
    attempt = attempt_for(len(args), tuple(kwargs))
    values = tuple(args) + tuple(kwargs.values())
    f = fn.function
    want = model.outcome(lambda: model.call_model(fn, args, kwargs))

    def run(start, stop):
        return attempt(f, *values, start, stop)

    for _ in range(3):  # fills the lazy lookups and caches the call may use
        got = run(NEVER, 0)
    if not model.same_outcome(got, want):
        report.problem(f"{label}: {model.show(got)} without faults, expected {model.show(want)}")
        return

    allocations = None
    for k in range(LIMIT):
        got = run(k, 0)
        if model.same_outcome(got, want):
            allocations = k
            break
        if not acceptable(got, want):
            report.problem(f"{label}: allocations from #{k} on failing: {model.show(got)}, "
                           f"expected {model.show(want)} or MemoryError")
            return
    if allocations is None:
        report.problem(f"{label}: no normal outcome within {LIMIT} allocations")
        return
    report.count_case(allocations)

    def sweep():
        for k in range(allocations):
            for stop in (0, k + 1):
                got = run(k, stop)
                if not acceptable(got, want):
                    what = "from #%d on" % k if stop == 0 else "#%d alone" % k
                    report.problem(f"{label}: allocations {what} failing: {model.show(got)}, "
                                   f"expected {model.show(want)} or MemoryError")
                    return False
                report.data["all_from_k" if stop == 0 else "kth_only"] += 1
        return True

    watched = [sys.getrefcount(v) for v in values]
    if not sweep():
        return
    gc.collect()
    blocks = sys.getallocatedblocks()
    for _ in range(ROUNDS - 1):
        if not sweep():
            return
    gc.collect()
    grown = sys.getallocatedblocks() - blocks
    if grown > 8:
        report.problem(f"{label}: {grown} allocated blocks more after {ROUNDS - 1} more rounds")
    if [sys.getrefcount(v) for v in values] != watched:
        report.problem(f"{label}: an argument's reference count changed")
    got = run(NEVER, 0)
    if not model.same_outcome(got, want):
        report.problem(f"{label}: {model.show(got)} after the faults, expected {model.show(want)}")


def drive_calls(name):
    fn = model.BY_NAME[name]
    report = Report(name)
    report.data["rounds"] = ROUNDS
    gc.disable()  # a collection would move allocations between attempts
    for args, kwargs in model.main_cases(fn):
        drive_case(report, fn, args, kwargs)
    report.print()


# --- module initialisation ---------------------------------------------------

_INIT_ATTEMPT = """
def attempt_init(spec, start, stop):
    _getframe()
    try:
        set_nomemory(start, stop)
        module = create_dynamic(spec)
        exec_dynamic(module)
        remove_mem_hooks()
    except BaseException as exc:
        remove_mem_hooks()
        return failed(exc) + (entry_lines(exc),)  # last, after the outcome's own fields
    return ("ok", module)
"""



def entry_lines(exc):
    """The lines of the traceback entries an initialisation added."""
    return [line for frame, line in traceback.walk_tb(exc.__traceback__)
            if frame.f_code.co_name.startswith("init quenfold.")]


_namespace = {"_getframe": _getframe, "set_nomemory": set_nomemory,
              "remove_mem_hooks": remove_mem_hooks, "failed": failed, "entry_lines": entry_lines,
              "create_dynamic": _imp.create_dynamic, "exec_dynamic": _imp.exec_dynamic}
exec(_INIT_ATTEMPT, _namespace)
attempt_init = _namespace["attempt_init"]
del _namespace

def init_acceptable(got):
    return got[0] == "ok" or got[1] is MemoryError


def import_works(name):
    """Imports `name` the ordinary way and checks that every function answers."""
    module = importlib.import_module(name)
    problems = []
    for fn in model.FUNCTIONS:
        if fn.module == name:
            problems += [f"after the import: {wrong}" for wrong in
                         model.mismatches(fn, [(fn.cases[0], {})], getattr(module, fn.name))]
    if module.__test__ != {} or sys.modules.get(name) is not module:
        problems.append("the imported module is incomplete")
    return problems


def prepare_init(name, after=None):
    # What the initialisation imports is imported beforehand, so that the
    # failures land in the module's own steps, not in another module's import.
    import re  # noqa: F401
    import zlib  # noqa: F401

    if after:
        importlib.import_module(after)  # the shared function type then exists already
    spec = importlib.util.find_spec(name)
    gc.disable()
    return spec


REGISTRY = "_quenfold_shared"
TAG = "quenfold_function_layout"


def shared_types():
    """What the registry holds of the module that initialised first: the names
    of its types and of the tag that holds them, or None without a registry."""
    registry = sys.modules.get(REGISTRY)
    return None if registry is None else sorted(
        n for n, v in vars(registry).items()
        if "quenfold" in n and (isinstance(v, type) or n == TAG))


def dict_setdefault_fails_soundly():
    """Whether the interpreter's dict.setdefault reports a failed resize.

    CPython 3.13.0 does not: the entry is not added, the MemoryError stays
    pending and the call returns as if it succeeded.  Type creation
    (PyType_FromMetaclass) fills the new type's dict that way, so there a single
    allocation failure leaves the type half made (a later KeyError or a crash
    inside the interpreter).
    """
    d = {f"k{i}": i for i in range(5)}  # full: the next entry needs a resize
    key = "k5"
    _getframe()
    try:
        set_nomemory(0, 1)
        d.setdefault(key, 5)
        remove_mem_hooks()
    except MemoryError:
        remove_mem_hooks()
        return key not in d
    except SystemError:  # "returned a result with an exception set"
        remove_mem_hooks()
        return False
    remove_mem_hooks()
    return False


def in_children(ks, job):
    """Runs job(k) in a forked child for each k, a few at a time, and yields
    (k, what the job returned, a dict) as the children end; the dict is None
    when a child crashed or ended abnormally, its exit status then in "status"."""
    for at in range(0, len(ks), BATCH):
        children = []
        for k in ks[at:at + BATCH]:
            read, write = os.pipe()
            pid = os.fork()
            if pid == 0:
                os.close(read)
                # A full collection empties the interpreter's free lists, which
                # the parent used up unevenly between forks: every child then
                # makes the same allocations for the same job.
                gc.collect()
                try:
                    os.write(write, json.dumps(job(k)).encode())
                finally:
                    os._exit(0)
            os.close(write)
            children.append((k, pid, read))
        for k, pid, read in children:
            with os.fdopen(read, "rb") as pipe:
                text = pipe.read()
            _, status = os.waitpid(pid, 0)
            if os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0 and text:
                yield k, json.loads(text)
            else:
                yield k, {"crashed": True, "status": status}


def init_job(spec, name, stop_of):
    def job(k):
        """One faulty initialisation, then an ordinary import.

        With a spec of another name, the import system does not know the
        module as `name`: an entry under `name` that the failed initialisation
        placed must be gone again."""
        got = attempt_init(spec, k, stop_of(k))
        result = {"ok": got[0] == "ok", "acceptable": init_acceptable(got),
                  "outcome": model.show(got) if got[0] != "ok" else "initialised",
                  "shared": shared_types(), "problems": [],
                  "entry_lines": got[-1] if got[0] != "ok" else []}
        if got[0] != "ok" and spec.name == name:
            sys.modules.pop(name, None)  # as the import system does after a failed exec step
        elif got[0] != "ok" and name in sys.modules:
            result["problems"].append(f"the failed initialisation left {name} in sys.modules")
            del sys.modules[name]
        try:
            result["problems"] += import_works(name)
        except Exception as exc:  # the later import must not fail at all
            result["problems"].append(f"the later import raised {type(exc).__name__}: {exc}")
        return result
    return job


def run_children(ks, job, what_of, report, results, tally):
    """Runs `job` for each k in a child and reports its problems; returns the
    smallest k whose attempt succeeded, or None."""
    first_success = None
    for k, result in in_children(ks, job):
        what = what_of(k)
        if result.get("crashed"):
            report.problem(f"{what}: the child ended with status {result['status']}")
            continue
        results[k] = result
        if result["ok"]:
            first_success = k if first_success is None else min(first_success, k)
            continue
        report.data[tally] += 1
        if not result["acceptable"]:
            report.problem(f"{what}: {result['outcome']}")
        for text in result["problems"]:
            report.problem(f"after {what}: {text}")
    return first_success


def first_success_within(ks_limit, job, what_of, report, results, tally):
    """The smallest k below ks_limit whose attempt succeeds, trying a batch of
    ks at a time."""
    for at in range(0, ks_limit, BATCH):
        found = run_children(list(range(at, at + BATCH)), job, what_of, report, results, tally)
        if found is not None:
            return found
    return None


def drive_init_fork(name, after=None, load_as=None):
    """One forked child per allocation: all from #k on failing, then #k alone.

    With `load_as`, the library is loaded under that name; the report lists
    the lines of the traceback entries that the failures with #k alone failing
    carried, in the order of k and each run of equal ones once (3 for
    `import re`, a function's definition line, 1 for the other steps)."""
    report = Report(name + (f" after {after}" if after else "") +
                    (f" as {load_as}" if load_as else ""))
    spec = prepare_init(name, after)
    if load_as:
        spec = importlib.util.spec_from_file_location(load_as, spec.origin)
    sound = dict_setdefault_fails_soundly()
    from_k = {}
    allocations = first_success_within(
        LIMIT, init_job(spec, name, lambda k: 0),
        lambda k: f"initialisation with allocations from #{k} on failing", report, from_k,
        "all_from_k")
    if allocations is None:
        report.problem(f"no initialisation succeeded within {LIMIT} allocations")
        report.print()
        return
    report.count_case(allocations)
    # With allocation #k and all later ones failing, what the registry holds
    # tells whether #k is made while the types are being created: the module
    # makes both and their tag before it records anything, so from the
    # registry's creation until the tag is recorded.
    in_type_creation = {k for k, result in from_k.items()
                        if result["shared"] is not None and TAG not in result["shared"]}
    alone = [k for k in range(allocations) if sound or k not in in_type_creation]
    report.data["kth_only_left_to_interpreter"] = allocations - len(alone)
    from_k_alone = {}
    run_children(alone, init_job(spec, name, lambda k: k + 1),
                 lambda k: f"initialisation with allocation #{k} alone failing", report,
                 from_k_alone, "kth_only")
    if load_as:
        # In the order of k, each run of equal entries once: the steps in order.
        report.data["entry_lines"] = [
            lines for lines, _ in itertools.groupby(
                from_k_alone[k]["entry_lines"] for k in sorted(from_k_alone)
                if not from_k_alone[k]["ok"])]
    report.print()


# --- first calls -----------------------------------------------------------------

def drive_first_calls(name):
    """The very first call of each body path in a process, with allocations
    from #k on failing (one forked child per k): the lookups and caches a
    first call fills must come out whole, so that the same call afterwards
    gives its normal outcome."""
    fn = model.BY_NAME[name]
    report = Report(name + " first calls")
    importlib.import_module(fn.module)
    gc.disable()
    f = fn.function
    for args in fn.cases:
        attempt = attempt_for(len(args), ())
        want = model.outcome(lambda: model.call_model(fn, args))

        def job(k):
            got = attempt(f, *args, k, 0)
            then = attempt(f, *args, NEVER, 0)
            return {"ok": model.same_outcome(got, want), "acceptable": acceptable(got, want),
                    "outcome": model.show(got),
                    "problems": [] if model.same_outcome(then, want) else
                    [f"{name}{args!r} then {model.show(then)}, expected {model.show(want)}"]}

        label = f"first call {name}({model.case_label(args, {})})"
        allocations = first_success_within(
            LIMIT, job, lambda k: f"{label} with allocations from #{k} on failing", report, {},
            "all_from_k")
        if allocations is None:
            report.problem(f"{label}: no normal outcome within {LIMIT} allocations")
        else:
            report.count_case(allocations)
    report.print()


def drive_init_sequential(name):
    """Faulty initialisations one after another in one process, then a plain import."""
    report = Report(name + " in a row")
    spec = prepare_init(name)
    for k in range(LIMIT):
        got = attempt_init(spec, k, 0)
        if got[0] == "ok":
            report.count_case(k)
            break
        report.data["all_from_k"] += 1
        sys.modules.pop(name, None)
        if not init_acceptable(got):
            report.problem(f"initialisation #{k + 1} in a row: {model.show(got)}")
    else:
        report.problem(f"no initialisation succeeded within {LIMIT} attempts")
    for text in import_works(name):
        report.problem(text)
    report.print()


def main(argv):
    mode, subject = argv[1], argv[2]
    if mode == "calls":
        drive_calls(subject)
    elif mode == "first-calls":
        drive_first_calls(subject)
    elif argv[3] == "fork":
        drive_init_fork(subject, after=argv[4] if len(argv) > 4 and argv[4] else None,
                        load_as=argv[5] if len(argv) > 5 else None)
    else:
        drive_init_sequential(subject)


if __name__ == "__main__":
    main(sys.argv)
