"""A list that Python code changes while a column form reads it: a signal handler (run by
the loop's signal check) and the single function (int() of a long text runs Python code)
may clear, shorten, grow or refill it.  The loop then reads the list as a for loop over it
would, on every path (the plain list loop, typed=True, strict=False), and never reads an
item the list no longer holds (the sanitizer run sees such a read)."""

import random
import signal
import sys

import pytest

from quenfold import Glyphwork, Transmute

FORMS = {
    "is_num_each": (Glyphwork.is_num_each, Glyphwork.is_num),
    "transmute_int_each": (Transmute.transmute_int_each, Transmute.transmute_int),
    "transmute_double_each": (Transmute.transmute_double_each, Transmute.transmute_double),
}
EACH = pytest.mark.parametrize("form", FORMS)
# The column form's paths over a list: the plain loop, into a typed column, and into a
# list with refusals missing.
PATHS = {"plain": {}, "typed": {"typed": True}, "strict=False": {"strict": False}}
PATH = pytest.mark.parametrize("path", PATHS)
# Signals are checked before every text whose index is a multiple of this.
SIGNAL_STRIDE = 4096


def values(result):
    return result if isinstance(result, list) else result.tolist()


# What the handler does to the list, and the texts it puts there.  A refill's texts give
# values that the original texts never give (a negative number, or False), so that the
# place where the handler ran can be read off the result.
def refill_text(form):
    return "x" if form == "is_num_each" else "-1"


