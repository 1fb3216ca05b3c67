"""starts_with, ends_with, equals and icequals, checked against the interpreter's
own str operations."""

import operator

import pytest
from hypothesis import given, strategies as st

from quenfold import Glyphwork as G
from hostile import StrSubclass
from oracle import error_of, fresh

Q = "quenfold.Glyphwork."

# One text of each storage kind, with a second one of the same kind.
ASCII, ASCII2 = "hello", "world"
LATIN1, LATIN1_2 = "caf\xe9s", "na\xefve"
BMP, BMP2 = "\u20acuro\u0142", "\u0416\u0443\u043a"
ASTRAL, ASTRAL2 = "\U0001d538lph\U0001f600", "\U00010400x"


def hashed(text):
    copy = fresh(text)
    hash(copy)
    return copy


# ---------------------------------------------------------------- starts_with / ends_with

AFFIX_CASES = [
    ("", ""),
    (ASCII, ""),
    (ASTRAL, ""),
    ("", "a"),
    ("", ASTRAL),
    (ASCII, ASCII),
    (ASCII, fresh(ASCII)),
    (BMP, hashed(BMP)),
    (ASCII, ASCII + "!"),
    (ASCII, "he"),
    (ASCII, "lo"),
    (ASCII, "h"),
    (ASCII, "o"),
    (ASCII, "x"),
    (ASCII, "hellO"),
    # the affix's code points fit a narrower storage kind than the text's
    ("ab\u1234", "ab"),
    ("\u1234ab", "ab"),
    ("ab\U0001f600", "ab"),
    ("\U0001f600ab", "ab"),
    ("\xe9\u20ac\U0001f600", "\xe9\u20ac"),
    ("\U0001f600\xe9\u20ac", "\xe9\u20ac"),
    ("\U0001f600\xe9\u20ac", "\u20ac"),
    ("\u20ac\xe9", "\xe9"),
    # a wider affix never fits a narrower text
    (ASCII, "h\u20ac"),
    (LATIN1, "s\U0001f600"),
    # same code units, different code points
    ("\u0141x", "A"),
    ("\U00010041y", "\u0041"),
    (LATIN1, "caf"),
    (LATIN1, "\xe9s"),
    (LATIN1, "cafe"),
    (BMP, "\u20ac"),
    (BMP, "\u0142"),
    (BMP, "uro\u0142"),
    (BMP, "\u20acurO"),
    (ASTRAL, "\U0001d538"),
    (ASTRAL, "\U0001f600"),
    (ASTRAL, "ph\U0001f600"),
    (ASTRAL, "\U0001d539"),
    (ASTRAL, "\U0001f601"),
]


@pytest.mark.parametrize("s, prefix", AFFIX_CASES)
def test_starts_with_agrees_with_str_startswith(s, prefix):
    assert G.starts_with(s, prefix) is s.startswith(prefix)


@pytest.mark.parametrize("s, suffix", AFFIX_CASES)
def test_ends_with_agrees_with_str_endswith(s, suffix):
    # Every text, the empty one too, ends with the empty text.
    assert G.ends_with(s, suffix) is s.endswith(suffix)


def test_keywords_bind_by_name():
    assert G.starts_with(prefix="ab", s="abc") is True
    assert G.ends_with(suffix="bc", s="abc") is True
    assert G.equals(str2="a", str1="a") is True
    assert G.icequals(str2="A", str1="a") is True


# ---------------------------------------------------------------- equals / icequals

EQUALS_CASES = [
    (None, None),
    (None, ""),
    ("", None),
    (None, ASCII),
    (ASTRAL, None),
    ("", ""),
    ("", fresh("")),
    (ASCII, ASCII),
    (ASCII, fresh(ASCII)),
    (hashed(ASCII), fresh(ASCII)),
    (hashed(ASCII), hashed(ASCII)),
    (LATIN1, fresh(LATIN1)),
    (hashed(BMP), hashed(BMP)),
    (ASTRAL, fresh(ASTRAL)),
    (ASCII, ASCII2),
    (hashed(ASCII), hashed(ASCII2)),
    (LATIN1, LATIN1_2),
    (BMP, BMP2),
    (ASTRAL, ASTRAL2),
    (ASCII, "Hello"),
    (ASCII, "hellO"),
    (ASCII, "hell"),
    ("a", "a\0"),
    ("x", "y"),
    ("\u20ac", fresh("\u20ac")),
    ("\U0001f600", "\U0001f601"),
    # same length, different storage kinds
    ("abcd", "abc\U0001f600"),
    ("abcd", "abc\xe9"),
    ("abc\u20ac", "abc\U0001f600"),
    ("\xe9", "\u20ac"),
    # precomposed and combining forms
    ("\xe9", "e\u0301"),
    ("caf\xe9", "cafe\u0301"),
]


@pytest.mark.parametrize("str1, str2", EQUALS_CASES)
def test_equals_agrees_with_eq(str1, str2):
    assert G.equals(str1, str2) is (str1 == str2)
    assert G.equals(str2, str1) is (str2 == str1)


