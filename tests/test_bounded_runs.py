"""The number component's entry for a bounded run of bytes (numbers/read.hpp), which a typed
column reads its UTF-8 values through: each text in a buffer of exactly its bytes, read by a
program built from the component's sources (with AddressSanitizer where the compiler has it, so
a read past the run is an error), against float() and int() of the same text.

A number is float()'s value bit for bit and int()'s within 32 bits; not_a_number only where
float() (int()) refuses; undecided only for a byte beyond ASCII or an int past 32 bits (and,
for int, a text longer than int()'s digit limit could matter for).
"""

import pathlib
import struct
import subprocess

import pytest

from native_build import embedding_flags, gxx, tool_env

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE / "embedding" / "bounded_runs.cpp"
NUMBERS = HERE.parent / "numbers"


# The 17 to 24 bytes of a long mantissa are read with SSE2 where the compiler targets it, and a
# word at a time otherwise: both readers are built and tested.
@pytest.fixture(scope="module", params=["vector words", "scalar words"])
def reader(request, tmp_path_factory):
    linked = embedding_flags()
    compiler = gxx("the program")
    program = tmp_path_factory.mktemp("bounded") / "bounded_runs"
    words = ["-DQUENFOLD_SCALAR_WORDS"] if request.param == "scalar words" else []
    base = [compiler, "-std=c++20", "-O1", "-g", "-fno-exceptions", "-Wall", "-Wextra", "-Werror",
            *words,
            str(SOURCE), str(NUMBERS / "read.cpp"), str(NUMBERS / "read_int.cpp"),
            # A copy is read as a str's text is, whose paths past the commonest are ascii.cpp's.
            str(NUMBERS / "ascii.cpp"),
            # The reader that needs nothing outside the interpreter: every reader shares the
            # paths the bounded entry takes in place.
            str(NUMBERS / "long_decimal_interpreter.cpp"),
            f"-I{NUMBERS}", *linked, "-o", str(program)]
    sanitized = base[:2] + ["-fsanitize=address,undefined", "-fno-sanitize-recover=undefined"] + base[2:]
    built = subprocess.run(sanitized, capture_output=True, text=True, env=tool_env())
    if built.returncode != 0:
        built = subprocess.run(base, capture_output=True, text=True, env=tool_env())
    assert built.returncode == 0, f"{' '.join(base)}\n{built.stderr}"
    return program


def read_runs(program, texts):
    env = dict(tool_env(), ASAN_OPTIONS="detect_leaks=0")
    given = "".join(text.encode().hex() + "\n" for text in texts)
    done = subprocess.run([str(program)], input=given, capture_output=True, text=True, env=env,
                          timeout=120)
    assert done.returncode == 0, done.stderr[-3000:]
    lines = done.stdout.splitlines()
    assert len(lines) == len(texts)
    return [line.split() for line in lines]


def float_expected(text):
    try:
        return "number", struct.pack("<Q", struct.unpack("<Q", struct.pack("<d", float(text)))[0])
    except ValueError:
        return "not_a_number", None


def int_expected(text):
    try:
        value = int(text)
    except ValueError:
        return "not_a_number", None
    return ("number", value) if -2**31 <= value < 2**31 else ("undecided", None)


CORES = ["3.14", "12.5", "7", ".5", "5.", "12345678", "1234.567", "1.2345678901234567",
         "0.12345678901234567", "1.2345678901234567e-05", "9007199254740993", "1e22", "1e23",
         "123456789", "2147483647", "2147483648", "-2147483648", "1_000", "1_000.5", "0.000123",
         "1" * 40, "inf", "-Infinity", "nan", "1e999", "2.5e-320",
         # Mantissas of two and three words: the point in each, past 2**53, leading zeros
         # beyond 19 digits, more than 19 significant ones, an exponent after them.
         "12345678.901234567", "1234567890123456.", "9999999999999999", ".12345678901234567890123",
         "0.00012345678901234567", "12345678901234567890.5", "123456789012345678901234",
         "1.2345678901234567E+05", "12345678901234567.5e-10", "1.5e00001", "1.5e0001",
         # The front of a long mantissa: none, one to four digits, zeros past them, a point
         # first and last, and more than 19 significant digits by the front's value.
         ".1234567890123456", "123.45678901234567", "12345678901234567.", "999.99999999999999999",
         "1234.5678901234567890", "000000001234567890123.5", "1000000000000000000.5",
         # A repr's exponent form with 8, 9, 16 and 17 digits after its point.
         "9.87654321e-05", "9.876543210e-05", "1.234567890123e+99", "1.234567890123456e+16",
         "1.23456789012345678e-05", "1.2.34567890123456e-05", "12.34567890123456e-05"]
TEXTS = sorted({
    *CORES, *[" " + c + " " for c in CORES], *["\t-" + c + "\n\n" for c in CORES],
    *[c[:i] + b + c[i + 1:] for c in CORES[:12] for i in range(len(c)) for b in " ._e-+0x\x00"],
    "", " ", "-", "+", ".", "e5", "1__0", "_1", "1_", "1e", "1e+", "12e3_4",
})


def test_bounded_runs_read_as_float_and_int_do(reader):
    for text, (as_double, bits, tested, as_int, integer) in zip(TEXTS, read_runs(reader, TEXTS)):
        kind, packed = float_expected(text)
        assert tested == kind, repr(text)
        assert as_double == kind, repr(text)
        if kind == "number":
            assert bytes.fromhex(bits)[::-1] == packed, repr(text)
        expected, value = int_expected(text)
        if as_int == "number":
            assert (expected, value) == ("number", int(integer)), repr(text)
        else:
            assert as_int == expected or (as_int == "undecided" and len(text) > 64), repr(text)


# A byte beyond ASCII is the str's to decide (a UTF-8 space or digit may make a number).
# UTF-8 lead bytes (0xc3 of "\xff", 0xe2 of "\u2003") are no digits either, whatever follows.
@pytest.mark.parametrize("text", ["\u0661\u0662", "\xa05", "1\u2003", "\uff15.5", "12\xe9",
                                  "\xff", "1\xff", "\xff1", "1.\xff", "\xff\xff\xff\xff1"])
def test_non_ascii_runs_are_undecided(reader, text):
    [(as_double, _, tested, as_int, _)] = read_runs(reader, [text])
    assert (as_double, tested, as_int) == ("undecided",) * 3
