"""Argument binding: counts, keywords, integer conversion and the exact-str check."""

import ctypes
import decimal
import warnings

import pytest

import quenfold.Glyphwork as g
from hostile import (Boom, EqRaises, EqualsEverything, IndexOnly, IntRaises, IntReturns,
                     IntSubclass, IntWithRaisingConversions, Spy, StrSubclass)
from oracle import c_function, c_long_error, error_of, fresh, vectorcall

UPPER = [("quenfold.Glyphwork.to_upper", 4)]
FIRST = [("quenfold.Glyphwork.find_first", 16)]
NTH = [("quenfold.Glyphwork.find_nth", 28)]

_call = c_function("PyObject_Call", ctypes.py_object, ctypes.py_object, ctypes.py_object,
                   ctypes.py_object)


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


DEPRECATED = ("__int__ returned non-int (type {}).  The ability to return an instance of a "
              "strict subclass of int is deprecated, and may be removed in a future version "
              "of Python.")

# The interpreter's own refusal of a keyword dictionary with a key that is not a str.
NON_STR_KEY = error_of(lambda: len(**{1: "abc"}))


def under_error_filter(call):
    """`call` with deprecation warnings turned into errors."""
    def run():
        with warnings.catch_warnings():
            warnings.simplefilter("error", DeprecationWarning)
            call()
    return run


def refused(param, type_name):
    return TypeError(f"Argument '{param}' has incorrect type (expected str, got {type_name})")


def n_row(value, expected):
    return pytest.param(lambda: g.find_nth("aaa", "a", value), expected, NTH, id=f"n={value!r}")


# (call, the exception it raises, the module's traceback entries)
ERRORS = [
    # Counts and keywords.
    (lambda: g.find_first(),
     TypeError("find_first() takes exactly 2 positional arguments (0 given)"), FIRST),
    (lambda: g.find_first("abc", "b", "c"),
     TypeError("find_first() takes exactly 2 positional arguments (3 given)"), FIRST),
    (lambda: g.find_first("abc", "b", "c", sub="x"),
     TypeError("find_first() takes exactly 2 positional arguments (3 given)"), FIRST),
    (lambda: g.find_first(sub="b"),
     TypeError("find_first() takes exactly 2 positional arguments (0 given)"), FIRST),
    (lambda: g.find_first("abc", s="a"),
     TypeError("find_first() got multiple values for keyword argument 's'"), FIRST),
    (lambda: g.find_first("abc", text="b"),
     TypeError("find_first() got an unexpected keyword argument 'text'"), FIRST),
    # Keywords are taken in order; the first bad one is reported.
    (lambda: g.find_first("abc", text="b", s="a"),
     TypeError("find_first() got an unexpected keyword argument 'text'"), FIRST),
    (lambda: g.find_first("abc", s="a", text="b"),
     TypeError("find_first() got multiple values for keyword argument 's'"), FIRST),
    (lambda: g.find_nth("abc", n=1),
     TypeError("find_nth() takes exactly 3 positional arguments (1 given)"), NTH),
    (lambda: g.find_nth(sub="a", n=1),
     TypeError("find_nth() takes exactly 3 positional arguments (0 given)"), NTH),
    (lambda: g.find_nth(s="a", x=1),
     TypeError("find_nth() got an unexpected keyword argument 'x'"), NTH),
    (lambda: g.to_upper(**{"strïng": "a"}),
     TypeError("to_upper() got an unexpected keyword argument 'strïng'"), UPPER),
    (lambda: g.to_upper(**{"strinġ": "a"}),
     TypeError("to_upper() got an unexpected keyword argument 'strinġ'"), UPPER),
    (lambda: g.to_upper(**{"strinG": "a"}),
     TypeError("to_upper() got an unexpected keyword argument 'strinG'"), UPPER),
    # A keyword name of a str subclass, and one whose comparison fails.
    (lambda: g.to_upper(**{StrSubclass("text"): "abc"}),
     TypeError("to_upper() got an unexpected keyword argument 'text'"), UPPER),
    (lambda: g.find_first("abc", **{StrSubclass("s"): "a"}),
     TypeError("find_first() got multiple values for keyword argument 's'"), FIRST),
    (lambda: g.to_upper(**{EqRaises("string"): "abc"}), Boom("from __eq__"), UPPER),
    # Two keywords for one parameter: CPython passes a C-level call's names as
    # they are, and a str subclass may equal a parameter already bound by name.
    pytest.param(lambda: vectorcall(g.find_first, ["abc", "x", "b"], ("sub", "sub")),
                 TypeError("find_first() got multiple values for keyword argument 'sub'"),
                 FIRST, id="same-name-twice"),
    pytest.param(lambda: vectorcall(g.find_first, ["abc", "x", "b"],
                                    (fresh("sub"), fresh("sub"))),
                 TypeError("find_first() got multiple values for keyword argument 'sub'"),
                 FIRST, id="equal-names-twice"),
    pytest.param(lambda: vectorcall(g.find_nth, ["b", "abc", "x", 0], ("sub", "s", "s", "n")),
                 TypeError("find_nth() got multiple values for keyword argument 's'"), NTH,
                 id="second-of-three-names-twice"),
    pytest.param(lambda: g.to_upper(**{"string": "a", EqualsEverything("zzz"): "b"}),
                 TypeError("to_upper() got multiple values for keyword argument 'zzz'"), UPPER,
                 id="subclass-name-equal-to-a-bound-one"),
    pytest.param(lambda: g.find_first(**{"s": "abc", "sub": "b", EqualsEverything("zzz"): "c"}),
                 TypeError("find_first() got multiple values for keyword argument 'zzz'"),
                 FIRST, id="subclass-name-after-all-are-bound"),
    # C-level fast calls: names that are not str, and counts.
    (lambda: vectorcall(g.to_upper, ["abc", "x"], (1,)),
     TypeError("to_upper() keywords must be strings"), UPPER),
    (lambda: vectorcall(g.find_first, ["abc", "b"], (b"sub",)),
     TypeError("find_first() keywords must be strings"), FIRST),
    (lambda: vectorcall(g.to_upper, [], ()),
     TypeError("to_upper() takes exactly 1 positional argument (0 given)"), UPPER),
    (lambda: vectorcall(g.to_upper, ["a", "b"], ()),
     TypeError("to_upper() takes exactly 1 positional argument (2 given)"), UPPER),
    # The generic call protocol: the interpreter refuses the key before the
    # function is entered.
    (lambda: g.to_upper(**{1: "abc"}), NON_STR_KEY, []),
    (lambda: _call(g.to_upper, (), {1: "abc"}), NON_STR_KEY, []),
    # The exact-str check adds no entry.
    (lambda: g.find_first(1, 2), refused("s", "int"), []),
    (lambda: g.find_first("x", 2), refused("sub", "int"), []),
    (lambda: g.find_first(s=b"x", sub="y"), refused("s", "bytes"), []),
    (lambda: g.find_first(sub=StrSubclass("y"), s="x"), refused("sub", "StrSubclass"), []),
    (lambda: g.find_nth(1, 2, 3), refused("s", "int"), []),
    (lambda: g.find_nth("a", [], 3), refused("sub", "list"), []),
    # n is converted before the texts are checked.
    (lambda: g.find_nth(1, 2, "x"), TypeError("an integer is required"), NTH),
    # The conversion of n.
    n_row("x", TypeError("an integer is required")),
    n_row(None, TypeError("an integer is required")),
    n_row(1j, TypeError("an integer is required")),
    n_row(IndexOnly(), TypeError("an integer is required")),
    n_row(IntReturns(1.5), TypeError("__int__ returned non-int (type float)")),
    n_row(IntReturns("1"), TypeError("__int__ returned non-int (type str)")),
    n_row(IntRaises(), Boom("from __int__")),
    n_row(2**31, OverflowError("value too large to convert to int")),
    n_row(-2**31 - 1, OverflowError("value too large to convert to int")),
    n_row(2**63 - 1, OverflowError("value too large to convert to int")),
    n_row(-2**63, OverflowError("value too large to convert to int")),
    n_row(1e10, OverflowError("value too large to convert to int")),
    n_row(IntReturns(2**40), OverflowError("value too large to convert to int")),
    n_row(2**63, c_long_error(2**63)),
    n_row(2**70, c_long_error(2**70)),
    n_row(-2**70, c_long_error(-2**70)),
    n_row(float("nan"), error_of(lambda: int(float("nan")))),
    n_row(float("inf"), error_of(lambda: int(float("inf")))),
    # A deprecated __int__ result, under a filter that makes the warning an error.
    pytest.param(under_error_filter(lambda: g.find_nth("aaa", "a", IntReturns(True))),
                 DeprecationWarning(DEPRECATED.format("bool")), NTH, id="n-deprecated-as-error"),
]


