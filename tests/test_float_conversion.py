"""Text to float: transmute_double and is_num against float() of the same text."""

import struct

import pytest
from hypothesis import example, given, settings
from hypothesis import strategies as st

from quenfold import Glyphwork, Transmute


def float_outcome(convert, text):
    """('number', bits) or ('ValueError', message): what `convert(text)` does."""
    try:
        value = convert(text)
    except ValueError as exc:
        assert type(exc) is ValueError
        return ("ValueError", str(exc))
    assert type(value) is float
    return ("number", struct.pack("<d", value))


def check_like_float(text):
    expected = float_outcome(float, text)
    assert float_outcome(Transmute.transmute_double, text) == expected, repr(text)
    assert Glyphwork.is_num(text) is (expected[0] == "number"), repr(text)


AR = "\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667\u0668\u0669"  # Arabic-Indic digits


def underscored(width, digits="0123456789"):
    """A text of `width` characters: digits with one underscore in the middle."""
    body = "".join(digits[1 + i % 9] for i in range(width - 1))
    return body[: width // 2] + "_" + body[width // 2 :]


TEXTS = [
    # plain numbers, signs, whitespace
    "  1.5\t", "+1.5", "-0", "-0.0e-0", ".5", "5.", "1.e5", "1e5", "1E+308", "1e999", "-1e999",
    "1e-999", "4.9e-324", "2e-324", "2.2250738585072014e-308", "1.7976931348623159e308", "0.1",
    "3.14", "  -2\n", "00001", "-1", "123456789012345678901234567890", "1" * 300, "\v\f1\r",
    # underscores
    "1_000", "1_000.000_1", "1_0e1_0", "1e1_0", "1__000", "_1", "1_", "1_.5", "1._5", "1_e5",
    "1e_10", "1e5_", ".5_0", "._5", "-_1", "+1_5", "1_5 ", " _1", "0_0.0_0e0_0",
    # the words
    "inf", "INF", "+Infinity", "iNfInItY", "-inf", "-iNF", "-Infinity", "nan", "NaN", "-nan",
    "+nan", "  nan\n", "infinity ", "infinit", "infinityy", "in", "i", "nana", "na", "inF_",
    "i_nf", "infinite", "nan1", "+-nan", "--inf",
    # empty, blank, lone signs and points, other non-numbers
    "", " ", "   ", " \t\n", "+", "-", "+ ", ".", "-.", "+.", "+.e5", ".e5", ".x", " . ", "..5",
    "abc", "0x10", "1,5", "1e", "e5", "1.5e", "1.5e+", "1e5.5", "1.2.3", "--1", "+-1", "1 2",
    "1\t2", "5j", "1f",
    # texts that differed from float() before
    "1e+_5", "2E-_1", "\xa01_e5", "\x1c1.5\xa0", "\x1c1.5", "1.5\x1f", " \x1f1",
    # other whitespace and digits
    "\xa012.5\u3000", "\xa02.5\xa0", "\u20001\u2028", "\x851", "1\u20002", AR[1:4],
    AR[1] + "." + AR[5], "-" + AR[2] + "e" + AR[3], AR[1] + "_" + AR[2], AR[1] + "__" + AR[2],
    "_" + AR[1], "\uff11\uff12", "\U0001d7d9.5", "\u0663\u0661\u0664", "2\xe95", "1\xe9",
    "\xe9", "\u0661x", "\xa0inf", "\xa0-NaN\u3000", "\xa0infinit", "\xa0", "\u3000.\u3000",
    "\xa0-.", "\xa0+", "\xa01_000.000_1", "\xa0_1", "\xa01_.5",
    # the stack buffer's edge, ASCII and the other branch
    underscored(38), underscored(39), underscored(40), underscored(41),
    "-" + underscored(39), "1." + underscored(38), underscored(39) + "e-5",
    "\xa0" + underscored(37), "\xa0" + underscored(38), "\xa0" + underscored(39),
    "\xa0" + underscored(40), underscored(38) + "\xa0", underscored(39) + "\xa0",
    underscored(39, AR), underscored(40, AR), underscored(41, AR),
    "1_" * 2000 + "1", AR[1] * 5000, "9" * 5000 + "e-5000",
    # ties between two doubles of 17 to 19 digits: 2**54 + 2 and + 6, 2**52 + 0.25 and + 0.75,
    # as integers, decimals and with exponents
    "18014398509481986", "18014398509481990", "1.8014398509481986e16", "4503599627370496.25",
    "4503599627370496.75", "4503599627370497.25", "4.50359962737049625e+15",
    "450359962737049625e-2", "9223372036854775806", "9223372036854775807", "0.450359962737049625",
    # embedded NUL and lone surrogates
    "1\x002", "1.5\x00", "\x001", "\x00", "\ud8001.5", "1.5\udc00", "\ud800", "1\ud8002",
]


@pytest.mark.parametrize("text", TEXTS)
def test_matches_float(text):
    check_like_float(text)


def test_nan_sign_follows_the_text():
    assert struct.pack("<d", Transmute.transmute_double("-nan"))[7] & 0x80
    assert not struct.pack("<d", Transmute.transmute_double("nan"))[7] & 0x80


# Pieces that numbers are made of, near-misses included, in both branches.
PIECE = st.sampled_from(
    ["0", "1", "5", "9", "_", ".", "e", "E", "+", "-", " ", "\t", "\n", "\x1c", "\x00", "x",
     "inf", "nan", "infinity", "I", "N", "\xa0", "\u3000", AR[1], AR[7], "\uff13", "\ud800",
     "\xe9", "123", "1_000", "0.5", "e10", "E-3"]
)


def join_digits(run):
    """The digits of `run`, with one underscore after each digit flagged (but the last)."""
    last = len(run) - 1
    return "".join(d + ("_" if cut and i < last else "") for i, (d, cut) in enumerate(run))


DIGIT_RUN = st.lists(
    st.tuples(st.sampled_from("0123456789"), st.booleans()), min_size=1, max_size=45
).map(join_digits)


@st.composite
def decimal_like(draw):
    """Mostly well-formed decimals: digits with single underscores, optional point and
    exponent, ASCII or Arabic-Indic digits, with whitespace of either branch around them."""
    space = st.sampled_from(["", " ", "\t", "\n\r", "\xa0", "\x1c", "\u2003"])
    text = draw(st.sampled_from(["", "+", "-"]))
    shape = draw(st.sampled_from(["int", "point", "lead", "trail"]))
    if shape == "lead":
        text += "." + draw(DIGIT_RUN)
    else:
        text += draw(DIGIT_RUN)
        if shape != "int":
            text += "." + (draw(DIGIT_RUN) if shape == "point" else "")
    if draw(st.booleans()):
        text += draw(st.sampled_from(["e", "E", "e+", "E-"])) + draw(DIGIT_RUN)
    if draw(st.integers(0, 3)) == 0:  # a stray underscore, often next to a sign, point or e
        cut = draw(st.integers(0, len(text)))
        text = text[:cut] + "_" + text[cut:]
    mask = draw(st.integers(0, 3)) * int("5" * 64, 16)  # none, every other, or all digits mapped
    table = str.maketrans("0123456789", AR)
    text = "".join(c.translate(table) if mask >> i & 1 else c for i, c in enumerate(text))
    return draw(space) + text + draw(space)


@settings(max_examples=3000, deadline=None)
@given(st.one_of(st.lists(PIECE, max_size=12).map("".join), decimal_like()))
@example("1e+_5")
@example("\xa01_e5")
def test_generated_texts_match_float(text):
    check_like_float(text)


@settings(max_examples=1000, deadline=None)
@given(st.floats(allow_nan=True, allow_infinity=True), st.sampled_from(["r", "e", "f", "g"]))
def test_printed_floats_read_back(value, form):
    text = repr(value) if form == "r" else format(value, f".17{form}")
    check_like_float(text)


# Whitespace and digits are read eight bytes at a time: every ASCII byte, in runs that fill
# such a block and in the middle of one, around a number and inside it.
ASCII_BYTES = [chr(b) for b in range(128)]


@pytest.mark.parametrize("byte", ASCII_BYTES, ids=[f"{b:#04x}" for b in range(128)])
def test_every_ascii_byte_in_blocks(byte):
    for text in [byte * 8 + "1" + byte * 8, byte * 17 + "2.5", "7" + byte * 9,
                 byte + " " * 15 + "3", " " * 7 + byte + " " * 8 + "3", "4" + "\t" * 9 + byte,
                 "1111111" + byte + "11111111", "12345678" + byte + "12345678.5",
                 "0.1234567" + byte + "9", "1e1234567" + byte + "1", "0000000" + byte + "1",
                 "0.0000000" + byte + "01", "1e-0000000" + byte + "1",
                 # and in the longer blocks of 64 bytes
                 byte * 70 + "1" + byte * 130, " " * 63 + byte + "\t" * 64 + "5",
                 "6" + "\n" * 64 + byte + " " * 63, "1" * 100 + byte + "1" * 70,
                 "0." + "2" * 63 + byte + "3" * 64]:
        check_like_float(text)


# Texts of 4 to 16 digits and points are told a word at a time: every ASCII byte at every place
# of such texts and of those one byte shorter or longer, beside a point or in place of one.
@pytest.mark.parametrize("byte", ASCII_BYTES, ids=[f"{b:#04x}" for b in range(128)])
def test_every_ascii_byte_in_short_decimals(byte):
    for n in range(3, 18):
        digits = "1234567890123456789"[:n]
        for i in range(n):
            check_like_float(digits[:i] + byte + digits[i + 1:])
            point = (i + n // 2) % n
            if point != i:
                with_point = digits[:point] + "." + digits[point + 1:]
                check_like_float(with_point[:i] + byte + with_point[i + 1:])


# The shortest decimals (up to 8 bytes) are read as one word after a single space at either end
# and a sign; the 17 digits of a repr, with or without an exponent, a word at a time after them.
# Every ASCII byte at every place of such texts, padded and signed.
@pytest.mark.parametrize("byte", ASCII_BYTES, ids=[f"{b:#04x}" for b in range(128)])
def test_every_ascii_byte_in_padded_and_signed_decimals(byte):
    for core in ["7", "12.5", ".25", "3.", "1234.567", "12345678", "1.2345678901234567",
                 "0.12345678901234567", "1.2345678901234567e-05", "9007199254740993"]:
        for text in [" " + core + " ", "-" + core, " +" + core, core + " "]:
            for i in range(len(text)):
                check_like_float(text[:i] + byte + text[i + 1:])
            check_like_float(text[:1] + byte + text[1:])


# A repr's digits without exponent (17 to 20 bytes, the point among the first eight) are read as
# one mantissa, a word at a time: every ASCII byte at every place of such texts, and of those a
# byte shorter or longer or with the point one place further on, unsigned and bare.
@pytest.mark.parametrize("byte", ASCII_BYTES, ids=[f"{b:#04x}" for b in range(128)])
def test_every_ascii_byte_in_repr_digits(byte):
    digits = "9876543210987654321098"
    for n in range(16, 22):
        for point in range(9):
            text = digits[:point] + "." + digits[point:n - 1]
            check_like_float(text)
            for i in range(n):
                check_like_float(text[:i] + byte + text[i + 1:])


# The short decimals' length is taken whole: a text of 2**32 + 5 code points whose first four
# and last one are digits is not a five-digit number.
@pytest.mark.slow
@pytest.mark.bigmem  # 8.9 GiB under the sanitizer: the whole figure
def test_short_decimal_length_is_not_truncated():
    text = "1234".ljust(2**32 + 4, "x")
    text += "5"
    assert Glyphwork.is_num(text) is False
    assert Glyphwork.is_num_each((text,)) == [False]


def blocks(piece, lengths=(7, 8, 9, 15, 16, 17, 24)):
    return [piece * n for n in lengths]


# Runs that are read in blocks, broken by an underscore, a point or an exponent at every place
# near a block's edge; long runs of zeros before and after the point; long exponents.
RUN_TEXTS = [
    *[z + "1" for z in blocks("0")], *["0." + z + "1" for z in blocks("0")],
    *["." + z + "25" for z in blocks("0")], *[z + "." + z for z in blocks("0")],
    *[d[:i] + "_" + d[i:] for d in blocks("9", (8, 16, 17)) for i in range(1, len(d))],
    *[z[:i] + "_" + z[i:] + "1" for z in blocks("0", (8, 16)) for i in range(1, len(z))],
    *["0." + z[:i] + "_" + z[i:] + "3" for z in blocks("0", (8, 16)) for i in range(1, len(z))],
    *["1e" + z + "5" for z in blocks("0")], *["1e-" + z[:i] + "_" + z[i:] for z in blocks("0", (9,))
                                              for i in range(1, 9)],
    "1_0" * 40, "1_0" * 40 + "e-60", "0_0" * 40 + ".0_1" * 30, "1" * 24 + "e" + "1_2" * 5,
    # the magnitude's edges: an infinity from 10**309 on, zero below 10**-324
    "1e308", "9.9999999e308", "1.7976931348623157e308", "1e309", "0.1e310", "10e308",
    "1e-323", "1e-324", "2.4703282292062328e-324", "0.01e-322", "1" + "0" * 330 + "e-330",
    "0." + "0" * 322 + "5", "0." + "0" * 323 + "3", "0." + "0" * 323 + "2",
    "1" * 30 + "e-20", "1" * 30 + "e-350", "0." + "0" * 40 + "1" * 30 + "e40",
    # exponents beyond any digit count: an infinity or zero
    "1e" + "9" * 12, "1e" + "9" * 13, "1e-" + "9" * 13, "0e" + "9" * 30, "-0.0e-" + "9" * 30,
    "1e" + "0" * 30 + "1", "1" + "0" * 100 + "e-" + "1" * 20, "." + "0" * 100 + "1e" + "9" * 20,
    # exact fast path edges: 2**53 and a power of ten of 22 either way
    "9007199254740992e22", "9007199254740993e22", "9007199254740992e-22", "9007199254740993",
    "1e22", "1e23", "1e-22", "1e-23", "123456789012345678e-22", "1234567890123456789",
    "12345678901234567890", "0.9007199254740993", "-9007199254740991e-22",
]


# A decimal of more than 800 significant digits is read as its first 800 and whether a nonzero
# digit follows: ties (midpoints between two doubles) with a nonzero digit anywhere after them,
# at the cut and far beyond, with underscores and a point inside the dropped part.
TIE = "1.00000000000000011102230246251565404236316680908203125"  # 1 + 2**-53
SUBNORMAL_TIE = "2.4703282292062327208828439643411068618252990130716238221279284125033775363510437593264991818081799618989828234772285886546332835517796989819938739800539093906315035659515570226392290858392449105184435931802849936536152500319370457678249219365623669863658480757001585769269903706311928279558551332927834338409351978015531246597263579574622766465272827220056374006485499977096599470454020828166226237857393450736339007967761930577506740176324673600968951340535537458516661134223766678604162159680461914467291840300530057530849048765391711386591646239524912623653881879636239373280423891018672348497668235089863388587925628302755995657524455507255189313690836254779186948667994968324049705821028513185451396213837722826145437693412532098591327667236328125e-324"
TRUNCATED_TEXTS = [
    TIE, TIE + "0" * 1000, TIE + "0" * 1000 + "1", TIE[:-1] + "4" + "9" * 1000,
    TIE + "0" * (800 - 56) + "1", TIE + "0" * (800 - 55) + "1", TIE + "0" * (800 - 54) + "1",
    TIE + "_0" * 900 + "1", "1" + TIE[2:] + "0" * 900 + ".0001e-55",
    SUBNORMAL_TIE, SUBNORMAL_TIE.replace("e-324", "0" * 200 + "1e-324"),
    SUBNORMAL_TIE.replace("125e-324", "124" + "9" * 200 + "e-324"),
]


@pytest.mark.parametrize("text", TRUNCATED_TEXTS)
def test_long_decimals_cut_short(text):
    check_like_float(text)
    check_like_float("-" + text)


@pytest.mark.parametrize("text", RUN_TEXTS)
def test_runs_and_edges(text):
    check_like_float(text)
    check_like_float(" -" + text + "\n")


# Long texts, each read once: no text costs more than float() for its length.
LONG_TEXTS = {
    "fraction zeros, tiny": "0." + "0" * 10**6 + "1e-400",
    "fraction zeros, back in range": "0." + "0" * 10**6 + "1234567890123456789012e1000010",
    "tabs": "\t" * 10**6 + "1",
    "trailing spaces": "1.5" + " \n" * 10**6,
    "fraction zeros": "0." + "0" * 10**6 + "1",
    "long exponent": "1e" + "1" * 10**6,
    "long negative exponent": "1e-" + "1" * 10**6,
    "leading zeros": "0" * 10**6 + "1",
    "leading zeros, many digits": "0" * 10**6 + "3" * 30,
    "underscores": "1_" * 500_000 + "1",
    "underscores, fraction": "0." + "1_" * 500_000 + "1",
    "digits and exponent": "1" * 10**5 + "e-100000",
    "not a number at the end": "1" * 10**6 + "x",
}


@pytest.mark.parametrize("text", LONG_TEXTS.values(), ids=LONG_TEXTS.keys())
def test_long_texts(text):
    check_like_float(text)


# float() refuses a decimal with more than 10**9 significant digits, or more than 10**9 digits
# after the point (leading zeros before the first nonzero digit do not count as significant).
DIGIT_LIMIT_TEXTS = {
    "limit": lambda: "1" * 10**9,
    "beyond": lambda: "1" * (10**9 + 1),
    "fraction at the limit": lambda: "." + "0" * (10**9 - 1) + "1",
    "fraction beyond": lambda: "0." + "0" * 10**9 + "1",
    "leading zeros do not count": lambda: "0" * (10**9 + 1) + ".5",
}


@pytest.mark.slow
@pytest.mark.bigmem(half=True)  # up to 4.2 GiB under the sanitizer
@pytest.mark.parametrize("make", DIGIT_LIMIT_TEXTS.values(), ids=DIGIT_LIMIT_TEXTS.keys())
def test_digit_limits(make):
    text = make()
    check_like_float(text)
