"""Argument binding: counts, keywords, integer conversion and the exact-str check."""

import ctypes
import decimal
import warnings

import pytest

import quenfold.Glyphwork as g
from oracle import c_function, c_long_error, error_of, fresh

UPPER = [("quenfold.Glyphwork.to_upper", 4)]
FIRST = [("quenfold.Glyphwork.find_first", 16)]
NTH = [("quenfold.Glyphwork.find_nth", 28)]

_vectorcall = c_function("PyObject_Vectorcall", ctypes.py_object, ctypes.py_object,
                         ctypes.POINTER(ctypes.py_object), ctypes.c_size_t, ctypes.py_object)
_call = c_function("PyObject_Call", ctypes.py_object, ctypes.py_object, ctypes.py_object,
                   ctypes.py_object)


def vectorcall(func, values, kwnames):
    """A C-level fast call: `values` holds the positional then the keyword
    values, `kwnames` the keyword names (any objects)."""
    argv = (ctypes.py_object * max(len(values), 1))(*values)
    return _vectorcall(func, argv, len(values) - len(kwnames), kwnames)


@pytest.fixture
def reaches_body(entries):
    """True when a call got past the binding: it returned, or it failed with
    the two entries of a failure inside the body."""
    def check(call):
        try:
            call()
        except Exception as exc:  # whatever the body does, the binding let it run
            return len(entries(exc)) == 2
        return True
    return check


@pytest.mark.parametrize("call, message, where", [
    (lambda: g.find_first(), "find_first() takes exactly 2 positional arguments (0 given)",
     FIRST),
    (lambda: g.find_first("abc", "b", "c"),
     "find_first() takes exactly 2 positional arguments (3 given)", FIRST),
    (lambda: g.find_first("abc", "b", "c", sub="x"),
     "find_first() takes exactly 2 positional arguments (3 given)", FIRST),
    (lambda: g.find_first(sub="b"), "find_first() takes exactly 2 positional arguments (0 given)",
     FIRST),
    (lambda: g.find_first("abc", s="a"),
     "find_first() got multiple values for keyword argument 's'", FIRST),
    (lambda: g.find_first("abc", text="b"),
     "find_first() got an unexpected keyword argument 'text'", FIRST),
    # Keywords are taken in order; the first bad one is reported.
    (lambda: g.find_first("abc", text="b", s="a"),
     "find_first() got an unexpected keyword argument 'text'", FIRST),
    (lambda: g.find_first("abc", s="a", text="b"),
     "find_first() got multiple values for keyword argument 's'", FIRST),
    (lambda: g.find_nth("abc", n=1), "find_nth() takes exactly 3 positional arguments (1 given)",
     NTH),
    (lambda: g.find_nth(sub="a", n=1), "find_nth() takes exactly 3 positional arguments (0 given)",
     NTH),
    (lambda: g.find_nth(s="a", x=1), "find_nth() got an unexpected keyword argument 'x'", NTH),
    (lambda: g.to_upper(**{"strïng": "a"}),
     "to_upper() got an unexpected keyword argument 'strïng'", UPPER),
    (lambda: g.to_upper(**{"strinġ": "a"}),
     "to_upper() got an unexpected keyword argument 'strinġ'", UPPER),
    (lambda: g.to_upper(**{"strinG": "a"}),
     "to_upper() got an unexpected keyword argument 'strinG'", UPPER),
], ids=lambda value: None if callable(value) else str(value)[:40])
def test_binding_error(call, message, where, entries):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message
    assert entries(info.value) == where


def test_keyword_name_made_at_run_time_binds():
    name = fresh("string")  # equal to the parameter name, but another object
    assert g.to_upper(**{name: "abc"}) == "ABC"


@pytest.mark.parametrize("call", [
    lambda: g.find_first(sub="b", s="abc"),
    lambda: g.find_first("abc", sub="b"),
    lambda: g.find_nth(n=1, sub="a", s="aaa"),
    lambda: g.find_nth("aaa", "a", n=1),
    lambda: g.find_nth(**{"s": "aaa", fresh("sub"): "a", "n": 1}),
])
def test_keywords_bind_in_any_order(call, reaches_body):
    assert reaches_body(call)


class Name(str):
    pass


class Spy(str):
    """A keyword name that records what it is compared with."""
    seen = []

    def __eq__(self, other):
        Spy.seen.append(str(other))
        return str.__eq__(self, other)

    __hash__ = str.__hash__


class Failing(str):
    def __eq__(self, other):
        raise LookupError("no comparison")

    __hash__ = str.__hash__


