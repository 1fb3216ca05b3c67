"""to_upper, to_lower, to_upper_copy, trim, trim_left, trim_right, trim_copy."""

import pathlib
import sysconfig
import traceback

import pytest
from hypothesis import given, strategies as st

import quenfold.Glyphwork as g
from frame_support import run_fresh
from hostile import StrSubclass
from oracle import fresh

# function, the str method it applies, its definition line (the body is the next line)
CASES = [
    (g.to_upper, str.upper, 4),
    (g.to_lower, str.lower, 6),
    (g.trim, str.strip, 8),
    (g.trim_left, str.lstrip, 10),
    (g.trim_right, str.rstrip, 12),
    (g.trim_copy, str.strip, 14),
    (g.to_upper_copy, str.upper, 83),
]
IDS = [f.__name__ for f, _, _ in CASES]
cases = pytest.mark.parametrize("func, method, definition", CASES, ids=IDS)
functions = pytest.mark.parametrize("func", [f for f, _, _ in CASES], ids=IDS)

WHITESPACE = "".join(chr(c) for c in range(0x110000) if chr(c).isspace())

# Texts of every storage width (1, 2 and 4 bytes a code point), with case
# mappings that change the length and white space of every kind at the ends.
TEXTS = [
    "",
    "   ",
    "abc",
    "\t a b \n",
    " x ",
    "ÀB",
    "straße",
    "ΣΑΣ ΟΔΟΣ",
    "ǅungla",
    "ﬁne",
    "İstanbul",
    "\u3000x\u00a0",
    "\x1c\x1d inner \x1e\x1f",
    "\u0085\u2028\u2029line\u205f",
    "\x0b\x0cform\r",
    "𐐨𐐩 deseret 𐐀",
    " 𝔘𝔫𝔦𝔠𝔬𝔡𝔢 ",
    "no-space",
    "ß" * 50,
]


def qualified(func):
    return f"quenfold.Glyphwork.{func.__name__}"


@cases
@pytest.mark.parametrize("text", TEXTS)
def test_result_is_the_str_method_result(func, method, definition, text):
    result = func(text)
    assert type(result) is str
    assert result == method(text)


@pytest.mark.parametrize("func, text, expected", [
    (g.to_upper, "abc", "ABC"),
    (g.to_upper_copy, "abc", "ABC"),
    (g.to_lower, "ÀB", "àb"),
    (g.to_upper, "straße", "STRASSE"),
    (g.to_lower, "ΟΔΟΣ", "οδος"),
    (g.trim, "\t a b \n", "a b"),
    (g.trim_left, " x ", "x "),
    (g.trim_right, " x ", " x"),
    (g.trim, "   ", ""),
    (g.trim, "\u3000x\u00a0", "x"),
    (g.trim_copy, "\x1c\x1fx\x1e", "x"),
])
def test_known_results(func, text, expected):
    assert func(text) == expected


@cases
@given(text=st.text() | st.text(alphabet=WHITESPACE + "aßΣ𝔘 "))
def test_matches_the_str_method(func, method, definition, text):
    result = func(text)
    assert type(result) is str
    assert result == method(text)
    # The method's own choice of returning its argument is kept.
    assert (result is text) == (method(text) is text)


@pytest.mark.parametrize("func", [g.trim, g.trim_left, g.trim_right, g.trim_copy])
@pytest.mark.parametrize("text", ["abc", "a b", "ÀΣ𝔘", "x" * 1000])
def test_nothing_to_strip_returns_the_argument(func, text):
    text = fresh(text)  # made at run time, not a constant shared with anything else
    assert func(text) is text


def test_keyword_argument():
    assert g.to_upper(string="abc") == "ABC"
    assert g.trim_left(string=" x ") == "x "


@cases
def test_none_raises_the_descriptor_error(func, method, definition, entries):
    with pytest.raises(TypeError) as expected:
        method(None)
    with pytest.raises(TypeError) as info:
        func(None)
    assert str(info.value) == str(expected.value)
    assert entries(info.value) == [(qualified(func), definition), (qualified(func), definition + 1)]


@functions
@pytest.mark.parametrize("value", [b"abc", 5, 1.5, bytearray(b"x"), ["a"], StrSubclass("abc")],
                         ids=["bytes", "int", "float", "bytearray", "list", "str-subclass"])
