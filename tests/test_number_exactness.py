"""Text to number against the interpreter on generated corpora of the hard cases: decimals
at and next to the midpoints between adjacent doubles, the overflow and underflow thresholds,
printed doubles of every exponent, texts of 800 and 4,000 digits, and integers at the 32-bit
limits, each with signs, underscores and whitespace; each corpus also as one column.  The corpora come from a fixed seed, so a
failure names a text that fails again on the next run."""

import random
import struct

import pytest

import number_corpus
import reference_model as model
from quenfold import Glyphwork, Transmute

SEED = 20261218
# The everyday sample, and the full corpora of the slow run (a few hundred thousand texts).
SAMPLE_SCALE = 1
FULL_SCALE = 30


def outcome(convert, text):
    """('value', type, bits) or (exception type, message): what `convert(text)` does.  A float
    is compared by its bits, so -0.0, the NaN sign and every last bit count."""
    try:
        value = convert(text)
    except (ValueError, OverflowError) as exc:
        return (type(exc), str(exc))
    if type(value) is float:
        return ("value", float, struct.pack("<d", value))
    return ("value", type(value), value)


def float_mismatches(texts):
    wrong = []
    for text in texts:
        expected = outcome(float, text)
        got = outcome(Transmute.transmute_double, text)
        is_number = Glyphwork.is_num(text)
        if got != expected or is_number is not (expected[0] == "value"):
            wrong.append((text, expected, got, is_number))
    return wrong


def int_mismatches(texts):
    wrong = []
    for text in texts:
        expected = outcome(model.transmute_int, text)
        got = outcome(Transmute.transmute_int, text)
        if got != expected:
            wrong.append((text, expected, got))
    return wrong


def bits(values):
    return [struct.pack("<d", v) if type(v) is float else (type(v), v) for v in values]


def column_mismatches(texts, convert, convert_each, check_each=None):
    """The column forms over the whole corpus at once: the converted texts give what the
    single function gives, bit for bit, and is_num_each (check_each) answers every text as
    is_num does.  (texts, expected, got) where they differ."""
    wrong = []
    accepted = [t for t in texts if outcome(convert, t)[0] == "value"]
    expected = bits(map(convert, accepted))
    got = bits(convert_each(accepted))
    wrong += [(t, e, g) for t, e, g in zip(accepted, expected, got) if e != g]
    if len(got) != len(expected):
        wrong.append(("<length>", len(expected), len(got)))
    if check_each is not None:
        verdicts = check_each(texts)
        wrong += [(t, v) for t, v in zip(texts, verdicts) if v is not Glyphwork.is_num(t)]
    return wrong


def report(wrong, total):
    shown = "\n".join(repr(case)[:300] for case in wrong[:10])
    return f"{len(wrong)} of {total} texts differ from the interpreter:\n{shown}"


# corpus: (its texts, the check text by text, and the column check's single conversion,
# column form and column of is_num verdicts)
CORPORA = {
    "float": (number_corpus.float_texts, float_mismatches,
              float, Transmute.transmute_double_each, Glyphwork.is_num_each),
    "int": (number_corpus.int_texts, int_mismatches,
            model.transmute_int, Transmute.transmute_int_each, None),
}


@pytest.mark.parametrize("seed, scale", [
    pytest.param(SEED, SAMPLE_SCALE, id="sample"),
    pytest.param(SEED + 1, FULL_SCALE, id="full", marks=pytest.mark.slow),
])
@pytest.mark.parametrize("corpus", CORPORA)
def test_corpus_against_the_interpreter(corpus, seed, scale):
    make, mismatches, convert, convert_each, check_each = CORPORA[corpus]
    texts = make(random.Random(seed), scale)
    wrong = mismatches(texts)
    assert not wrong, report(wrong, len(texts))
    wrong = column_mismatches(texts, convert, convert_each, check_each)
    assert not wrong, report(wrong, len(texts))