def test_keyword_name_of_a_str_subclass_binds():
    assert g.to_upper(**{Name("string"): "abc"}) == "ABC"


def test_keyword_name_of_a_str_subclass_unexpected(entries):
    with pytest.raises(TypeError) as info:
        g.to_upper(**{Name("text"): "abc"})
    assert str(info.value) == "to_upper() got an unexpected keyword argument 'text'"
    assert entries(info.value) == UPPER


def test_keyword_name_of_a_str_subclass_multiple_values(entries):
    with pytest.raises(TypeError) as info:
        g.find_first("abc", **{Name("s"): "a"})
    assert str(info.value) == "find_first() got multiple values for keyword argument 's'"
    assert entries(info.value) == FIRST


def test_str_subclass_name_decides_equality_itself():
    # The free parameters are searched first, then the ones bound by position.
    Spy.seen.clear()
    with pytest.raises(TypeError, match="multiple values for keyword argument 's'"):
        g.find_first("abc", **{Spy("s"): "a"})
    assert Spy.seen == ["sub", "s"]
    Spy.seen.clear()
    assert g.to_upper(**{Spy("string"): "abc"}) == "ABC"
    assert Spy.seen == ["string"]


def test_failing_comparison_stops_the_binding(entries):
    with pytest.raises(LookupError, match="no comparison") as info:
        g.to_upper(**{Failing("string"): "abc"})
    assert entries(info.value) == UPPER


@pytest.mark.parametrize("func, values, kwnames, message, where", [
    (g.to_upper, ["abc", "x"], (1,), "to_upper() keywords must be strings", UPPER),
    (g.find_first, ["abc", "b"], (b"sub",), "find_first() keywords must be strings", FIRST),
    (g.to_upper, [], (), "to_upper() takes exactly 1 positional argument (0 given)", UPPER),
    (g.to_upper, ["a", "b"], (), "to_upper() takes exactly 1 positional argument (2 given)",
     UPPER),
])
def test_c_level_call_errors(func, values, kwnames, message, where, entries):
    with pytest.raises(TypeError) as info:
        vectorcall(func, values, kwnames)
    assert str(info.value) == message
    assert entries(info.value) == where


def test_c_level_call_with_an_empty_keyword_tuple():
    assert vectorcall(g.to_upper, ["abc"], ()) == "ABC"
    assert vectorcall(g.to_upper, ["abc"], ("string",)) == "ABC"


def test_generic_call_with_a_non_str_key(entries):
    # The interpreter refuses the key before the function is entered.
    for call in (lambda: g.to_upper(**{1: "abc"}), lambda: _call(g.to_upper, (), {1: "abc"})):
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == "keywords must be strings"
        assert entries(info.value) == []


def test_generic_call_protocol():
    assert _call(g.to_upper, ("abc",), None) == "ABC"
    assert _call(g.to_upper, ("abc",), {}) == "ABC"
    assert _call(g.to_upper, (), {"string": "abc"}) == "ABC"


@pytest.mark.parametrize("call, param, type_name", [
    (lambda: g.find_first(1, 2), "s", "int"),
    (lambda: g.find_first("x", 2), "sub", "int"),
    (lambda: g.find_first(s=b"x", sub="y"), "s", "bytes"),
    (lambda: g.find_first(sub=Name("y"), s="x"), "sub", "Name"),
    (lambda: g.find_nth(1, 2, 3), "s", "int"),
    (lambda: g.find_nth("a", [], 3), "sub", "list"),
])
def test_exact_str_check(call, param, type_name, entries):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == (f"Argument '{param}' has incorrect type "
                               f"(expected str, got {type_name})")
    assert entries(info.value) == []


def test_n_is_converted_before_the_texts_are_checked(entries):
    with pytest.raises(TypeError) as info:
        g.find_nth(1, 2, "x")
    assert str(info.value) == "an integer is required"
    assert entries(info.value) == NTH


class IntLike:
    def __init__(self, value):
        self.value = value

    def __repr__(self):
        return f"IntLike({self.value!r})"

    def __int__(self):
        return self.value


class IndexOnly:
    def __index__(self):
        return 1

    def __repr__(self):
        return "IndexOnly()"


class RaisingInt:
    def __int__(self):
        raise ArithmeticError("no int")

    def __repr__(self):
        return "RaisingInt()"


class MyInt(int):
    pass


class IntSubclassWithInt(int):
    def __int__(self):
        raise AssertionError("an int is taken by value")


