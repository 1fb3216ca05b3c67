"""quenfold.Transmute: the conversions, their errors and their traceback entries."""

import decimal
import enum
import fractions
import sys

import pytest

from quenfold import Transmute
from hostile import (ClaimsToBeAnInt, FloatStrNotStr, FloatSubclass, FloatWithOwnStr,
                     IntStrRaises, IntWithOwnStr, StrSubclass)
from oracle import c_long_error, error_of

NONE_TO_FLOAT = "float() argument must be a string or a number, not 'NoneType'"


# ---- arguments of their own


class Colour(enum.IntEnum):
    RED = 1


# ---- results


@pytest.mark.parametrize(
    "text",
    ["42", " -7\n", "1_000", "-1", "0", "+0", "007", "2147483647", "-2147483648",
     "\u0661\u0662", "\xa05\u3000"],
)
def test_int_in_range(text):
    result = Transmute.transmute_int(text)
    assert type(result) is int and result == int(text)


@pytest.mark.parametrize(
    "text, value",
    [("1.5", 1.5), (" -2.5e2 ", -250.0), ("1_0.5", 10.5), ("-1", -1.0), ("1e999", float("inf")),
     ("-Infinity", float("-inf"))],
)
def test_double(text, value):
    result = Transmute.transmute_double(text)
    assert type(result) is float and result == value


@pytest.mark.parametrize(
    "num",
    [5, -5, 0, 2**70, -0.0, 1e16, 0.1, 1.5, float("nan"), float("-inf"), True, False,
     IntWithOwnStr(3), FloatWithOwnStr(2.5), FloatSubclass(2.5), Colour.RED],
    ids=repr,
)
def test_string(num):
    result = Transmute.transmute_string(num)
    assert type(result) is str and result == str(num)


def test_string_of_the_usual_numbers():
    assert [Transmute.transmute_string(n) for n in (5, -0.0, 1e16, True)] == [
        "5", "-0.0", "1e+16", "True"
    ]


def test_string_follows_the_digit_limit():
    old = sys.get_int_max_str_digits()
    try:
        sys.set_int_max_str_digits(0)
        assert Transmute.transmute_string(10**5000) == "1" + "0" * 5000
    finally:
        sys.set_int_max_str_digits(old)


@pytest.mark.parametrize(
    "text, value",
    [("TRUE", True), ("true", True), ("Yes", True), ("1", True), ("ON", True), ("oN", True),
     ("False", False), ("NO", False), ("0", False), ("Off", False), ("off", False)],
)
def test_bool(text, value):
    assert Transmute.transmute_bool(text) is value


def test_conversions_by_keyword():
    assert Transmute.transmute_int(string="4") == 4
    assert Transmute.transmute_double(string="4") == 4.0
    assert Transmute.transmute_string(num=4) == "4"
    assert Transmute.transmute_bool(string="on") is True


# ---- failures


def test_claims_to_be_an_int_claims_to_be_an_int():
    # Its type says otherwise, which transmute_string follows (below).
    assert isinstance(ClaimsToBeAnInt(), int)


INT_BODY = [4, 5]
DOUBLE_BODY = [6, 7]
STRING_TYPE = [11]  # transmute_string adds the statement's entry only
STRING_TEXT = [10]
BOOL_LOWER = [12, 13]
BOOL_WORD = [12, 18]
NOT_32_BITS = OverflowError("value too large to convert to int")
NOT_INT_OR_FLOAT = TypeError("Expected int or float")
NOT_A_WORD = ValueError("cannot convert this string to bool")


def rows(name, arguments, expected, lines):
    """One row per argument; `expected` is the exception, or what gives it for an argument."""
    for argument in arguments:
        error = expected(argument) if callable(expected) else expected
        yield pytest.param(name, argument, error, lines, id=f"{name}({short(argument)})")


def short(value):
    if type(value) is int and value.bit_length() > 1000:
        return f"int of {value.bit_length()} bits"
    text = repr(value)
    return text if len(text) <= 24 else f"{text[:20]}...{len(text)}"


def not_exact_str(value):
    return TypeError(f"Argument 'string' has incorrect type (expected str, "
                     f"got {type(value).__name__})")


NOT_STR = [5, True, 1.5, b"1", StrSubclass("1")]

# (function, argument, the exception, the lines of the module's traceback entries)
FAILURES = [
    *rows("transmute_int", [str(v) for v in (2147483648, -2147483649, 2**62, 2**63 - 1, -(2**63))],
          NOT_32_BITS, INT_BODY),
    # From 64 bits on, the interpreter's own conversion to a C long refuses the value.
    *rows("transmute_int", [str(v) for v in (2**63, -(2**63) - 1, 2**70, -(2**70))],
          lambda text: c_long_error(int(text)), INT_BODY),
    *rows("transmute_int",
          ["3.0", "", " ", "0x10", "abc", "1__0", "_1", "1 2", "\u0661.\u0665", "1" * 5000, None],
          lambda text: error_of(lambda: int(text)), INT_BODY),
    # Which texts are numbers is compared with float() in test_float_conversion.py.
    *rows("transmute_double", ["abc", "", "1e+_5"], lambda text: error_of(lambda: float(text)),
          DOUBLE_BODY),
    *rows("transmute_double", [None], TypeError(NONE_TO_FLOAT), DOUBLE_BODY),
    *rows("transmute_string",
          ["5", None, 1j, decimal.Decimal("1.5"), fractions.Fraction(1, 2), ClaimsToBeAnInt(), [], int],
          NOT_INT_OR_FLOAT, STRING_TYPE),
    *rows("transmute_string", [IntStrRaises(1), FloatStrNotStr(1.0), 10**5000, -(10**4300)],
          lambda num: error_of(lambda: str(num)), STRING_TEXT),
    *rows("transmute_bool",
          [" yes", "yes\n", "", "y", "10", "none", "tru", "truee", "yes\x00", "1.0", "\u0661",
           "\uff34\uff32\uff35\uff25", "\uff4f\uff4e", "\u0130", "o\u0301n"],
          NOT_A_WORD, BOOL_WORD),
    *rows("transmute_bool", [None], error_of(lambda: str.lower(None)), BOOL_LOWER),
    # The exact-str check of the three text conversions adds no entry.
    *(row for name in ("transmute_int", "transmute_double", "transmute_bool")
      for row in rows(name, NOT_STR, not_exact_str, [])),
]


@pytest.mark.parametrize("name, argument, expected, lines", FAILURES)
def test_failure(name, argument, expected, lines, fails_like):
    exc = fails_like(lambda: getattr(Transmute, name)(argument), type(expected), str(expected),
                     f"quenfold.Transmute.{name}", lines)
    assert exc.args == expected.args
