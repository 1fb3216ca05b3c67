"""Hostile and unusual input for every function, compared with their
plain-Python meaning (tests/reference_model.py): results, exception types and
messages."""

import decimal
import itertools
import warnings

import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import reference_model as model
from hostile import (Boom, ClaimsToBeAnInt, EqDeclines, EqRaises, EqTruthRaises,
                     EqualsEverything, FloatReprRaises, FloatStrGivesSubclass, FloatStrRaises,
                     FloatWithOwnStr, IndexOnly, IntRaises, IntReturns, IntStrNotStr,
                     IntStrRaises, IntSubclass, IntWithOwnStr, IntWithRaisingConversions, Spy)

# Every combination of the hostile texts, and texts of ten million code points:
# run by the release and sanitizer runs, left out of the distribution checks,
# which test packaging.
pytestmark = pytest.mark.slow


# Lone and reversed surrogates, NUL, the largest code point, every storage kind
# (and all of them in one text), case mappings that change the length, the
# white space the strip functions and the float conversion disagree on.
HOSTILE_TEXTS = (
    "", "a", "\ud800", "a\ud800b", "\udfff\ud800", "\x00", "a\x00b\x00", "\U0010ffff",
    "x\U0010ffffy", "aé€\U0001F600", "é", "€", "ß", "İ", "ΣΑΣ", " \t\n\x1c\x85\u2028\u3000",
    "1_000", "\u0663.\u0665", "-inf", "TRUE", None,
)
HOSTILE_NUMBERS = (0, 1, -1, 2**31 - 1, True)


def hostile_calls(fn):
    if fn.kinds == ("object",):
        return [((value,), {}) for value in HOSTILE_OBJECTS]
    pools = [HOSTILE_TEXTS if kind == "str" else HOSTILE_NUMBERS for kind in fn.kinds]
    return [(args, {}) for args in itertools.product(*pools)]


HOSTILE_OBJECTS = (
    0, -0.0, 2**63, -2**100, 5e-324, 1.7976931348623157e308, float("inf"), float("-nan"),
    True, False, IntWithOwnStr(7), FloatWithOwnStr(0.5), decimal.Decimal("1.5"), 1j, b"1", "1",
    None, [1], object(),
)


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_hostile_texts_in_every_combination(fn):
    assert model.mismatches(fn, hostile_calls(fn)) == []


# --- very long texts ----------------------------------------------------------

LONG = 10**7


@pytest.fixture(scope="module")
def long_texts():
    """Texts of 10**7 code points in each storage kind, with a different
    character at the end."""
    return {kind: body * (LONG - 1) + end
            for kind, body, end in (("ascii", "a", "b"), ("latin1", "é", "b"),
                                    ("ucs2", "€", "é"), ("ucs4", "\U0001F600", "a"))}


def long_calls(fn, texts):
    a, l1, l2, l4 = texts["ascii"], texts["latin1"], texts["ucs2"], texts["ucs4"]
    digits = "7" * LONG
    if fn.kinds == ("object",):
        return [((10**4300 - 1,), {}), ((10**4300,), {})]
    if len(fn.kinds) == 1:
        return [((t,), {}) for t in (a, l1, l2, l4, digits, " " * LONG + "1")]
    if fn.name == "find_nth":
        return [((a, "a", 5), {}), ((l4, "\U0001F600", 12345), {}), ((l2, "é", 0), {}),
                ((a, "b", 1), {}), ((l1, "", 3), {})]
    two = [(a, "b"), (a, a), (l1, "é" * 3), (l2, "€é"), (l4, "a"), (l4, l2), ("b", a),
           (a, "\U0001F600")]
    if len(fn.kinds) == 2:
        return [(args, {}) for args in two]
    return [((s, old, new), {}) for (s, old), new in zip(two, ("x", "", "\U0010ffff", a,
                                                                "é", "", "yy", "€"))]


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_texts_of_ten_million_code_points(fn, long_texts):
    """Positions are exact and results whole at any length."""
    assert model.mismatches(fn, long_calls(fn, long_texts)) == []