@pytest.mark.parametrize("value, expected", [
    ("x", TypeError("an integer is required")),
    (None, TypeError("an integer is required")),
    (1j, TypeError("an integer is required")),
    (IndexOnly(), TypeError("an integer is required")),
    (IntLike(1.5), TypeError("__int__ returned non-int (type float)")),
    (IntLike("1"), TypeError("__int__ returned non-int (type str)")),
    (RaisingInt(), ArithmeticError("no int")),
    (2**31, OverflowError("value too large to convert to int")),
    (-2**31 - 1, OverflowError("value too large to convert to int")),
    (2**63 - 1, OverflowError("value too large to convert to int")),
    (-2**63, OverflowError("value too large to convert to int")),
    (1e10, OverflowError("value too large to convert to int")),
    (IntLike(2**40), OverflowError("value too large to convert to int")),
    (2**63, c_long_error(2**63)),
    (2**70, c_long_error(2**70)),
    (-2**70, c_long_error(-2**70)),
    (float("nan"), error_of(lambda: int(float("nan")))),
    (float("inf"), error_of(lambda: int(float("inf")))),
], ids=repr)
def test_n_conversion_errors(value, expected, entries):
    with pytest.raises(Exception) as info:
        g.find_nth("aaa", "a", value)
    assert (info.type, str(info.value)) == (type(expected), str(expected))
    assert entries(info.value) == NTH


@pytest.mark.parametrize("value", [0, 1, -1, 2**31 - 1, -2**31, True, MyInt(2), 1.9, -1.9,
                                   decimal.Decimal("3.7"), IntLike(5), IntLike(-2**31),
                                   IntSubclassWithInt(1)], ids=repr)
def test_n_accepted(value, reaches_body):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert reaches_body(lambda: g.find_nth("aaa", "a", value))


DEPRECATED = ("__int__ returned non-int (type {}).  The ability to return an instance of a "
              "strict subclass of int is deprecated, and may be removed in a future version "
              "of Python.")


@pytest.mark.parametrize("result", [True, MyInt(1)], ids=["bool", "MyInt"])
def test_int_subclass_from_int_is_deprecated(result, reaches_body):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert reaches_body(lambda: g.find_nth("aaa", "a", IntLike(result)))
    assert [(w.category, str(w.message)) for w in caught] == [
        (DeprecationWarning, DEPRECATED.format(type(result).__name__))]


def test_int_subclass_from_int_under_error_filter(entries):
    with warnings.catch_warnings():
        warnings.simplefilter("error", DeprecationWarning)
        with pytest.raises(DeprecationWarning) as info:
            g.find_nth("aaa", "a", IntLike(True))
    assert str(info.value) == DEPRECATED.format("bool")
    assert entries(info.value) == NTH


LEAK_PATHS = {
    "multiple-values": lambda text: g.find_first(text, s=text),
    "unexpected": lambda text: g.find_first(text, other=text),
    "too-many": lambda text: g.find_first(text, text, text, sub=text),
    "unbound": lambda text: g.find_nth(text, n=1),
    "run-time-name": lambda text: g.to_upper(**{fresh("string"): text}),
    "subclass-name": lambda text: g.to_upper(**{Name("string"): text}),
    "subclass-unexpected": lambda text: g.to_upper(**{Name("other"): text}),
    "failing-comparison": lambda text: g.to_upper(**{Failing("string"): text}),
    "not-a-str-name": lambda text: vectorcall(g.to_upper, [text, text], (1,)),
    "empty-keywords": lambda text: vectorcall(g.to_upper, [text], ()),
    "n-not-an-int": lambda text: g.find_nth(text, text, text),
    "n-too-large": lambda text: g.find_nth(text, text, 2**40),
    "n-beyond-64-bits": lambda text: g.find_nth(text, text, 2**70),
    "n-non-int-result": lambda text: g.find_nth(text, text, IntLike(1.5)),
    "n-raising": lambda text: g.find_nth(text, text, RaisingInt()),
    "n-subclass-result": lambda text: g.find_nth(text, text, IntLike(MyInt(1))),
    "n-then-bad-text": lambda text: g.find_nth(1, text, 1),
    "keyword-bad-text": lambda text: g.find_first(sub=text, s=b"x"),
}


@pytest.mark.parametrize("path", list(LEAK_PATHS))
def test_no_leak(path, no_leak):
    text = fresh("abc")
    call = LEAK_PATHS[path]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        no_leak(lambda: call(text), watch=(text, vars(g), g.find_nth, g.find_first, g.to_upper))
