"""The column forms is_num_each, transmute_int_each and transmute_double_each: one call
over a column of texts gives, text by text, what the single function gives, and the first
text that fails raises the single function's exception with the text's index noted."""

import itertools
import pathlib
import signal
import struct
import sys
import time

import pytest

from frame_support import run_fresh
from quenfold import Glyphwork, Transmute
from hostile import Boom, StrSubclass
from reference_model import column_note

G, T = "quenfold.Glyphwork", "quenfold.Transmute"

# (column form, its single function, the column form's definition and text lines, the
# single function's definition line and failing statement)
FORMS = {
    "is_num_each": (Glyphwork.is_num_each, Glyphwork.is_num, G, (85, 87), (64, 66)),
    "transmute_int_each": (Transmute.transmute_int_each, Transmute.transmute_int, T, (19, 21),
                           (4, 5)),
    "transmute_double_each": (Transmute.transmute_double_each, Transmute.transmute_double, T,
                              (22, 24), (6, 7)),
}
EACH = pytest.mark.parametrize("form", FORMS)
# Every shape a column may have: read in place (list, tuple) or through iter().
SHAPES = {"list": list, "tuple": tuple, "iterator": iter,
          "generator": lambda texts: (t for t in texts)}
SHAPE = pytest.mark.parametrize("shape", SHAPES)

TEXTS = ["1", " -7\n", "2147483647", "-2147483648", "1_000", "\u0664\u0662", "\xa012\u3000",
         "0", "-0", "3.14", "-0.0", "1e5", ".5", "inf", "-nan", "nan", "1e999",
         "1.2345678901234567", "1" * 40, "abc", "", "0x10", "1__0", "2147483648"]


def result_of(function, text):
    try:
        value = function(text)
    except Exception as exc:
        return exc
    return value


def same(got, want):
    """Equal and of one type; a float by its bits (-0.0 and the NaN sign count)."""
    if type(got) is float:
        return type(want) is float and struct.pack("<d", got) == struct.pack("<d", want)
    return type(got) is type(want) and got == want


def accepted(single):
    return [t for t in TEXTS if not isinstance(result_of(single, t), Exception)]


@EACH
@SHAPE
def test_each_text_gives_what_the_single_function_gives(form, shape):
    each, single, *_ = FORMS[form]
    texts = accepted(single)
    got = each(SHAPES[shape](texts))
    assert type(got) is list and len(got) == len(texts)
    for text, value in zip(texts, got):
        assert same(value, single(text)), text


def test_is_num_each_answers_every_text():
    assert Glyphwork.is_num_each(TEXTS) == [Glyphwork.is_num(t) for t in TEXTS]


@EACH
def test_by_keyword_and_empty(form):
    each, single, *_ = FORMS[form]
    empty = []
    result = each(texts=empty)
    assert result == [] and result is not empty
    assert each(texts=("1",)) == [single("1")]


# Each form's failing texts: None and refused types for all, values for the conversions.
FAILURES = [(form, bad, index) for form in FORMS
            for bad, index in [(None, 1), (StrSubclass("1"), 0), (5, 3)]] + [
    ("transmute_int_each", "0x1g", 2), ("transmute_int_each", "2147483648", 1),
    ("transmute_double_each", "0x1g", 2), ("transmute_double_each", "1e5_", 0)]


@pytest.mark.parametrize("form, bad, index", FAILURES)
@SHAPE
def test_the_first_failure_is_the_single_functions_with_its_index(form, bad, index, shape,
                                                                    entries):
    each, single, module, (definition, text_line), single_lines = FORMS[form]
    texts = ["1"] * index + [bad, None, "x"]  # later failures are never reached
    with pytest.raises(Exception) as got:
        each(SHAPES[shape](texts))
    want = result_of(single, bad)
    assert type(got.value) is type(want) and str(got.value) == str(want)
    assert got.value.__notes__ == [column_note(index, bad)]
    own = [(f"{module}.{form}", definition), (f"{module}.{form}", text_line)]
    if type(bad) is str or bad is None:
        # The single function's own entries follow, as for a call of it.
        qualified = f"{module}.{single.__name__}"
        own += [(qualified, line) for line in single_lines]
    assert entries(got.value) == own


@EACH
def test_stops_at_the_first_failure(form):
    each, *_ = FORMS[form]
    read = []

    def texts():
        for text in ["1", None, "2"]:
            read.append(text)
            yield text

    with pytest.raises(TypeError):
        each(texts())
    assert read == ["1", None]


@EACH
@pytest.mark.parametrize("column", ["12", b"12", StrSubclass("12")])
def test_a_single_text_is_no_column(form, column, entries):
    each, _, module, (definition, _), _ = FORMS[form]
    with pytest.raises(TypeError) as got:
        each(column)
    assert str(got.value) == f"a column of texts is expected, not a single {type(column).__name__}"
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


