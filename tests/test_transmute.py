"""quenfold.Transmute: the conversions, their errors, entries and references."""

import decimal
import enum
import fractions
import sys

import pytest

from quenfold import Transmute
from oracle import c_long_error, error_of, fresh

INT = "quenfold.Transmute.transmute_int"
DOUBLE = "quenfold.Transmute.transmute_double"
STRING = "quenfold.Transmute.transmute_string"
BOOL = "quenfold.Transmute.transmute_bool"

NONE_TO_FLOAT = "float() argument must be a string or a number, not 'NoneType'"


# ---- transmute_int


@pytest.mark.parametrize(
    "text",
    ["42", " -7\n", "1_000", "-1", "0", "+0", "007", "2147483647", "-2147483648",
     "\u0661\u0662", "\xa05\u3000"],
)
def test_int_in_range(text):
    result = Transmute.transmute_int(text)
    assert type(result) is int and result == int(text)


@pytest.mark.parametrize(
    "value", [2147483648, -2147483649, 2**62, 2**63 - 1, -(2**63)]
)
def test_int_outside_32_bits_within_64(value, entries):
    exc = error_of(lambda: Transmute.transmute_int(str(value)))
    assert type(exc) is OverflowError
    assert str(exc) == "value too large to convert to int"
    assert entries(exc) == [(INT, 4), (INT, 5)]


@pytest.mark.parametrize("value", [2**63, -(2**63) - 1, 2**70, -(2**70)])
def test_int_beyond_64_bits_keeps_the_interpreters_error(value, entries):
    exc = error_of(lambda: Transmute.transmute_int(str(value)))
    expected = c_long_error(value)
    assert type(exc) is type(expected) and str(exc) == str(expected)
    assert entries(exc) == [(INT, 4), (INT, 5)]


@pytest.mark.parametrize(
    "text", ["3.0", "", " ", "0x10", "abc", "1__0", "_1", "1 2", "\u0661.\u0665", "1" * 5000]
)
def test_int_refuses_what_int_refuses(text, entries):
    exc = error_of(lambda: Transmute.transmute_int(text))
    expected = error_of(lambda: int(text))
    assert type(exc) is ValueError and str(exc) == str(expected)
    assert entries(exc) == [(INT, 4), (INT, 5)]


def test_int_of_none(entries):
    exc = error_of(lambda: Transmute.transmute_int(None))
    expected = error_of(lambda: int(None))
    assert type(exc) is TypeError and str(exc) == str(expected)
    assert entries(exc) == [(INT, 4), (INT, 5)]


# ---- transmute_double (the texts themselves are compared with float() elsewhere)


@pytest.mark.parametrize(
    "text, value",
    [("1.5", 1.5), (" -2.5e2 ", -250.0), ("1_0.5", 10.5), ("-1", -1.0), ("1e999", float("inf")),
     ("-Infinity", float("-inf"))],
)
def test_double(text, value):
    result = Transmute.transmute_double(text)
    assert type(result) is float and result == value


@pytest.mark.parametrize("text", ["abc", "", "1e+_5"])
def test_double_error_entries(text, entries):
    exc = error_of(lambda: Transmute.transmute_double(text))
    assert type(exc) is ValueError
    assert entries(exc) == [(DOUBLE, 6), (DOUBLE, 7)]


def test_double_of_none(entries):
    exc = error_of(lambda: Transmute.transmute_double(None))
    assert type(exc) is TypeError and str(exc) == NONE_TO_FLOAT
    assert entries(exc) == [(DOUBLE, 6), (DOUBLE, 7)]


# ---- the exact-str check on the three text conversions


class Text(str):
    pass


@pytest.mark.parametrize("name", ["transmute_int", "transmute_double", "transmute_bool"])
@pytest.mark.parametrize("value", [5, True, 1.5, b"1", Text("1")])
def test_text_parameters_take_exact_str_only(name, value, entries):
    exc = error_of(lambda: getattr(Transmute, name)(value))
    assert type(exc) is TypeError
    assert str(exc) == (
        f"Argument 'string' has incorrect type (expected str, got {type(value).__name__})"
    )
    assert entries(exc) == []


# ---- transmute_string


class OwnInt(int):
    def __str__(self):
        return "own int"


class OwnFloat(float):
    def __str__(self):
        return "own float"


class PlainFloat(float):
    pass


class Colour(enum.IntEnum):
    RED = 1


class FailingInt(int):
    def __str__(self):
        raise KeyError("no text")


class NotTextFloat(float):
    def __str__(self):
        return 5


class ClaimsInt:
    @property
    def __class__(self):
        return int

    def __repr__(self):
        return "ClaimsInt()"


@pytest.mark.parametrize(
    "num",
    [5, -5, 0, 2**70, -0.0, 1e16, 0.1, 1.5, float("nan"), float("-inf"), True, False,
     OwnInt(3), OwnFloat(2.5), PlainFloat(2.5), Colour.RED],
    ids=repr,
)
def test_string(num):
    result = Transmute.transmute_string(num)
    assert type(result) is str and result == str(num)