def test_the_corpus_reaches_the_hard_cases():
    """The generator itself: without ties, both thresholds and the long texts, agreement on
    the corpus would prove little."""
    texts = number_corpus.float_texts(random.Random(SEED), SAMPLE_SCALE)
    values = [float(t) for t in texts if outcome(float, t)[0] == "value"]
    assert any(v == float("inf") for v in values) and any(v == 5e-324 for v in values)
    assert any(v == 0.0 for v in values) and any(v == number_corpus.MAX_DOUBLE for v in values)
    lengths = [sum(c.isdigit() for c in t) for t in texts]
    assert max(lengths) >= 4000 and sum(800 <= n < 1000 for n in lengths) >= 10
    assert sum("_" in t for t in texts) > len(texts) // 5
    midpoint = number_corpus.midpoint(1.0)  # 1 + 2**-53: a tie, which rounds to even (1.0)
    digits, exponent = number_corpus.exact_decimal(midpoint)
    assert float(f"{digits}e{exponent}") == 1.0


def wide_mantissa_texts(rng):
    """Mantissas of 54 bits to 19 digits times 10**k for |k| <= 22, which one exact operation
    cannot take (the mantissa exceeds 2**53): random ones, written with and without a point, and
    the ties between two doubles in that range with a unit below and above."""
    texts = []
    for k in range(-22, 23):
        for _ in range(20):
            m = rng.randrange(2**53, 10**19)
            digits = str(m)
            texts.append(f"{digits}e{k}")
            cut = rng.randrange(1, len(digits))
            point = f"{digits[:cut]}.{digits[cut:]}"  # m * 10**-(len(digits) - cut)
            written = k + len(digits) - cut
            texts.append(f"{point}e{written}" if written else point)
    # m * 10**k == t * 2**(j+k) for an odd t of 54 bits: halfway between two doubles.
    for k in range(0, 23):
        v = 2**53 // 5**k + 1
        v += 1 - v % 2  # t = v * 5**k, odd
        for j in range(0, 64):
            mantissa = v * 2**j
            if 2**53 <= mantissa < 10**19:
                texts += [f"{mantissa + d}e{k}" for d in (-1, 0, 1)]
    for j in range(1, 5):
        for odd in (2**53 + 1, 2**53 + 3, 2**54 - 1):
            mantissa = odd * 5**j
            if mantissa < 10**19:
                texts += [f"{mantissa + d}e-{j}" for d in (-1, 0, 1)]
    return texts


def test_wide_mantissas_with_small_powers():
    texts = wide_mantissa_texts(random.Random(SEED + 2))
    wrong = float_mismatches(texts)
    assert not wrong, report(wrong, len(texts))


@pytest.mark.parametrize(
    "text",
    [
        # ties at 17 digits and beyond, and their neighbours one unit away
        "9007199254740993", "9007199254740993.0000000000000000000001",
        "9007199254740992.9999999999999999999999", "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "1.00000000000000011102230246251565404236316680908203126",
        # the thresholds
        "1.797693134862315708145274237317043567981e308",
        "1.797693134862315808e308", "2.4703282292062327208828439643411068618252990130716238221279e-324",
        "2.4703282292062327208828439643411068618252990130716238221280e-324",
        "-2.4703282292062327208828439643411068618252990130716238221280e-324",
        "2.2250738585072011e-308", "2.2250738585072012e-308",
        # from_chars leaves the sign to the caller, and a leading '+' too
        "+0.0", "-0", "-0e999", "+1e-400", "-1e400", " -1_7.9_7e3_07 ",
    ],
)
def test_known_hard_texts(text):
    assert not float_mismatches([text])


@pytest.mark.parametrize(
    "text",
    [
        "2147483647", "-2147483648", "2147483648", "-2147483649", "+2147483647", "-0",
        " 2_147_483_647\t", "0" * 64 + "1", "0" * 65 + "1", "0" * 5000 + "1", "00_00",
        "4294967296", "18446744073709551616", "1_", "_1", "1__0", "- 1", "+-1", "\x1c1", "1\x00",
        "\xa0" + "12", "\u0661\u0662",
    ],
)
def test_known_int_texts(text):
    assert not int_mismatches([text])