@EACH
@pytest.mark.parametrize("column", [5, None, 1.5])
def test_what_is_not_iterable_is_refused_as_iter_refuses_it(form, column, entries):
    each, _, module, (definition, _), _ = FORMS[form]
    with pytest.raises(TypeError) as want:
        iter(column)
    with pytest.raises(TypeError) as got:
        each(column)
    assert str(got.value) == str(want.value)
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


@EACH
def test_an_iteration_that_raises_passes_its_exception_on(form, entries):
    each, _, module, (definition, _), _ = FORMS[form]

    def texts():
        yield "1"
        raise Boom("at the second text")

    with pytest.raises(Boom) as got:
        each(texts())
    assert not hasattr(got.value, "__notes__")
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


@EACH
def test_a_subclass_of_list_is_iterated_as_it_says(form):
    """Only an exact list or tuple is read in place: a subclass's own __iter__ decides."""
    each, single, *_ = FORMS[form]

    class Reversed(list):
        def __iter__(self):
            return reversed(self[:])

    assert each(Reversed(["1", "2"])) == [single("2"), single("1")]


@EACH
def test_the_texts_and_the_column_keep_their_references(form):
    each, *_ = FORMS[form]
    texts = ["%d" % i for i in range(1000, 1010)]
    before = [sys.getrefcount(t) for t in texts], sys.getrefcount(texts)
    for shape in (texts, tuple(texts), iter(texts)):
        each(shape)
    with pytest.raises(TypeError):
        each(texts + [None])
    assert ([sys.getrefcount(t) for t in texts], sys.getrefcount(texts)) == before


@EACH
def test_no_leak(form, no_leak):
    each, *_ = FORMS[form]
    texts = ["12.5", "7", "x", None]
    no_leak(lambda: each(texts[:2]))
    no_leak(lambda: each(iter(texts[:2])))

    def failing():
        with pytest.raises(Exception):
            each(texts[1:])

    no_leak(failing)


@EACH
def test_a_refused_type_is_named_in_the_note_as_the_refusal_names_it(form):
    """The single function's message names its own parameter; the note names the column's
    and what the column holds there, by the name the message gives the type."""
    import datetime

    each, single, *_ = FORMS[form]
    day = datetime.date(2000, 1, 1)
    with pytest.raises(TypeError) as got:
        each(["1", "2", day])
    assert str(got.value) == str(result_of(single, day))
    assert str(got.value).endswith("got datetime.date)")
    assert got.value.__notes__ == [
        "at index 2 of the column (texts), which holds a datetime.date, not a str; "
        "strict=False makes such a value missing"]


# --- nothing half built is reachable ---------------------------------------------------

# A text that makes int() run Python code (its parser of long decimals), and so lets any
# Python code in: a collector callback, a profile hook, another thread.  Its value and the
# next text's are ints no other list of the process holds.
LONG_INT = "0" * 7000 + "48611"
REACH = """
import gc, itertools, json, sys, threading
from quenfold import Transmute

sys.set_int_max_str_digits(0)
SHAPES = {"list": list, "tuple": tuple, "iterator": iter}
# Results by which to know the result list; made here, so that no list of the compiler's
# holds them as constants.
first = int(LONG_INT)
second = first + 1
texts = SHAPES[SHAPE]([LONG_INT, str(second)] * 2 + (["x"] if FAILS else []))
reached = {}  # every list Python code could see while the call ran, by id
looks = []


def look():
    looks.append(1)
    reached.update((id(o), repr(o)) for o in gc.get_objects()
                   if type(o) is list and id(o) not in before)


before = {id(o) for o in gc.get_objects()}


if PROBE == "gc callback":
    gc.callbacks.append(lambda phase, info: phase == "stop" and look())
    gc.set_threshold(1)
elif PROBE == "profile hook":
    # The Python functions int() calls; the column form's own c_return comes once it is done.
    sys.setprofile(lambda frame, event, arg: event in ("call", "return") and look())
elif PROBE == "thread":
    sys.setswitchinterval(1e-6)
    walking, done = threading.Event(), threading.Event()

    def walk():
        while not done.is_set():
            look()
            walking.set()

    walker = threading.Thread(target=walk)
    walker.start()
    walking.wait()
try:
    result = Transmute.transmute_int_each(texts)
except ValueError:
    result = None
sys.setprofile(None)
gc.callbacks.clear()
if PROBE == "thread":
    done.set()
    walker.join()
# A list as it was seen: with an empty slot as repr() shows one, or with some of the
# results but not all (the whole list may be seen once the call has returned).
whole = repr([first, second] * 2)
seen = [r for r in reached.values()
        if "<NULL>" in r or (r.startswith(f"[{first}, {second}") and r != whole)]
print(json.dumps({"half built": [r[:80] for r in seen], "result": result,
                  "looked": len(looks) > 0}))
"""