ICEQUALS_CASES = [
    ("", ""),
    ("Hello", "hELLO"),
    ("Hello", "hELLo!"),
    ("CAF\xc9", "caf\xe9"),
    ("\xdf", "SS"),  # lowercasing is not case folding
    ("\xdf", "ss"),
    ("\u1e9e", "\xdf"),  # capital sharp s lowercases to a sharp s
    ("STRASSE", "stra\xdfe"),
    ("\u0130", "i\u0307"),  # lowercasing changes the length
    ("\u0130", "i"),
    ("\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"),  # final sigma
    ("\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c3"),
    ("\U00010400", "\U00010428"),
    ("\U00010400x", "\U00010428X"),
    ("\u212a", "k"),  # Kelvin sign
    ("abc", "abd"),
    (ASTRAL, ASTRAL),
    ("\u01c5", "\u01c6"),  # title-case digraph
    ("a", "A\u0301"),
]


@pytest.mark.parametrize("str1, str2", ICEQUALS_CASES)
def test_icequals_agrees_with_str_lower(str1, str2):
    assert G.icequals(str1, str2) is (str1.lower() == str2.lower())
    assert G.icequals(str2, str1) is (str2.lower() == str1.lower())


# ---------------------------------------------------------------- properties

# Texts mixing all storage kinds, with a bias towards a few letters so that
# equal and overlapping texts come up often.
chars = st.one_of(
    st.sampled_from("aAbB\xdf\u0130\u03a3"),
    st.characters(max_codepoint=0xFF),
    st.characters(max_codepoint=0xFFFF),
    st.characters(),
)
texts = st.text(chars, max_size=12)


@st.composite
def text_and_affix(draw):
    s = draw(texts)
    kind = draw(st.sampled_from(["prefix", "suffix", "middle", "any"]))
    cut = draw(st.integers(0, len(s)))
    if kind == "prefix":
        affix = s[:cut]
    elif kind == "suffix":
        affix = s[cut:]
    elif kind == "middle":
        affix = s[cut // 2 : cut]
    else:
        affix = draw(texts)
    return s, fresh(affix)


@given(text_and_affix())
def test_affix_tests_agree_with_str(pair):
    s, affix = pair
    assert G.starts_with(s, affix) is s.startswith(affix)
    assert G.ends_with(s, affix) is s.endswith(affix)


@given(texts, texts)
def test_equality_tests_agree_with_python(a, b):
    assert G.equals(a, b) is (a == b)
    assert G.equals(a, fresh(a)) is True
    assert G.icequals(a, b) is (a.lower() == b.lower())
    assert G.icequals(a, a.upper()) is (a.lower() == a.upper().lower())


# ---------------------------------------------------------------- failures


NO_LEN = error_of(lambda: len(None))
NOT_SUBSCRIPTABLE = error_of(lambda: operator.getitem(None, slice(0, 1)))
LOWER_OF_NONE = error_of(lambda: str.lower(None))

FAILURES = [
    # (function, arguments, error, (definition line, statement line))
    ("starts_with", (None, None), NO_LEN, (54, 55)),
    ("starts_with", ("abc", None), NO_LEN, (54, 55)),
    ("starts_with", (None, "a"), NOT_SUBSCRIPTABLE, (54, 56)),
    ("starts_with", (None, ""), NOT_SUBSCRIPTABLE, (54, 56)),
    ("ends_with", (None, None), NO_LEN, (58, 59)),
    ("ends_with", ("abc", None), NO_LEN, (58, 59)),
    ("ends_with", (None, "a"), NOT_SUBSCRIPTABLE, (58, 60)),
    ("ends_with", (None, ""), NOT_SUBSCRIPTABLE, (58, 60)),
    ("icequals", (None, "a"), LOWER_OF_NONE, (70, 71)),
    ("icequals", ("A", None), LOWER_OF_NONE, (70, 71)),
    ("icequals", (None, None), LOWER_OF_NONE, (70, 71)),
]


@pytest.mark.parametrize("name, args, error, lines", FAILURES)
def test_none_failures(name, args, error, lines, fails_like):
    fails_like(lambda: getattr(G, name)(*args), type(error), str(error), Q + name, lines)


@pytest.mark.parametrize("name", ["starts_with", "ends_with", "equals", "icequals"])
def test_str_subclass_is_refused(name, entries):
    with pytest.raises(TypeError) as info:
        getattr(G, name)("abc", StrSubclass("abc"))
    assert "got StrSubclass" in str(info.value)
    assert entries(info.value) == []


@pytest.mark.parametrize("where", [0, 255, 256, 257, 999])
def test_icequals_long_ascii_texts_differing_in_one_place(where):
    text = "".join(chr(ord("a") + i % 26) for i in range(1000))
    shouted = text.upper()
    other = shouted[:where] + "#" + shouted[where + 1 :]
    assert G.icequals(text, shouted) is True
    assert G.icequals(text, other) is (text.lower() == other.lower())
    assert G.icequals(other, text) is False