CHANGES = {
    "clear": lambda texts, new: texts.clear(),
    "shorten": lambda texts, new: texts.__delitem__(slice(len(texts) // 3, None)),
    "refill": lambda texts, new: texts.__setitem__(slice(None), [new] * (len(texts) + 5000)),
}


def after_change(old, changed):
    """The lists a for loop over `old` would read if the list became `changed` before
    index k: old[:k] + changed[k:], for each k."""
    return lambda k: old[:k] + changed[k:]


@pytest.fixture
def alarm_handler():
    """arm(handler, seconds): `handler` runs at the first signal check `seconds` from now."""
    previous = signal.getsignal(signal.SIGALRM)

    def arm(handler, seconds):
        signal.signal(signal.SIGALRM, lambda signum, frame: handler())
        signal.setitimer(signal.ITIMER_REAL, seconds)

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, previous)


TEXTS = 600_000


def place_of_change(got, old, changed, single):
    """The index k before which the handler changed `old` into `changed`, a multiple of
    the signal stride, such that `got` is the for loop's values of old[:k] + changed[k:];
    None when there is none."""
    want_old = [single(t) for t in old[:len(got)]]
    first_new = next((i for i, (a, b) in enumerate(zip(got, want_old)) if a != b),
                     len(want_old))
    # The handler ran at the first value not of the old texts, or where the column
    # stopped, or (a list shortened below where it ran) anywhere up to its new end.
    for k in {first_new, len(got), min(first_new, len(got)) // SIGNAL_STRIDE * SIGNAL_STRIDE}:
        if k % SIGNAL_STRIDE == 0 and k <= len(old):
            if got == want_old[:k] + [single(t) for t in changed[k:]]:
                return k
    return None


@EACH
@PATH
@pytest.mark.parametrize("change", CHANGES)
def test_a_signal_handler_that_changes_the_list(form, path, change, alarm_handler):
    each, single = FORMS[form]
    old = [str(i) for i in range(TEXTS)]
    new = refill_text(form)
    for _attempt in range(5):
        texts = list(old)
        alarm_handler(lambda: CHANGES[change](texts, new), 0.002)
        got = values(each(texts, **PATHS[path]))
        signal.setitimer(signal.ITIMER_REAL, 0)
        assert len(texts) != len(old), "the alarm came after the call"
        k = place_of_change(got, old, texts, single)
        assert k is not None
        if k > 0:
            return  # the handler ran within the call
    pytest.skip("the alarm came before the call each time")


def test_a_signal_handler_cannot_change_a_tuple_under_the_loop(alarm_handler):
    """A tuple is held by the call: a handler that drops every other reference to it
    changes nothing the loop reads."""
    holder = [tuple(str(i) for i in range(TEXTS))]
    alarm_handler(lambda: holder.clear(), 0.002)
    got = Transmute.transmute_int_each(holder[0], typed=True)
    assert got.tolist() == list(range(TEXTS))


# A text whose int() runs Python code (the interpreter's parser of long decimals); its
# value fits in 32 bits, so every form takes it.
LONG_INT = "0" * 7000 + "48611"


@pytest.fixture
def long_ints():
    previous = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(0)
    int(LONG_INT)  # imports the parser of long decimals, whose first import runs its module
    yield
    sys.set_int_max_str_digits(previous)


def run_with_hook(call, texts, change, new):
    """call(texts) with a profile hook that changes `texts` at the first Python function
    that int() calls."""
    done = []

    def hook(frame, event, arg):
        if event == "call" and not done:
            done.append(1)
            CHANGES[change](texts, new)

    sys.setprofile(hook)
    try:
        return call(texts)
    except ValueError as exc:
        return ("raised", str(exc), getattr(exc, "__notes__", []))
    finally:
        sys.setprofile(None)


@PATH
@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("place", [0, 5000], ids=["first", "past a signal check"])
def test_the_single_function_changes_the_list_as_a_for_loop_sees_it(path, change, place,
                                                                      long_ints):
    """int() of a long text runs Python code, which changes the list: the loop goes on
    with what the list then holds, as the for loop beside it does."""
    each, single = Transmute.transmute_int_each, Transmute.transmute_int
    old = [str(i) for i in range(12_000)]
    old[place] = LONG_INT

    def for_loop(texts):
        out = []
        for i, text in enumerate(texts):
            try:
                out.append(single(text))
            except ValueError as exc:
                if PATHS[path].get("strict", True):
                    exc.add_note(f"at index {i} of the column (texts)")
                    raise
                out.append(None)
        return out

    new = "-1"
    got = run_with_hook(lambda t: each(t, **PATHS[path]), list(old), change, new)
    want = run_with_hook(for_loop, list(old), change, new)
    assert (got if isinstance(got, tuple) else values(got)) == want


# --- a fuzz of changes made by the single function's Python code ---------------------

# The kinds of texts of a fuzzed column: ints the typed reader reads, ones it refuses
# (the single function's error, or missing with strict=False), non-ASCII digits (the
# single function's), and long ints, whose int() runs the Python code that changes the list.
FUZZ_TEXTS = ["7", "-12", "2147483647", "x", "1.5", "", "\u0661\u0662", " 3 ", LONG_INT]


def random_change(rng, texts):
    """One change of `texts`, chosen by `rng`: what Python code may do to a list."""
    kind = rng.randrange(5)
    n = len(texts)
    if kind == 0:
        texts.clear()
    elif kind == 1:
        del texts[rng.randrange(n + 1):]
    elif kind == 2:
        texts.extend(rng.choice(FUZZ_TEXTS) for _ in range(rng.randrange(6000)))
    elif kind == 3 and n:
        texts[rng.randrange(n)] = rng.choice(FUZZ_TEXTS)
    else:
        texts.insert(rng.randrange(n + 1), rng.choice(FUZZ_TEXTS))


def run_with_random_changes(call, texts, seed):
    """call(texts) with a profile hook that, at each Python function of the parser of long
    decimals that int() calls, changes `texts` as a generator seeded with `seed` says: the
    same changes at the same places, whatever reads the list, as long as it reads the same
    texts in the same order."""
    rng = random.Random(seed)

    def hook(frame, event, arg):
        if event == "call" and frame.f_code.co_filename.endswith("_pylong.py") and \
                rng.random() < 0.3:
            random_change(rng, texts)

    sys.setprofile(hook)
    try:
        return ("values", values(call(texts)))
    except ValueError as exc:
        return ("raised", type(exc), str(exc), getattr(exc, "__notes__", []))
    finally:
        sys.setprofile(None)


@PATH
@pytest.mark.parametrize("seed", range(40))
def test_random_changes_by_the_single_function_read_as_a_for_loop(path, seed, long_ints):
    rng = random.Random(seed)
    old = [rng.choice(FUZZ_TEXTS) for _ in range(rng.choice([10, 5000, 9000]))]
    strict = PATHS[path].get("strict", True)

    def for_loop(texts):
        out = []
        for i, text in enumerate(texts):
            try:
                out.append(Transmute.transmute_int(text))
            except ValueError as exc:
                if strict:
                    exc.add_note(f"at index {i} of the column (texts)")
                    raise
                out.append(None)
        return out

    got = run_with_random_changes(lambda t: Transmute.transmute_int_each(t, **PATHS[path]),
                                  list(old), seed)
    want = run_with_random_changes(for_loop, list(old), seed)
    assert got == want