@pytest.mark.parametrize("probe", ["gc callback", "profile hook", "thread"])
@pytest.mark.parametrize("shape", ["list", "tuple", "iterator"])
@pytest.mark.parametrize("fails", [False, True], ids=["whole", "failing"])
def test_no_python_code_reaches_the_list_being_filled(probe, shape, fails):
    """Python code run while a text is read (here int()'s parser of long decimals) never
    sees the result list before it is whole: not with empty slots, not with part of the
    results, not to keep it past a failing call.  In a fresh interpreter: reading an empty
    slot is a crash."""
    got = run_fresh(REACH, prelude=f"PROBE, SHAPE, FAILS, LONG_INT = {probe!r}, {shape!r}, "
                                   f"{fails}, {LONG_INT!r}\n")
    assert got["looked"]
    assert got["half built"] == []
    assert got["result"] == (None if fails else [48611, 48612] * 2)


# --- signals -------------------------------------------------------------------------

# A column that takes a good part of a second: the Ctrl-C must not wait for its end.  Long
# texts (each takes a few microseconds), so that the column is short: the result list made
# up front is then small, and its allocation (slow under the sanitizers) is no part of the
# delay measured.
LONG_COLUMN = 10**6
SLOW_TEXT = " " * 3000 + "1"  # a number to each form


@pytest.fixture
def alarm():
    """alarm(seconds): SIGALRM after `seconds`, answered as Ctrl-C's SIGINT is (the
    interpreter's handler raises KeyboardInterrupt); the time it is due.  A signal, not a
    thread: a call that holds the interpreter lock lets no other thread run."""
    previous = signal.signal(signal.SIGALRM, signal.default_int_handler)

    def arm(seconds):
        due = time.perf_counter() + seconds
        signal.setitimer(signal.ITIMER_REAL, seconds)
        return due

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


@EACH
@pytest.mark.parametrize("shape", ["list", "tuple", "iterator"])
def test_a_signal_is_answered_within_the_column(form, shape, alarm, entries):
    each, _, module, (definition, _), _ = FORMS[form]
    column = {"list": lambda n: [SLOW_TEXT] * n, "tuple": lambda n: (SLOW_TEXT,) * n,
              "iterator": lambda n: itertools.repeat(SLOW_TEXT, n)}[shape]
    # Signals are checked every 4096 texts: the time of that many in this build (the
    # sanitizers' is several times the release build's) bounds the delay, with 0.1 s.
    stretch = min(timed(lambda: each(column(4096))) for _ in range(3))
    texts = column(LONG_COLUMN)
    due = alarm(0.05)
    with pytest.raises(KeyboardInterrupt) as got:
        each(texts)
        time.sleep(5)  # not answered within the call: the sleep takes it
    assert time.perf_counter() - due < max(0.1, 20 * stretch)
    (note,) = got.value.__notes__
    stopped = int(note.split()[2])
    assert note == column_note(stopped, None) and 0 < stopped < LONG_COLUMN
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


# --- memory failures -------------------------------------------------------------------

SHARED_MEMORY_ERROR = """
import json, pathlib, sys
sys.path.insert(0, TESTS)
try:
    from oom_driver import attempt_for
except SystemExit:  # no _testcapi
    print(json.dumps({"skip": True}))
    raise
from quenfold import Glyphwork, Transmute


def memory_error():
    try:
        [0] * (2**62)
    except MemoryError as exc:
        return exc


# Kept alive, the interpreter's spare MemoryErrors are all in use: every later one is the
# one it keeps for when memory is out, handed out again and again.
spares = [memory_error() for _ in range(40)]
shared = spares[-1]
attempt = attempt_for(1, ())
failures = 0
for each, texts in [(Transmute.transmute_double_each, ["1.5", "2.5", "x"]),
                    (Transmute.transmute_int_each, ("7", "8", "1.5")),
                    (Glyphwork.is_num_each, iter(["1.5", "2.5"]))]:
    for k in range(300):
        for stop in (0, k + 1):
            got = attempt(each, list(texts), k, stop)
            failures += got[0] == "raise" and got[1] is MemoryError
context = shared.__context__
print(json.dumps({"same": memory_error() is shared, "failures": failures,
                  "notes": getattr(shared, "__notes__", []),
                  "context": None if context in (None, shared) else repr(context)}))
"""


def test_no_note_lands_on_the_interpreters_shared_memory_error():
    """When memory is out the interpreter raises one MemoryError of its own again and again:
    a column form adds no note to it, nor its text's exception as its context."""
    got = run_fresh(SHARED_MEMORY_ERROR,
                    prelude=f"TESTS = {str(pathlib.Path(__file__).parent)!r}\n")
    if got.get("skip"):
        pytest.skip("this interpreter has no _testcapi")
    assert got["same"] and got["failures"] > 50
    assert [note for note in got["notes"] if "column" in note] == []
    assert got["context"] is None
