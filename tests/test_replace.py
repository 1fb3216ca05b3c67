"""replace_all, replace_first, replace_last and erase_all against str.replace and slicing."""

import operator

import pytest
from hypothesis import given, strategies as st

import quenfold.Glyphwork as g
from big_text import BIG, big_text
from oracle import error_of, find_error, fresh, no_attribute_error, replace_error

Q = "quenfold.Glyphwork."

ASCII = "abcabc a.b.c"
LATIN1 = "naïve café, café"
BMP = "ΩaΩ mega ω"
ASTRAL = "x\U0001F600y\U0001F600"


def last_replaced(s, old, new):
    pos = s.rfind(old)
    return s if pos < 0 else s[:pos] + new + s[pos + len(old):]


def add_none_error():
    return error_of(lambda: operator.iadd("abc", None))


# (s, old, new): every storage kind, and replacements that widen or narrow the
# text, including removing the only wide characters (the result must be as
# narrow as the interpreter makes it, or it compares unequal).
CASES = [
    (ASCII, "b", "X"), (ASCII, "abc", ""), (ASCII, ".", "-"), (ASCII, "", "-"), (ASCII, "z", "X"),
    (ASCII, "b", "é"), (ASCII, "c", "Ω"), (ASCII, "a", "\U0001F600"), (ASCII, ASCII, "X"),
    (ASCII, "", ""), (ASCII, "a", ""), (ASCII, "c", ""),
    (LATIN1, "ï", "i"), ("naïve", "ï", "i"), (LATIN1, "é", "e"), (LATIN1, "café", "Ω"), (LATIN1, "", "\U0001F600"),
    (LATIN1, "a", "b"),
    (BMP, "Ω", "o"), (BMP, "ω", "é"), (BMP, "mega", ""), (BMP, "ΩaΩ mega ω", "é"),
    (ASTRAL, "\U0001F600", "Ω"), (ASTRAL, "\U0001F600", ""), (ASTRAL, "y", "é"),
    ("x\U0001F600", "\U0001F600", "é"), ("\U0001F600x", "\U0001F600", ""),
    ("Ωa", "Ω", "b"), ("aé", "é", "Ω"),
    ("", "", "X"), ("", "", ""), ("", "a", "X"), ("abc", "abc", ""),
]


@pytest.mark.parametrize("s, old, new", CASES)
def test_agrees_with_the_interpreter(s, old, new):
    assert g.replace_all(s, old, new) == s.replace(old, new)
    assert g.replace_first(s, old, new) == s.replace(old, new, 1)
    assert g.replace_last(s, old, new) == last_replaced(s, old, new)
    assert g.erase_all(s, old) == s.replace(old, "")


@pytest.mark.parametrize("call, expected", [
    (lambda: g.replace_all("aaa", "aa", "b"), "ba"),
    (lambda: g.replace_all("abc", "", "-"), "-a-b-c-"),
    (lambda: g.erase_all("banana", "an"), "ba"),
    (lambda: g.erase_all("aaa", "aa"), "a"),
    (lambda: g.replace_first("abcabc", "b", "X"), "aXcabc"),
    (lambda: g.replace_last("abcabc", "b", "X"), "abcaXc"),
    (lambda: g.replace_last("a.b.c", ".", "-"), "a.b-c"),
    (lambda: g.replace_first("abc", "", "X"), "Xabc"),
    (lambda: g.replace_last("abc", "", "X"), "abcX"),
    (lambda: g.replace_first("", "", "X"), "X"),
    (lambda: g.replace_first("naïve", "ï", "i"), "naive"),
    (lambda: g.replace_first("abc", "abc", "X"), "X"),
    (lambda: g.replace_last("abc", "abc", "X"), "X"),
    (lambda: g.replace_first("abc", "abc", ""), ""),
])
def test_documented_results(call, expected):
    result = call()
    assert type(result) is str and result == expected


@pytest.mark.parametrize("function", [g.replace_first, g.replace_last])
@pytest.mark.parametrize("old, new", [("z", "X"), ("z", None), ("é", "X"), ("\U0001F600", "")])
def test_absent_old_gives_s_itself(function, old, new):
    s = fresh("abc")  # not a constant shared with anything else
    assert function(s, old, new) is s


