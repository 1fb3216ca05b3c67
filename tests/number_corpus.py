"""Generated number texts for the exactness tests: the hard cases of decimal-to-double rounding
and of 32-bit integer limits, each dressed with signs, underscores and whitespace.

Every generator takes a random.Random, so a fixed seed gives the same corpus on every run.
"""

import math
import struct
from fractions import Fraction

MAX_DOUBLE = struct.unpack("<d", struct.pack("<Q", 0x7FEFFFFFFFFFFFFF))[0]
# Code points float() and int() strip around a number, in the ASCII and the other branch.
ASCII_SPACE = " \t\n\x0b\x0c\r"
OTHER_SPACE = "\xa0\u2003\u3000"
ARABIC_INDIC = str.maketrans("0123456789", "\u0660\u0661\u0662\u0663\u0664"
                                           "\u0665\u0666\u0667\u0668\u0669")


def double_from_bits(bits):
    return struct.unpack("<d", struct.pack("<Q", bits))[0]


def random_double(rng, biased_exponent):
    """A positive double with that biased exponent (0: subnormal or zero; 2047: inf or NaN)."""
    return double_from_bits(biased_exponent << 52 | rng.getrandbits(52))


def exact_decimal(value):
    """(digits, exponent) with Fraction value == int(digits) * 10**exponent, for a Fraction
    whose denominator is a power of two (every double and every midpoint between two)."""
    numerator, denominator = value.numerator, value.denominator
    shift = denominator.bit_length() - 1
    assert denominator == 1 << shift
    digits = str(numerator * 5**shift)
    stripped = digits.rstrip("0")
    return (stripped or "0"), -shift + (len(digits) - len(stripped) if stripped else 0)


def rounded_decimal(digits, exponent, significant):
    """The decimal of `significant` digits nearest below (digits, exponent): a truncation."""
    if len(digits) <= significant:
        return digits + "0" * (significant - len(digits)), exponent - (significant - len(digits))
    cut = len(digits) - significant
    return digits[:significant], exponent + cut


def neighbours(digits, exponent):
    """The decimal itself and one unit in its last digit below and above."""
    value = int(digits)
    out = [(digits, exponent), (str(value + 1), exponent)]
    if value > 1:
        out.append((str(value - 1), exponent))
    return out


def render(rng, digits, exponent):
    """A text float() reads as int(digits) * 10**exponent, in one of several forms."""
    point = len(digits) + exponent  # the decimal point's place among the digits
    form = rng.randrange(4)
    if form == 0 or not -30 <= point <= 60:  # scientific
        mark = rng.choice(["e", "E"])
        power = point - 1
        sign = "+" if power >= 0 and rng.random() < 0.3 else ""
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 or rng.random() < 0.3 else "")
        return f"{mantissa}{mark}{sign}{power}"
    if form == 1:  # integer digits with an exponent
        return f"{digits}e{exponent}"
    if point <= 0:
        return ("0" if rng.random() < 0.7 else "") + "." + "0" * -point + digits
    if point >= len(digits):
        return digits + "0" * (point - len(digits)) + ("." if rng.random() < 0.3 else "")
    return digits[:point] + "." + digits[point:]


def with_underscores(rng, text):
    """The text with single underscores between some pairs of adjacent digits."""
    out = []
    for i, c in enumerate(text):
        out.append(c)
        if c.isdigit() and i + 1 < len(text) and text[i + 1].isdigit() and rng.random() < 0.2:
            out.append("_")
    return "".join(out)


def misplaced_underscore(rng, text):
    """The text with one underscore where float() and int() refuse it."""
    places = [0, len(text)]
    places += [i for i in range(1, len(text)) if not (text[i - 1].isdigit() and text[i].isdigit())]
    cut = rng.choice(places)
    if rng.random() < 0.3:  # or two in a row between digits
        digit_pairs = [i for i in range(1, len(text)) if text[i - 1].isdigit() and text[i].isdigit()]
        if digit_pairs:
            cut = rng.choice(digit_pairs)
            return text[:cut] + "__" + text[cut:]
    return text[:cut] + "_" + text[cut:]


def dress(rng, text, sign=None):
    """The number text with a sign (random unless given), underscores and surrounding
    whitespace; now and then non-ASCII whitespace or digits, or an underscore that makes the
    text invalid."""
    roll = rng.random()
    if roll < 0.3:
        text = with_underscores(rng, text)
    elif roll < 0.35:
        text = misplaced_underscore(rng, text)
    text = (rng.choice(["", "", "+", "-"]) if sign is None else sign) + text
    if rng.random() < 0.02:
        text = text.translate(ARABIC_INDIC)
    spaces = ASCII_SPACE + (OTHER_SPACE if rng.random() < 0.1 else "")
    if rng.random() < 0.3:
        text = "".join(rng.choices(spaces, k=rng.randrange(1, 3))) + text
    if rng.random() < 0.3:
        text += "".join(rng.choices(spaces, k=rng.randrange(1, 3)))
    return text


def printed_doubles(rng, per_exponent):
    """repr (and other printings) of random doubles of every binary exponent, subnormals,
    infinities and NaNs included."""
    for biased in range(2048):
        for _ in range(per_exponent):
            value = random_double(rng, biased)
            yield repr(value)
            yield format(value, rng.choice([".17g", ".16e", ".20g", ".25e"]))


