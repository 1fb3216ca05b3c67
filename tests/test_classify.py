"""is_alpha, is_punct and is_any_of, checked against re.fullmatch and plain
Python, and the by-name lookup of `re` at every call."""

import builtins
import operator
import re
import time

import pytest
from hypothesis import given, strategies as st

from quenfold import Glyphwork as G
from hostile import BoolGivesInt, BoolRaises, StrSubclass
from oracle import error_of

Q = "quenfold.Glyphwork."
ALPHA = "[A-Za-z]+"
PUNCT = r"[^\w\s]"
ABSENT = object()


def matches(pattern, text):
    return re.fullmatch(pattern, text) is not None


# ---------------------------------------------------------------- is_alpha / is_punct

ALPHA_CASES = [
    "",
    "a",
    "Z",
    "abcXYZ",
    "AbCdEfGhIjKlMnOpQrStUvWxYz",
    "abc1",
    "ab c",
    "ab_c",
    "caf\xe9",
    "\xe9",
    "abc\n",
    "\nabc",
    "\u0430\u0431\u0432",  # Cyrillic letters
    "\uff41",  # fullwidth a
    "\U0001d538",  # mathematical double-struck A
    "abc\U0001f600",
    "[A-Za-z]+",
]

PUNCT_CASES = [
    "",
    "!",
    "!!",
    "?",
    "_",
    "a",
    "1",
    " ",
    "\t",
    "\n",
    "\xa0",  # no-break space
    "\u3000",  # ideographic space
    "\u20ac",
    "\xa7",
    "\xb2",  # superscript two: a word character
    "\u0663",  # Arabic-Indic digit three
    "\xe9",
    "\U0001f600",
    "\U0001d538",
    "!a",
    "a!",
    "\\",
    "\0",
]


@pytest.mark.parametrize("text", ALPHA_CASES)
def test_is_alpha_agrees_with_fullmatch(text):
    assert G.is_alpha(text) is matches(ALPHA, text)


@pytest.mark.parametrize("text", PUNCT_CASES)
def test_is_punct_agrees_with_fullmatch(text):
    assert G.is_punct(text) is matches(PUNCT, text)


short_texts = st.text(
    st.one_of(st.sampled_from("aZ_1 !\n\xe9"), st.characters(max_codepoint=0xFF), st.characters()),
    max_size=3,
)


@given(short_texts)
def test_class_tests_agree_with_fullmatch(text):
    assert G.is_alpha(text) is matches(ALPHA, text)
    assert G.is_punct(text) is matches(PUNCT, text)


# ---------------------------------------------------------------- the name `re`


class Gives:
    """Stands for `re`: its fullmatch gives `answer`."""

    def __init__(self, answer):
        self.answer = answer

    def fullmatch(self, pattern, string):
        return self.answer