# --- str subclasses ------------------------------------------------------------

@pytest.fixture
def spy():
    Spy.calls = []
    yield Spy
    Spy.calls = []


def spied_calls(fn):
    calls = []
    for index, kind in enumerate(fn.kinds):
        if kind == "int32":
            continue
        for value in (Spy("abc"), Spy(""), Spy("1.5"), Spy("true")):
            args = list(fn.cases[0])
            args[index] = value
            calls.append((tuple(args), {}))
            calls.append(((), dict(zip(fn.params, args))))  # and by keyword
    return calls


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_str_subclasses_are_refused_without_running_their_methods(fn, spy):
    calls = spied_calls(fn)
    wrong = model.mismatches(fn, calls)
    refused = {model.outcome(lambda: fn.function(*args, **kwargs))[1] for args, kwargs in calls}
    assert spy.calls == [], f"the subclass's methods ran: {spy.calls}"
    assert wrong == []
    assert refused == {TypeError}


def test_a_claimed_class_is_not_believed():
    fn = model.BY_NAME["transmute_string"]
    ClaimsToBeAnInt.looked = []
    with pytest.raises(TypeError, match="^Expected int or float$"):
        fn.function(ClaimsToBeAnInt())
    assert ClaimsToBeAnInt.looked == []


# --- odd integers for find_nth's n ---------------------------------------------

ODD_NS = (
    IntRaises(), IntReturns(1.5), IntReturns("1"), IntReturns(None), IntReturns(2**31),
    IntReturns(-2**31 - 1), IntReturns(2**70), IntReturns(1),
    IntReturns(IntWithRaisingConversions(2)), IntReturns(True), IntWithRaisingConversions(1),
    IntWithRaisingConversions(2**40), IndexOnly(), float("nan"), float("inf"), -float("inf"),
    1.99, -0.5, decimal.Decimal("2.7"), decimal.Decimal("NaN"), 1j, "1", None,
)


@pytest.mark.parametrize("n", ODD_NS, ids=repr)
def test_odd_integers_for_n(n, entries):
    fn = model.BY_NAME["find_nth"]
    IntWithRaisingConversions.used, IndexOnly.used = [], []
    with warnings.catch_warnings(record=True) as got_warnings:
        warnings.simplefilter("always")
        got = model.outcome(lambda: fn.function("hello hello", "l", n))
    with warnings.catch_warnings(record=True) as want_warnings:
        warnings.simplefilter("always")
        want = model.outcome(lambda: model.call_model(fn, ("hello hello", "l", n)))
    assert model.same_outcome(got, want), f"{model.show(got)}, expected {model.show(want)}"
    assert [(w.category, str(w.message)) for w in got_warnings] == \
        [(w.category, str(w.message)) for w in want_warnings]
    assert IntWithRaisingConversions.used == IndexOnly.used == []
    if got[0] == "raise":
        try:
            fn.function("hello hello", "l", n)
        except Exception as exc:  # a failed conversion is a binding error
            assert entries(exc) == [("quenfold.Glyphwork.find_nth", 28)]


def test_an_int_subclass_from_int_is_an_error_under_error_filters():
    fn = model.BY_NAME["find_nth"]
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        got = model.outcome(lambda: fn.function("hello", "l", IntReturns(True)))
        want = model.outcome(lambda: model.call_model(fn, ("hello", "l", IntReturns(True))))
    assert got[1] is DeprecationWarning
    assert model.same_outcome(got, want)


# --- numbers whose text conversion misbehaves -------------------------------------

ODD_NUMBERS = (IntStrRaises(3), FloatStrRaises(2.5), FloatReprRaises(1.0), IntStrNotStr(1),
               FloatStrGivesSubclass(1.0), IntSubclass(12), 10**4301, -10**4301)


