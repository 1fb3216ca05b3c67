"""quenfold.Glyphwork.is_num: its answers, its errors, and the exception being handled.

Which texts read as numbers is compared with float() in test_float_conversion.py."""

import sys

import pytest

from quenfold import Glyphwork
from hostile import StrSubclass

IS_NUM = "quenfold.Glyphwork.is_num"

# A number and a non-number for each way the conversion can settle a text: in place, through a
# copy without underscores (on the stack and allocated), as a word, and in the non-ASCII branch.
NUMBERS = ["3.14", "  -2\n", "1_000", "1_" * 30 + "1", "-nan", "inf", "\xa02.5\xa0",
           "\u0661\u0662", "\xa0" + "1_" * 30 + "1"]
NOT_NUMBERS = ["abc", "", "   ", "1__000", "1_" * 30, "infinit", "-.", "2\xe95", "\xa0abc",
               "\u0661x", "1\x002", "\ud800"]


@pytest.mark.parametrize("text", NUMBERS)
def test_numbers(text):
    assert Glyphwork.is_num(text) is True


@pytest.mark.parametrize("text", NOT_NUMBERS)
def test_not_numbers(text):
    assert Glyphwork.is_num(text) is False
    assert sys.exc_info() == (None, None, None)


def test_none(entries):
    with pytest.raises(TypeError) as info:
        Glyphwork.is_num(None)
    assert str(info.value) == "float() argument must be a string or a number, not 'NoneType'"
    assert entries(info.value) == [(IS_NUM, 64), (IS_NUM, 66)]


@pytest.mark.parametrize("value", [5, b"1", 1.5, StrSubclass("1")])
def test_exact_str_only(value, entries):
    with pytest.raises(TypeError) as info:
        Glyphwork.is_num(value)
    assert str(info.value) == (
        f"Argument 'string' has incorrect type (expected str, got {type(value).__name__})"
    )
    assert entries(info.value) == []


def test_by_keyword():
    assert Glyphwork.is_num(string="1e5") is True


@pytest.mark.parametrize("text", NUMBERS[:1] + NOT_NUMBERS + [None])
def test_keeps_the_exception_being_handled(text):
    try:
        raise KeyError("being handled")
    except KeyError as handled:
        try:
            Glyphwork.is_num(text)
        except TypeError:
            assert text is None
        assert sys.exc_info()[1] is handled
        try:
            raise RuntimeError("later")
        except RuntimeError as later:
            assert later.__context__ is handled
            assert handled.__context__ is None


@pytest.mark.parametrize("text", NOT_NUMBERS)
def test_leaves_no_context_behind(text):
    assert Glyphwork.is_num(text) is False
    try:
        raise RuntimeError("later")
    except RuntimeError as later:
        assert later.__context__ is None


@pytest.mark.parametrize("text", NUMBERS + NOT_NUMBERS + [None, 5])
def test_no_leak(text, no_leak):
    value = (text + "!")[:-1] if type(text) is str else text
    no_leak(lambda: Glyphwork.is_num(value), watch=(value,))