def test_other_types_are_refused_without_an_entry(func, value, entries):
    with pytest.raises(TypeError) as info:
        func(value)
    expected = f"Argument 'string' has incorrect type (expected str, got {type(value).__name__})"
    assert str(info.value) == expected
    assert entries(info.value) == []


def test_refused_type_by_keyword(entries):
    with pytest.raises(TypeError, match=r"^Argument 'string' has incorrect type "
                                        r"\(expected str, got bytes\)$") as info:
        g.trim(string=b" x ")
    assert entries(info.value) == []


def test_long_type_name_is_cut_at_200_characters():
    value = type("N" * 300, (), {})()
    with pytest.raises(TypeError) as info:
        g.to_lower(value)
    assert str(info.value).endswith(f"got {'N' * 200})")


@cases
@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "{}() takes exactly 1 positional argument (0 given)"),
    (("a", "b"), {}, "{}() takes exactly 1 positional argument (2 given)"),
    (("a",), {"string": "b"}, "{}() got multiple values for keyword argument 'string'"),
    ((), {"text": "abc"}, "{}() got an unexpected keyword argument 'text'"),
], ids=["none", "two", "multiple", "unexpected"])
def test_binding_errors(func, method, definition, args, kwargs, message, entries):
    with pytest.raises(TypeError) as info:
        func(*args, **kwargs)
    assert str(info.value) == message.format(func.__name__)
    assert entries(info.value) == [(qualified(func), definition)]


def test_printed_traceback_shows_definition_then_statement_without_source():
    try:
        g.to_upper(None)
    except TypeError as exc:
        lines = traceback.format_exception(exc)
    definition = '  File "quenfold/Glyphwork", line 4, in quenfold.Glyphwork.to_upper\n'
    statement = '  File "quenfold/Glyphwork", line 5, in quenfold.Glyphwork.to_upper\n'
    at = lines.index(definition)
    assert lines[at + 1] == statement
    assert lines[at + 2].startswith("TypeError: descriptor 'upper'")


def test_entries_run_in_the_module_namespace():
    with pytest.raises(TypeError) as info:
        g.to_lower(None)
    frames = [(frame, line) for frame, line in traceback.walk_tb(info.value.__traceback__)
              if frame.f_code.co_filename == "quenfold/Glyphwork"]
    assert [line for _, line in frames] == [6, 7]
    for frame, line in frames:
        assert frame.f_globals is vars(g)
        assert frame.f_code.co_name == "quenfold.Glyphwork.to_lower"
        assert frame.f_code.co_firstlineno == line


def test_printed_binding_error_shows_the_definition_line_only():
    try:
        g.trim_copy()
    except TypeError as exc:
        lines = traceback.format_exception(exc)
    module_lines = [line for line in lines if "quenfold/Glyphwork" in line]
    entry = '  File "quenfold/Glyphwork", line 14, in quenfold.Glyphwork.trim_copy\n'
    assert module_lines == [entry]
    assert lines[-2] == module_lines[0]


_SITE = pathlib.Path(sysconfig.get_paths()["purelib"])


@pytest.mark.parametrize("cwd", [pathlib.Path(__file__).resolve().parent.parent, _SITE,
                                 _SITE.parent], ids=["tree", "site-packages", "its-parent"])
def test_no_source_lines_for_the_source_path(cwd):
    found = run_fresh("""
        import json, linecache, traceback
        import quenfold.Glyphwork as g
        try:
            g.trim_left(None)
        except TypeError as exc:
            printed = traceback.format_exception(exc)
        print(json.dumps({
            "plain": linecache.getlines("quenfold/Glyphwork"),
            "with_globals": linecache.getlines("quenfold/Glyphwork", vars(g)),
            "printed": printed,
        }))
    """, cwd=cwd)
    assert found["plain"] == [] and found["with_globals"] == []
    printed = found["printed"]
    entry = '  File "quenfold/Glyphwork", line {}, in quenfold.Glyphwork.trim_left\n'
    at = printed.index(entry.format(10))
    assert printed[at + 1] == entry.format(11)
    assert printed[at + 2].startswith("TypeError: ")