class FakeRe(Gives):
    """A stand-in for `re` that records the calls of its fullmatch."""

    def __init__(self, answer):
        super().__init__(answer)
        self.calls = []

    def fullmatch(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        return self.answer


class Bindings:
    """Binds or (with ABSENT) removes the name `re` in the module's namespace
    and in builtins."""

    def module(self, value):
        self._set(vars(G), value)

    def builtin(self, value):
        self._set(vars(builtins), value)

    @staticmethod
    def _set(namespace, value):
        if value is ABSENT:
            namespace.pop("re", None)
        else:
            namespace["re"] = value


@pytest.fixture
def rebind_re():
    """The bindings of `re`, with none in builtins to start with; the original
    ones come back afterwards, also when the test fails."""
    saved_module = vars(G)["re"]
    saved_builtin = vars(builtins).get("re", ABSENT)
    bindings = Bindings()
    bindings.builtin(ABSENT)
    try:
        yield bindings
    finally:
        bindings.module(saved_module)
        bindings.builtin(saved_builtin)
    assert G.is_alpha("abc") is True


@pytest.mark.parametrize("name, pattern", [("is_alpha", ALPHA), ("is_punct", PUNCT)])
def test_fullmatch_gets_pattern_and_text(name, pattern, rebind_re):
    fake = FakeRe(True)
    rebind_re.module(fake)
    text = "a\U0001f600"
    assert getattr(G, name)(text) is True
    assert fake.calls == [((pattern, text), {})]
    assert fake.calls[0][0][1] is text


TRUTHS = [True, False, None, 0, 1, 2.5, "", "x", [], [0], (), re.fullmatch("a", "a")]


@pytest.mark.parametrize("answer", TRUTHS, ids=repr)
@pytest.mark.parametrize("name", ["is_alpha", "is_punct"])
def test_the_truth_of_the_answer_decides(name, answer, rebind_re):
    rebind_re.module(Gives(answer))
    assert getattr(G, name)("!") is bool(answer)


def test_fullmatch_may_be_any_callable(rebind_re):
    class Namespace:
        pass

    plain = Namespace()
    plain.fullmatch = lambda pattern, string: len(string) == 2
    rebind_re.module(plain)
    assert G.is_alpha("ab") is True
    assert G.is_punct("!") is False


@pytest.mark.parametrize("answer", [BoolRaises(), BoolGivesInt()], ids=repr)
@pytest.mark.parametrize("name, lines", [("is_alpha", (73, 74)), ("is_punct", (75, 76))])
def test_a_failing_truth_test_propagates(name, lines, answer, rebind_re, entries):
    error = error_of(lambda: bool(answer))
    rebind_re.module(Gives(answer))
    with pytest.raises(type(error), match=re.escape(str(error))) as info:
        getattr(G, name)("!")
    assert entries(info.value) == [(Q + name, line) for line in lines]


def test_each_call_looks_the_name_up_again(rebind_re):
    first, second = FakeRe(True), FakeRe(False)
    rebind_re.module(first)
    assert G.is_alpha("1") is True
    rebind_re.module(second)
    assert G.is_alpha("a") is False
    rebind_re.module(ABSENT)
    rebind_re.builtin(first)
    assert G.is_punct("a") is True  # found in builtins
    rebind_re.module(second)
    assert G.is_punct("!") is False  # the module's own binding comes first
    assert [len(first.calls), len(second.calls)] == [2, 2]


@pytest.mark.parametrize("name, lines", [("is_alpha", (73, 74)), ("is_punct", (75, 76))])
def test_no_re_anywhere_is_a_name_error(name, lines, rebind_re, entries):
    rebind_re.module(ABSENT)
    with pytest.raises(NameError) as info:
        getattr(G, name)("a")
    assert str(info.value) == "name 're' is not defined"
    assert entries(info.value) == [(Q + name, line) for line in lines]


class SameHashAsRe:
    """A key that collides with 're' in a dict and fails to compare."""

    def __hash__(self):
        return hash("re")

    def __eq__(self, other):
        raise LookupError("comparison refused")


def test_a_failing_namespace_lookup_propagates(rebind_re, entries):
    rebind_re.module(ABSENT)
    rebind_re.builtin(Gives(True))  # must not be reached
    key = SameHashAsRe()
    vars(G)[key] = None
    try:
        with pytest.raises(LookupError, match="comparison refused") as info:
            G.is_alpha("a")
    finally:
        del vars(G)[key]
    assert entries(info.value) == [(Q + "is_alpha", 73), (Q + "is_alpha", 74)]


class Raises:
    def fullmatch(self, pattern, string):
        raise KeyError(pattern)


@pytest.mark.parametrize(
    "stand_in, error",
    [
        (object(), error_of(lambda: object().fullmatch)),
        (Raises(), KeyError(ALPHA)),
        (Gives, error_of(lambda: Gives.fullmatch(ALPHA, "a"))),  # unbound: too few
    ],
    ids=["no fullmatch", "fullmatch raises", "fullmatch refuses the call"],
)
def test_a_failing_fullmatch_propagates(stand_in, error, rebind_re, entries):
    rebind_re.module(stand_in)
    with pytest.raises(type(error)) as info:
        G.is_alpha("a")
    assert str(info.value) == str(error)
    assert entries(info.value) == [(Q + "is_alpha", 73), (Q + "is_alpha", 74)]


# ---------------------------------------------------------------- is_any_of

ANY_OF_CASES = [
    ("", ""),
    ("", "abc"),
    ("abc", ""),
    ("abc", "xyz"),
    ("abc", "xyc"),
    ("abc", "cxy"),
    ("xyzc", "abc"),
    ("abc", "ABC"),
    ("caf\xe9", "\xc9"),
    ("\xe9", "e\u0301"),
    ("\u20ac", "a\u20ac"),
    ("\u20ac", "\xac"),
    ("xyz\U0001f600", "\U0001f600"),
    ("\U0001f600", "abc\U0001f600"),
    ("\U0001f600", "\uf600"),  # same low 16 bits only
    ("\uf600", "\U0001f600"),
    ("\U00010041", "A"),
    ("\u0141", "A"),
    ("A", "\u0141\U00010041"),
    ("a" * 1000 + "z", "z"),
    ("z", "a" * 1000 + "z"),
    ("\0", "a\0"),
]


@pytest.mark.parametrize("s1, s2", ANY_OF_CASES)
def test_is_any_of_agrees_with_sets(s1, s2):
    assert G.is_any_of(s1, s2) is (not set(s1).isdisjoint(s2))


def test_empty_s1_never_looks_at_s2():
    assert G.is_any_of("", None) is False


any_texts = st.text(
    st.one_of(st.sampled_from("abAB\xe9\u20ac"), st.characters(max_codepoint=0xFF), st.characters()),
    max_size=8,
)


@given(any_texts, any_texts)
def test_is_any_of_agrees_with_python(s1, s2):
    assert G.is_any_of(s1, s2) is any(c in s2 for c in s1)


# Long texts take a table of s2's code points instead of one search per code point of s1.
# Alphabets with no code point in common, by storage kind (1, 2 or 4 bytes per code point);
# each spans a 64-bit word boundary of such a table.
LEFT = {1: "abcdefghij\x80\xbf\xff", 2: "\u0100\u013f\u0140\uffff", 4: "\U00010000\U0010ffff\U0001f600"}
RIGHT = {1: "ABCDEFGHIJ?@\xc0", 2: "\u0180\u01bf\ufffe", 4: "\U0001003f\U00010040\U0010fffe"}
KINDS = [1, 2, 4]


def long_text(alphabet, length=5000):
    return (alphabet * (length // len(alphabet) + 1))[:length]


@pytest.mark.parametrize("kind1", KINDS)
@pytest.mark.parametrize("kind2", KINDS)
@pytest.mark.parametrize("where", ["nowhere", "s1 first", "s1 last", "s2 first", "s2 last",
                                   "low bits only"])
def test_is_any_of_long_texts_in_every_storage_kind(kind1, kind2, where):
    s1, s2 = long_text(LEFT[kind1]), long_text(RIGHT[kind2])
    shared = RIGHT[kind2][-1]
    if where == "s1 first":
        s1 = shared + s1[1:]
    elif where == "s1 last":
        s1 = s1[:-1] + shared
    elif where == "s2 first":
        s1, s2 = s1[:-1] + LEFT[kind1][0], LEFT[kind1][0] + s2[1:]
    elif where == "s2 last":
        s2 = s2[:-1] + LEFT[kind1][-1]
    elif where == "low bits only":  # the same bit of another table word, the same low 16 bits
        code = ord(shared)
        s1 = s1[:-2] + chr(code ^ 0x40) + chr(code - 0x10000 if code > 0xFFFF else code ^ 0x100)
    assert G.is_any_of(s1, s2) is (not set(s1).isdisjoint(s2))


@pytest.mark.parametrize("length1, length2", [(63, 300), (64, 256), (64, 255), (100, 10000),
                                              (10000, 1), (10000, 0), (300, 300)])
def test_is_any_of_either_side_of_the_table(length1, length2):
    for last in ("A", "\xe9", "\u20ac", "\U0001f600", "b"):
        s1 = long_text("xyz", length1 - 1) + last
        s2 = long_text("ABC\xc9\u20ad\U0001f601", length2)
        assert G.is_any_of(s1, s2) is (not set(s1).isdisjoint(s2)), (length1, length2, last)


@pytest.mark.parametrize("kind", KINDS)
def test_is_any_of_takes_linear_time(kind):
    """Two texts of 10**6 code points with none in common: one search per code point would read
    10**12 code points (minutes); a table reads each text once."""
    s1 = long_text(LEFT[kind], 10**6)
    s2 = long_text(RIGHT[kind], 10**6)
    start = time.perf_counter()
    assert G.is_any_of(s1, s2) is False
    assert time.perf_counter() - start < 1.0


# ---------------------------------------------------------------- failures

NO_LEN = error_of(lambda: len(None))
NOT_ITERABLE = error_of(lambda: operator.contains(None, "a"))

FAILURES = [
    # (function, arguments, error, (definition line, statement line))
    ("is_alpha", (None,), error_of(lambda: re.fullmatch(ALPHA, None)), (73, 74)),
    ("is_punct", (None,), error_of(lambda: re.fullmatch(PUNCT, None)), (75, 76)),
    ("is_any_of", (None, "a"), NO_LEN, (77, 79)),
    ("is_any_of", (None, ""), NO_LEN, (77, 79)),
    ("is_any_of", (None, None), NO_LEN, (77, 79)),
    ("is_any_of", ("a", None), NOT_ITERABLE, (77, 80)),
    ("is_any_of", ("a" * 10**5, None), NOT_ITERABLE, (77, 80)),
    ("is_any_of", ("\U0001f600", None), NOT_ITERABLE, (77, 80)),
]


@pytest.mark.parametrize("name, args, error, lines", FAILURES)
def test_none_failures(name, args, error, lines, fails_like):
    fails_like(lambda: getattr(G, name)(*args), type(error), str(error), Q + name, lines)


@pytest.mark.parametrize("name, args", [("is_alpha", ("a",)), ("is_any_of", ("a", "a"))])
def test_str_subclass_is_refused(name, args, entries):
    with pytest.raises(TypeError) as info:
        getattr(G, name)(*args[:-1], StrSubclass(args[-1]))
    assert "got StrSubclass" in str(info.value)
    assert entries(info.value) == []


# ---------------------------------------------------------------- references
# The calls' own paths are walked by test_leaks_all.py; what stands in for `re`
# here is no call of the model.


class Truthy:
    def __bool__(self):
        return True


@pytest.mark.parametrize(
    "module_re",
    [Gives(Truthy()), Gives(BoolRaises()), Gives(BoolGivesInt()), object(), Raises(), ABSENT],
    ids=["truthy answer", "answer refuses truth", "answer's truth not bool", "no fullmatch",
         "fullmatch raises", "no re"],
)
def test_no_leak_with_stand_ins(module_re, rebind_re, no_leak):
    rebind_re.module(module_re)
    text = "abc"
    answer = getattr(module_re, "answer", None)
    no_leak(lambda: G.is_alpha(text), watch=(text, module_re, answer))
