"""The column forms is_num_each, transmute_int_each and transmute_double_each: one call
over a column of texts gives, text by text, what the single function gives, and the first
text that fails raises the single function's exception with the text's index noted."""

import struct
import sys

import pytest

from quenfold import Glyphwork, Transmute
from hostile import Boom, StrSubclass

G, T = "quenfold.Glyphwork", "quenfold.Transmute"

# (column form, its single function, the column form's definition and text lines, the
# single function's definition line and failing statement)
FORMS = {
    "is_num_each": (Glyphwork.is_num_each, Glyphwork.is_num, G, (85, 87), (64, 66)),
    "transmute_int_each": (Transmute.transmute_int_each, Transmute.transmute_int, T, (19, 21),
                           (4, 5)),
    "transmute_double_each": (Transmute.transmute_double_each, Transmute.transmute_double, T,
                              (22, 24), (6, 7)),
}
EACH = pytest.mark.parametrize("form", FORMS)

TEXTS = ["1", " -7\n", "2147483647", "-2147483648", "1_000", "\u0664\u0662", "\xa012\u3000",
         "0", "-0", "3.14", "-0.0", "1e5", ".5", "inf", "-nan", "nan", "1e999",
         "1.2345678901234567", "1" * 40, "abc", "", "0x10", "1__0", "2147483648"]


def result_of(function, text):
    try:
        value = function(text)
    except Exception as exc:
        return exc
    return value


def same(got, want):
    """Equal and of one type; a float by its bits (-0.0 and the NaN sign count)."""
    if type(got) is float:
        return type(want) is float and struct.pack("<d", got) == struct.pack("<d", want)
    return type(got) is type(want) and got == want


def accepted(single):
    return [t for t in TEXTS if not isinstance(result_of(single, t), Exception)]


@EACH
@pytest.mark.parametrize("shape", [list, tuple, iter, lambda texts: (t for t in texts)])
def test_each_text_gives_what_the_single_function_gives(form, shape):
    each, single, *_ = FORMS[form]
    texts = accepted(single)
    got = each(shape(texts))
    assert type(got) is list and len(got) == len(texts)
    for text, value in zip(texts, got):
        assert same(value, single(text)), text


def test_is_num_each_answers_every_text():
    assert Glyphwork.is_num_each(TEXTS) == [Glyphwork.is_num(t) for t in TEXTS]


@EACH
def test_by_keyword_and_empty(form):
    each, single, *_ = FORMS[form]
    empty = []
    result = each(texts=empty)
    assert result == [] and result is not empty
    assert each(texts=("1",)) == [single("1")]


# Each form's failing texts: None and refused types for all, values for the conversions.
FAILURES = [(form, bad, index) for form in FORMS
            for bad, index in [(None, 1), (StrSubclass("1"), 0), (5, 3)]] + [
    ("transmute_int_each", "0x1g", 2), ("transmute_int_each", "2147483648", 1),
    ("transmute_double_each", "0x1g", 2), ("transmute_double_each", "1e5_", 0)]


@pytest.mark.parametrize("form, bad, index", FAILURES)
def test_the_first_failure_is_the_single_functions_with_its_index(form, bad, index, entries):
    each, single, module, (definition, text_line), single_lines = FORMS[form]
    texts = ["1"] * index + [bad, None, "x"]  # later failures are never reached
    with pytest.raises(Exception) as got:
        each(texts)
    want = result_of(single, bad)
    assert type(got.value) is type(want) and str(got.value) == str(want)
    assert got.value.__notes__ == [f"at index {index} of the column"]
    own = [(f"{module}.{form}", definition), (f"{module}.{form}", text_line)]
    if type(bad) is str or bad is None:
        # The single function's own entries follow, as for a call of it.
        qualified = f"{module}.{single.__name__}"
        own += [(qualified, line) for line in single_lines]
    assert entries(got.value) == own


@EACH
def test_stops_at_the_first_failure(form):
    each, *_ = FORMS[form]
    read = []

    def texts():
        for text in ["1", None, "2"]:
            read.append(text)
            yield text

    with pytest.raises(TypeError):
        each(texts())
    assert read == ["1", None]


@EACH
@pytest.mark.parametrize("column", ["12", b"12", StrSubclass("12")])
def test_a_single_text_is_no_column(form, column, entries):
    each, _, module, (definition, _), _ = FORMS[form]
    with pytest.raises(TypeError) as got:
        each(column)
    assert str(got.value) == f"a column of texts is expected, not a single {type(column).__name__}"
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


@EACH
@pytest.mark.parametrize("column", [5, None, 1.5])
def test_what_is_not_iterable_is_refused_as_iter_refuses_it(form, column, entries):
    each, _, module, (definition, _), _ = FORMS[form]
    with pytest.raises(TypeError) as want:
        iter(column)
    with pytest.raises(TypeError) as got:
        each(column)
    assert str(got.value) == str(want.value)
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


@EACH
def test_an_iteration_that_raises_passes_its_exception_on(form, entries):
    each, _, module, (definition, _), _ = FORMS[form]

    def texts():
        yield "1"
        raise Boom("at the second text")

    with pytest.raises(Boom) as got:
        each(texts())
    assert not hasattr(got.value, "__notes__")
    assert entries(got.value) == [(f"{module}.{form}", definition),
                                  (f"{module}.{form}", definition + 1)]


@EACH
def test_a_subclass_of_list_is_iterated_as_it_says(form):
    """Only an exact list or tuple is read in place: a subclass's own __iter__ decides."""
    each, single, *_ = FORMS[form]

    class Reversed(list):
        def __iter__(self):
            return reversed(self[:])

    assert each(Reversed(["1", "2"])) == [single("2"), single("1")]


@EACH
def test_the_texts_and_the_column_keep_their_references(form):
    each, *_ = FORMS[form]
    texts = ["%d" % i for i in range(1000, 1010)]
    before = [sys.getrefcount(t) for t in texts], sys.getrefcount(texts)
    for shape in (texts, tuple(texts), iter(texts)):
        each(shape)
    with pytest.raises(TypeError):
        each(texts + [None])
    assert ([sys.getrefcount(t) for t in texts], sys.getrefcount(texts)) == before


@EACH
def test_no_leak(form, no_leak):
    each, *_ = FORMS[form]
    texts = ["12.5", "7", "x", None]
    no_leak(lambda: each(texts[:2]))
    no_leak(lambda: each(iter(texts[:2])))

    def failing():
        with pytest.raises(Exception):
            each(texts[1:])

    no_leak(failing)
