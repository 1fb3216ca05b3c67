"""find_first, find_last and find_nth: spans agree with str.find / str.rfind."""

import sys
import time

import pytest
from hypothesis import given, strategies as st

import quenfold.Glyphwork as g
from big_text import BIG, big_text
from oracle import c_long_error, find_error, no_attribute_error

Q = "quenfold.Glyphwork."
NOT_FOUND = (-1, -1)

# One text of every storage kind, each with repeated and overlapping parts.
ASCII = "hello world, hello"
LATIN1 = "naïve café, caféé"
BMP = "ΩΩ mega Ω ωΩΩ"
ASTRAL = "\U0001F600x\U0001F600\U0001F600yx"


def span(pos, sub):
    return NOT_FOUND if pos < 0 else (pos, pos + len(sub))


def occurrences(s, sub):
    """Every start of `sub` in `s`, overlapping ones included."""
    return [i for i in range(len(s) + 1) if s.startswith(sub, i)]


def nth_span(s, sub, n):
    starts = occurrences(s, sub)
    return (starts[n], starts[n] + len(sub)) if 0 <= n < len(starts) else NOT_FOUND


CASES = [
    (ASCII, "l"), (ASCII, "hello"), (ASCII, "o w"), (ASCII, "xyz"), (ASCII, ""),
    (ASCII, "é"), (ASCII, ASCII), (ASCII, ASCII + "!"),
    (LATIN1, "café"), (LATIN1, "é"), (LATIN1, "e"), (LATIN1, "Ω"), (LATIN1, ""),
    (BMP, "Ω"), (BMP, "ΩΩ"), (BMP, "ω"), (BMP, "mega"), (BMP, "\U0001F600"),
    (ASTRAL, "x"), (ASTRAL, "\U0001F600"), (ASTRAL, "\U0001F600\U0001F600"), (ASTRAL, ""),
    ("", ""), ("", "a"), ("a", "a"),
]


@pytest.mark.parametrize("s, sub", CASES)
def test_first_and_last_agree_with_find_and_rfind(s, sub):
    assert g.find_first(s, sub) == span(s.find(sub), sub)
    assert g.find_last(s, sub) == span(s.rfind(sub), sub)


@pytest.mark.parametrize("s, sub", CASES)
def test_nth_walks_every_occurrence_then_stops(s, sub):
    starts = occurrences(s, sub)
    for n in range(len(starts) + 2):
        assert g.find_nth(s, sub, n) == nth_span(s, sub, n)
    assert g.find_nth(s, sub, -1) == NOT_FOUND


@pytest.mark.parametrize("call, expected", [
    (lambda: g.find_first("hello", "l"), (2, 3)),
    (lambda: g.find_last("hello", "l"), (3, 4)),
    (lambda: g.find_nth("hello", "l", 1), (3, 4)),
    (lambda: g.find_first("abc", ""), (0, 0)),
    (lambda: g.find_last("abc", ""), (3, 3)),
    (lambda: g.find_last("", ""), (0, 0)),
    (lambda: g.find_nth("abc", "", 3), (3, 3)),
    (lambda: g.find_nth("abc", "", 4), NOT_FOUND),
    (lambda: g.find_nth("aaaa", "aa", 1), (1, 3)),
    (lambda: g.find_nth("aaaa", "aa", 2), (2, 4)),
    (lambda: g.find_nth("aaaa", "aa", 3), NOT_FOUND),
    (lambda: g.find_nth("abcabc", "abc", 1), (3, 6)),
    (lambda: g.find_nth("abcabc", "abc", -1), NOT_FOUND),
    (lambda: g.find_first("naïve café", "café"), (6, 10)),
    (lambda: g.find_first("\U0001F600x", "x"), (1, 2)),
    (lambda: g.find_nth("aaa", "a", 1.9), (1, 2)),
    (lambda: g.find_nth("aaa", "a", True), (1, 2)),
    (lambda: g.find_nth(sub="b", n=0, s="abc"), (1, 2)),
])
def test_documented_spans(call, expected):
    result = call()
    assert result == expected
    assert type(result) is tuple and all(type(v) is int for v in result)


def test_not_found_is_one_object():
    results = [g.find_first("abc", "z"), g.find_last("abc", "z"), g.find_nth("abc", "z", 0),
               g.find_nth("abc", "b", 1), g.find_nth("abc", "b", -5), g.find_first("", "a")]
    assert results[0] == NOT_FOUND
    assert all(r is results[0] for r in results)


@pytest.mark.parametrize("find, first, second", [
    (g.find_first, ("abc", "b"), ("xbz", "b")),
    (g.find_last, ("abc", "b"), ("xbz", "b")),
    (g.find_nth, ("abc", "b", 0), ("xbz", "b", 0)),
    (g.find_first, ("abc", ""), ("abc", "")),
    (g.find_nth, ("aaaa", "aa", 1), ("aaaa", "aa", 1)),
])
def test_every_found_span_is_a_new_tuple(find, first, second):
    a, b = find(*first), find(*second)
    assert a == b
    assert a is not b
    # Nothing but the caller holds a span: no cache keeps one alive.
    assert sys.getrefcount(a) == sys.getrefcount(b) == 2
    # The not-found span stays the one shared object.
    assert find("abc", "z", *first[2:]) is find("xyz", "q", *first[2:])