def test_arguments_stay_unchanged():
    # Fresh strings that only the caller holds: a join onto any of them in
    # place would show here.
    s, old, new = fresh("abc"), fresh("ab"), fresh("xy")
    for function in (g.replace_first, g.replace_last, g.replace_all):
        assert function(s, old, new) == "xyc"
        assert function(s, "c", new) == "abxy"
        assert (s, old, new) == ("abc", "ab", "xy")


alphabet = st.sampled_from("abé\u03a9\U0001F600")


@given(s=st.text(alphabet=alphabet, max_size=14), old=st.text(alphabet=alphabet, max_size=3),
       new=st.text(alphabet=alphabet, max_size=3))
def test_property_against_plain_python(s, old, new):
    pos_first, pos_last = s.find(old), s.rfind(old)
    first = s if pos_first < 0 else s[:pos_first] + new + s[pos_first + len(old):]
    last = s if pos_last < 0 else s[:pos_last] + new + s[pos_last + len(old):]
    assert g.replace_first(s, old, new) == first
    assert g.replace_last(s, old, new) == last
    assert g.replace_all(s, old, new) == s.replace(old, new)
    assert g.erase_all(s, old) == s.replace(old, "")


# (function, call, expected exception, traceback lines: definition, then statement)
NONE_FAILURES = [
    ("replace_all", lambda: g.replace_all(None, "a", "b"), lambda: no_attribute_error("replace"),
     [40, 41]),
    ("replace_all", lambda: g.replace_all("abc", None, "b"),
     lambda: replace_error("abc", None, "b"), [40, 41]),
    ("replace_all", lambda: g.replace_all("abc", "z", None),
     lambda: replace_error("abc", "z", None), [40, 41]),
    ("replace_first", lambda: g.replace_first(None, None, None),
     lambda: no_attribute_error("find"), [42, 43]),
    ("replace_first", lambda: g.replace_first("abc", None, "x"), lambda: find_error("abc", None),
     [42, 43]),
    ("replace_first", lambda: g.replace_first("abc", None, None), lambda: find_error("abc", None),
     [42, 43]),
    ("replace_first", lambda: g.replace_first("abc", "b", None), add_none_error, [42, 46]),
    ("replace_first", lambda: g.replace_first("abc", "a", None), add_none_error, [42, 46]),
    ("replace_first", lambda: g.replace_first("abc", "", None), add_none_error, [42, 46]),
    ("replace_last", lambda: g.replace_last(None, "a", "b"),
     lambda: no_attribute_error("rfind"), [47, 48]),
    ("replace_last", lambda: g.replace_last("abc", None, "x"), lambda: find_error("abc", None),
     [47, 48]),
    ("replace_last", lambda: g.replace_last("abc", "b", None), add_none_error, [47, 51]),
    ("replace_last", lambda: g.replace_last("abc", "c", None), add_none_error, [47, 51]),
    ("erase_all", lambda: g.erase_all(None, "a"), lambda: no_attribute_error("replace"),
     [52, 53]),
    ("erase_all", lambda: g.erase_all("abc", None), lambda: replace_error("abc", None, ""),
     [52, 53]),
]


@pytest.mark.parametrize("name, call, interpreter_error, lines", NONE_FAILURES)
def test_none_failures(fails_like, name, call, interpreter_error, lines):
    expected = interpreter_error()
    fails_like(call, type(expected), str(expected), Q + name, lines)


@pytest.mark.slow
@pytest.mark.bigmem(half=True)  # 4.6 GiB under the sanitizer
def test_positions_beyond_32_bits():
    s = big_text()
    last_b = s.rfind("b")
    assert last_b == 2**31 + 15

    result = g.replace_last(s, "b", "XY")
    assert len(result) == BIG + 1
    assert result.rfind("XY") == last_b
    assert result[last_b - 2:] == "azXY"
    assert result.count("b") == 14
    del result

    result = g.replace_first(s, "z", "")
    assert len(result) == BIG - 1
    assert result.find("b", last_b - 2) == last_b - 1
    assert result.find("z") == -1
    del result