def midpoint(value):
    """The exact midpoint between the positive finite double `value` and the next one up."""
    return (Fraction(value) + Fraction(math.nextafter(value, math.inf))) / 2


def midpoint_decimals(rng, count):
    """Decimals of 17 to 40 significant digits at, and one unit in the last digit either side
    of, the midpoint between two adjacent doubles, over every exponent; the midpoint itself
    whenever it has at most 40 digits."""
    for _ in range(count):
        value = random_double(rng, rng.randrange(0, 2047))
        if value == 0:
            continue
        digits, exponent = exact_decimal(midpoint(value))
        if len(digits) <= 40:
            yield from neighbours(digits, exponent)
        significant = rng.randrange(17, 41)
        yield from neighbours(*rounded_decimal(digits, exponent, significant))


def short_midpoint_decimals(rng, count):
    """Ties and near-ties of at most 19 significant digits, whose value lies within 10**-27 to
    10**46 (a 64-bit mantissa times a power of ten of at most 27 digits): doubles from 2**50 to
    2**64, whose midpoints have at most 20 digits and are often ties of their own, and any
    double of that range rounded to 17 to 19 digits either side of its midpoint."""
    for _ in range(count):
        value = random_double(rng, 1023 + rng.randrange(50, 64))
        digits, exponent = exact_decimal(midpoint(value))
        if len(digits) <= 19:
            yield from neighbours(digits, exponent)
        value = random_double(rng, 1023 + rng.randrange(-90, 153))
        digits, exponent = exact_decimal(midpoint(value))
        yield from neighbours(*rounded_decimal(digits, exponent, rng.randrange(17, 20)))


def long_midpoint_decimals(rng, count, length):
    """Texts of `length` digits: the full midpoint padded with zeros, and one unit in the last
    digit either side of it, so that the deciding digit lies far beyond the first 768."""
    for _ in range(count):
        value = random_double(rng, rng.randrange(0, 2047))
        if value == 0:
            continue
        digits, exponent = exact_decimal(midpoint(value))
        if len(digits) > length:
            continue
        padded = digits + "0" * (length - len(digits))
        yield from neighbours(padded, exponent - (length - len(digits)))


def boundary_decimals(rng):
    """Around the overflow threshold (the midpoint between the largest double and 2**1024) and
    the underflow threshold (half the smallest subnormal), at 17 to 40 significant digits, plus
    the largest and smallest doubles themselves."""
    overflow = (Fraction(MAX_DOUBLE) + Fraction(2**1024)) / 2
    underflow = Fraction(1, 2**1075)
    for edge in (overflow, underflow, Fraction(MAX_DOUBLE), Fraction(1, 2**1074),
                 3 * underflow, Fraction(MAX_DOUBLE) * 2):
        digits, exponent = exact_decimal(edge)
        yield from neighbours(digits, exponent)
        for significant in range(17, 41):
            yield from neighbours(*rounded_decimal(digits, exponent, significant))
    for text in ("1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308",
                 "2.4703282292062327e-324", "2.4703282292062328e-324", "4.9e-324", "5e-324",
                 "1e309", "1e-400", "0e999999999", "1e-99999999999999999999"):
        yield text, None


def float_texts(rng, scale):
    """The float corpus: about 10_000 * scale texts (scale 1 is the everyday sample)."""
    raw = list(printed_doubles(rng, max(1, scale)))
    for digits, exponent in midpoint_decimals(rng, 1500 * scale):
        raw.append(render(rng, digits, exponent))
    for digits, exponent in short_midpoint_decimals(rng, 300 * scale):
        raw.append(render(rng, digits, exponent))
    for length, count in ((800, 20 * scale), (4000, 4 * scale)):
        for digits, exponent in long_midpoint_decimals(rng, count, length):
            raw.append(render(rng, digits, exponent))
    for digits, exponent in boundary_decimals(rng):
        raw.append(digits if exponent is None else render(rng, digits, exponent))
    return [dress(rng, text) for text in raw]


def int_texts(rng, scale):
    """The transmute_int corpus: values at, around and beyond the 32-bit limits and random
    ones, with leading zeros (beyond int()'s digit limit too), signs, underscores and
    whitespace; about 5_000 * scale texts."""
    limits = [0, 1, 2**31 - 1, 2**31, 2**31 + 1, 2**32, 2**63, 2**64, 10**9, 10**10]
    values = [v + d for v in limits for d in (-2, -1, 0, 1, 2)]
    values += [rng.randrange(-2**31, 2**31) for _ in range(2000 * scale)]
    values += [rng.randrange(-2**70, 2**70) for _ in range(200 * scale)]
    values += [rng.randrange(10**k) for k in range(1, 12) for _ in range(50 * scale)]
    texts = []
    for value in values:
        text = str(abs(value))
        roll = rng.random()
        if roll < 0.1:
            text = "0" * rng.randrange(1, 80) + text
        elif roll < 0.11:
            text = "0" * rng.choice([600, 4300, 5000]) + text
        sign = "-" if value < 0 else rng.choice(["", "", "+"])
        texts.append(dress(rng, text, sign))
    return texts