text = st.text(alphabet=st.sampled_from("abé\u03a9\U0001F600"), max_size=14)


@given(s=text, sub=st.text(alphabet=st.sampled_from("abé\u03a9\U0001F600"), max_size=3),
       n=st.integers(-2, 16))
def test_property_against_plain_python(s, sub, n):
    assert g.find_first(s, sub) == span(s.find(sub), sub)
    assert g.find_last(s, sub) == span(s.rfind(sub), sub)
    assert g.find_nth(s, sub, n) == nth_span(s, sub, n)


# (call, expected exception, traceback lines after the definition line)
NONE_FAILURES = [
    ("find_first", lambda: g.find_first(None, "a"), lambda: no_attribute_error("find"), [16, 17]),
    ("find_first", lambda: g.find_first(None, None), lambda: no_attribute_error("find"), [16, 17]),
    ("find_first", lambda: g.find_first("abc", None), lambda: find_error("abc", None), [16, 17]),
    ("find_last", lambda: g.find_last(None, "a"), lambda: no_attribute_error("rfind"), [22, 23]),
    ("find_last", lambda: g.find_last("abc", None), lambda: find_error("abc", None), [22, 23]),
    ("find_nth", lambda: g.find_nth(None, "a", 0), lambda: no_attribute_error("find"), [28, 33]),
    ("find_nth", lambda: g.find_nth(None, None, 0), lambda: no_attribute_error("find"), [28, 33]),
    ("find_nth", lambda: g.find_nth("abc", None, 0), lambda: find_error("abc", None), [28, 33]),
    ("find_nth", lambda: g.find_nth("", None, -1), lambda: find_error("", None), [28, 33]),
    # A negative n is answered at once, after the same checks of s and sub.
    ("find_nth", lambda: g.find_nth(None, "a", -1), lambda: no_attribute_error("find"), [28, 33]),
    ("find_nth", lambda: g.find_nth(None, None, -2**31), lambda: no_attribute_error("find"),
     [28, 33]),
    ("find_nth", lambda: g.find_nth("abc", None, -1), lambda: find_error("abc", None), [28, 33]),
]


@pytest.mark.parametrize("name, call, interpreter_error, lines", NONE_FAILURES)
def test_none_failures(fails_like, name, call, interpreter_error, lines):
    expected = interpreter_error()
    fails_like(call, type(expected), str(expected), Q + name, lines)


@pytest.mark.parametrize("s, sub, n, error", [
    ("abc", "a", "x", TypeError("an integer is required")),
    (None, "a", "x", TypeError("an integer is required")),
    (1, 2, "x", TypeError("an integer is required")),
    ("abc", "a", 2**31, OverflowError("value too large to convert to int")),
    ("abc", "a", -2**31 - 1, OverflowError("value too large to convert to int")),
    (None, None, 2**70, None),
])
def test_nth_conversion_of_n_comes_first(entries, s, sub, n, error):
    if error is None:
        error = c_long_error(n)
    with pytest.raises(type(error)) as info:
        g.find_nth(s, sub, n)
    assert type(info.value) is type(error)
    assert str(info.value) == str(error)
    assert entries(info.value) == [(Q + "find_nth", 28)]


def test_nth_accepts_the_32_bit_extremes():
    assert g.find_nth("aaa", "a", 2**31 - 1) == NOT_FOUND
    assert g.find_nth("aaa", "a", -2**31) == NOT_FOUND


def test_negative_nth_is_answered_without_walking_the_occurrences():
    """No occurrence has a negative number, so the answer needs no search: here
    a walk would search twenty thousand times, comparing up to 20000 code points each time."""
    s, sub = "a" * 40000, "a" * 20000
    fastest = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        result = g.find_nth(s, sub, -1)
        fastest = min(fastest, time.perf_counter() - start)
    assert result is g.find_first("", "a")
    assert fastest < 0.05


@pytest.mark.slow
@pytest.mark.bigmem(half=True)  # 2.4 GiB under the sanitizer
def test_positions_beyond_32_bits():
    s = big_text()
    last_b = s.rfind("b")
    z = s.find("z")
    assert (z, last_b) == (2**31 + 14, 2**31 + 15)
    assert g.find_first(s, "z") == (z, z + 1)
    assert g.find_last(s, "b") == (last_b, last_b + 1)
    assert g.find_last(s, "zb") == (z, z + 2)
    assert g.find_last(s, "") == (BIG, BIG)
    assert g.find_nth(s, "b", 14) == (last_b, last_b + 1)
    assert g.find_nth(s, "b", 15) is g.find_nth(s, "b", -1) is g.find_first(s, "c")
    assert g.find_nth(s, "b", -1) == NOT_FOUND