def named(row):
    """A row as a parameter set, named by its exception where it has no name."""
    if type(row) is tuple:
        return pytest.param(*row, id=f"{type(row[1]).__name__}:{str(row[1])[:48]}")
    return row


@pytest.mark.parametrize("call, expected, where", [named(row) for row in ERRORS])
def test_binding_error(call, expected, where, entries):
    exc = error_of(call)
    assert (type(exc), exc.args) == (type(expected), expected.args)
    assert entries(exc) == where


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


def test_keyword_name_of_a_str_subclass_binds():
    assert g.to_upper(**{StrSubclass("string"): "abc"}) == "ABC"


def test_str_subclass_name_decides_equality_itself():
    # The free parameters are searched first, then the ones bound by position.
    Spy.calls.clear()
    with pytest.raises(TypeError, match="multiple values for keyword argument 's'"):
        g.find_first("abc", **{Spy("s"): "a"})
    assert compared_with(Spy.calls) == ["sub", "s"]
    Spy.calls.clear()
    assert g.to_upper(**{Spy("string"): "abc"}) == "ABC"
    assert compared_with(Spy.calls) == ["string"]


def compared_with(calls):
    """What a Spy's __eq__ was called with, in order."""
    return [args[0] for name, args in calls if name == "__eq__"]


def test_c_level_call_with_an_empty_keyword_tuple():
    assert vectorcall(g.to_upper, ["abc"], ()) == "ABC"
    assert vectorcall(g.to_upper, ["abc"], ("string",)) == "ABC"


def test_generic_call_protocol():
    assert _call(g.to_upper, ("abc",), None) == "ABC"
    assert _call(g.to_upper, ("abc",), {}) == "ABC"
    assert _call(g.to_upper, (), {"string": "abc"}) == "ABC"


@pytest.mark.parametrize("value", [0, 1, -1, 2**31 - 1, -2**31, True, IntSubclass(2), 1.9, -1.9,
                                   decimal.Decimal("3.7"), IntReturns(5), IntReturns(-2**31),
                                   IntWithRaisingConversions(1)], ids=repr)
def test_n_accepted(value, reaches_body):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert reaches_body(lambda: g.find_nth("aaa", "a", value))


@pytest.mark.parametrize("result", [True, IntSubclass(1)], ids=["bool", "IntSubclass"])
def test_int_subclass_from_int_is_deprecated(result, reaches_body):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert reaches_body(lambda: g.find_nth("aaa", "a", IntReturns(result)))
    assert [(w.category, str(w.message)) for w in caught] == [
        (DeprecationWarning, DEPRECATED.format(type(result).__name__))]