def test_string_of_the_usual_numbers():
    assert [Transmute.transmute_string(n) for n in (5, -0.0, 1e16, True)] == [
        "5", "-0.0", "1e+16", "True"
    ]


@pytest.mark.parametrize(
    "num",
    ["5", None, 1j, decimal.Decimal("1.5"), fractions.Fraction(1, 2), ClaimsInt(), [], int],
    ids=repr,
)
def test_string_refuses_other_types(num, entries):
    if isinstance(num, ClaimsInt):
        assert isinstance(num, int)  # it claims to be one; its type says otherwise
    exc = error_of(lambda: Transmute.transmute_string(num))
    assert type(exc) is TypeError
    assert exc.args == ("Expected int or float",)
    assert entries(exc) == [(STRING, 11)]


@pytest.mark.parametrize(
    "num", [FailingInt(1), NotTextFloat(1.0), 10**5000, -(10**4300)], ids=lambda n: type(n).__name__
)
def test_string_failure_of_str(num, entries):
    exc = error_of(lambda: Transmute.transmute_string(num))
    expected = error_of(lambda: str(num))
    assert type(exc) is type(expected) and str(exc) == str(expected)
    assert entries(exc) == [(STRING, 10)]


def test_string_follows_the_digit_limit():
    old = sys.get_int_max_str_digits()
    try:
        sys.set_int_max_str_digits(0)
        assert Transmute.transmute_string(10**5000) == "1" + "0" * 5000
    finally:
        sys.set_int_max_str_digits(old)


# ---- transmute_bool


@pytest.mark.parametrize(
    "text, value",
    [("TRUE", True), ("true", True), ("Yes", True), ("1", True), ("ON", True), ("oN", True),
     ("False", False), ("NO", False), ("0", False), ("Off", False), ("off", False)],
)
def test_bool(text, value):
    assert Transmute.transmute_bool(text) is value


@pytest.mark.parametrize(
    "text",
    [" yes", "yes\n", "", "y", "10", "none", "tru", "truee", "yes\x00", "1.0", "\u0661",
     "\uff34\uff32\uff35\uff25", "\uff4f\uff4e", "\u0130", "o\u0301n"],
)
def test_bool_refuses_other_words(text, entries):
    exc = error_of(lambda: Transmute.transmute_bool(text))
    assert type(exc) is ValueError
    assert exc.args == ("cannot convert this string to bool",)
    assert entries(exc) == [(BOOL, 12), (BOOL, 18)]


def test_bool_of_none(entries):
    exc = error_of(lambda: Transmute.transmute_bool(None))
    expected = error_of(lambda: str.lower(None))
    assert type(exc) is TypeError and str(exc) == str(expected)
    assert entries(exc) == [(BOOL, 12), (BOOL, 13)]


def test_conversions_by_keyword():
    assert Transmute.transmute_int(string="4") == 4
    assert Transmute.transmute_double(string="4") == 4.0
    assert Transmute.transmute_string(num=4) == "4"
    assert Transmute.transmute_bool(string="on") is True


# ---- references


class BadStr(float):
    def __str__(self):
        raise ValueError("no")


LEAK_CASES = [
    ("transmute_int", "42"),
    ("transmute_int", "-1"),
    ("transmute_int", "abc"),
    ("transmute_int", "2147483648"),
    ("transmute_int", "1" + "0" * 30),
    ("transmute_int", None),
    ("transmute_double", "3.14"),
    ("transmute_double", "-1"),
    ("transmute_double", "-nan"),
    ("transmute_double", "1_000" * 20),
    ("transmute_double", "\xa012.5\u3000"),
    ("transmute_double", "\u0661" * 50),
    ("transmute_double", "abc"),
    ("transmute_double", "\xa0abc"),
    ("transmute_double", "-."),
    ("transmute_double", None),
    ("transmute_double", 5),
    ("transmute_string", 5),
    ("transmute_string", 2.5),
    ("transmute_string", 2**70),
    ("transmute_string", OwnInt(3)),
    ("transmute_string", "5"),
    ("transmute_string", decimal.Decimal(1)),
    ("transmute_string", BadStr(1.0)),
    ("transmute_string", 10**5000),
    ("transmute_bool", "TRUE"),
    ("transmute_bool", "off"),
    ("transmute_bool", "maybe"),
    ("transmute_bool", "\uff34\uff32\uff35\uff25"),
    ("transmute_bool", None),
]


def short_id(value):
    if type(value) is int and value.bit_length() > 1000:
        return f"int of {value.bit_length()} bits"
    return repr(value)[:20]


@pytest.mark.parametrize("name, arg", LEAK_CASES, ids=short_id)
def test_no_leak(name, arg, no_leak):
    function = getattr(Transmute, name)
    value = fresh(arg) if type(arg) is str else arg
    no_leak(lambda: function(value), watch=(value,))