@pytest.mark.parametrize("num", ODD_NUMBERS, ids=lambda v: type(v).__name__)
def test_numbers_whose_str_misbehaves(num, entries, spy):
    fn = model.BY_NAME["transmute_string"]
    got = model.outcome(lambda: fn.function(num))
    want = model.outcome(lambda: model.call_model(fn, (num,)))
    assert model.same_outcome(got, want), f"{model.show(got)}, expected {model.show(want)}"
    if got[0] == "ok":
        assert type(got[1]) is type(want[1])  # a subclass __str__ gives is kept
    else:
        try:
            fn.function(num)
        except Exception as exc:  # a failure of the str conversion: line 10 only
            assert entries(exc) == [("quenfold.Transmute.transmute_string", 10)]


# --- keyword names that are str subclasses --------------------------------------

def keyword_calls(fn):
    """The last parameter passed under a str-subclass keyword name, the others
    by position."""
    first = fn.cases[0]
    head, last = first[:-1], first[-1]
    name = fn.params[-1]
    calls = []
    for key in (EqRaises(name), EqualsEverything("zzz"), EqDeclines(name), EqDeclines("zzz"),
                EqTruthRaises(name)):
        calls.append((head, {key: last}))
    calls.append((head, {EqDeclines(fn.params[0]): first[0]}))  # a name bound by position
    return calls


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_keyword_names_that_are_str_subclasses(fn, entries):
    EqRaises.compared = set()
    calls = keyword_calls(fn)
    assert model.mismatches(fn, calls) == []
    # The interpreter hands the name over as it is: the subclass's own __eq__
    # runs (reflected, first), with a parameter name as the other operand.
    assert EqRaises.compared == {(EqRaises, str)}
    with pytest.raises(Boom, match="^from __eq__$") as raised:
        fn.function(*calls[0][0], **calls[0][1])
    assert entries(raised.value) == [(fn.qualified_name, model_definition_line(fn))]


def model_definition_line(fn):
    return fn.function.__code__.co_firstlineno


# --- arbitrary text ------------------------------------------------------------

CHARACTERS = st.one_of(
    st.characters(exclude_categories=()),  # surrogates included
    st.sampled_from(["\ud800", "\udfff", "\x00", "\U0010ffff", "é", "€", "\U0001F600", "ß",
                     "İ", "Σ", " ", "\x1c", "\x85", "\u3000"]),
)
TEXTS = st.text(CHARACTERS, max_size=24)
NUMERIC_TEXTS = st.lists(st.sampled_from(
    ["0", "1", "9", "_", ".", "e", "E", "+", "-", " ", "\t", "inf", "nan", "INFINITY",
     "\u0663", "\u00a0", "\x1c", "x", "true", "ON"]), max_size=10).map("".join)
STRINGS = st.one_of(st.none(), TEXTS, NUMERIC_TEXTS)
INT32S = st.one_of(st.integers(-3, 12), st.integers(), st.booleans(),
                   st.floats(allow_nan=True, allow_infinity=True), st.none(), TEXTS)
OBJECTS = st.one_of(st.integers(), st.floats(allow_nan=True, allow_infinity=True),
                    st.booleans(), st.none(), TEXTS, st.complex_numbers(), st.decimals())
KIND_STRATEGY = {"str": STRINGS, "int32": INT32S, "object": OBJECTS}


def calls_of(fn):
    """Arbitrary values, the first `positional` of them by position and the
    rest by keyword in any order."""
    values = st.tuples(*[KIND_STRATEGY[kind] for kind in fn.kinds])
    return values.flatmap(lambda args: st.tuples(
        st.just(args), st.integers(0, len(args)),
        st.permutations(range(len(args)))))


@pytest.mark.parametrize("fn", model.FUNCTIONS, ids=repr)
def test_arbitrary_input_matches_the_model(fn):
    @settings(max_examples=150, deadline=None, database=None,
              suppress_health_check=[HealthCheck.too_slow])
    @given(calls_of(fn))
    def check(call):
        values, positional, order = call
        args = values[:positional]
        kwargs = {fn.params[i]: values[i] for i in order if i >= positional}
        assert model.mismatches(fn, [(args, kwargs)]) == []

    check()
