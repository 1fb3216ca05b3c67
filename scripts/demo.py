"""Calls quenfold's functions on a few texts and prints what they return.

Usage: python -P scripts/demo.py   (with quenfold installed, as scripts/install.sh leaves it)

Each row of EXAMPLES is one call: the function, then its arguments.
"""

import argparse
import unicodedata

import quenfold
from quenfold import Glyphwork, Transmute

EXAMPLES = [
    (Glyphwork.to_upper, "straße"),
    (Glyphwork.to_lower, "ÀB ΟΔΟΣ"),
    (Glyphwork.to_upper_copy, "abc"),
    (Glyphwork.trim, "\t a b \n"),
    (Glyphwork.trim_left, "  x  "),
    (Glyphwork.trim_right, "  x  "),
    (Glyphwork.trim_copy, "\u3000x\u00a0"),
    (Glyphwork.find_first, "naïve café", "café"),
    (Glyphwork.find_last, "hello", "l"),
    (Glyphwork.find_nth, "aaaa", "aa", 2),
    (Glyphwork.replace_all, "aaa", "aa", "b"),
    (Glyphwork.replace_first, "abcabc", "b", "X"),
    (Glyphwork.replace_last, "a.b.c", ".", "-"),
    (Glyphwork.erase_all, "banana", "an"),
    (Glyphwork.starts_with, "quenfold", "quen"),
    (Glyphwork.ends_with, "quenfold", ""),
    (Glyphwork.equals, "é", "e\u0301"),
    (Glyphwork.icequals, "Hello", "hELLO"),
    (Glyphwork.is_alpha, "café"),
    (Glyphwork.is_punct, "€"),
    (Glyphwork.is_any_of, "xyz", "abcz"),
    (Glyphwork.is_num, " 1_000.5 "),
    (Transmute.transmute_int, " -7\n"),
    (Transmute.transmute_double, "1e999"),
    (Transmute.transmute_string, 1e16),
    (Transmute.transmute_bool, "Off"),
]


def shown(args):
    """The arguments as Python would write them; with ascii() when a text holds a
    combining mark, for all of them: 'é' and 'e' + U+0301 print alike, and a call
    comparing them would look wrong."""
    marked = any(isinstance(a, str) and any(map(unicodedata.combining, a)) for a in args)
    return ", ".join(map(ascii if marked else repr, args))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     usage="python -P scripts/demo.py")
    parser.parse_args()
    print(f"quenfold from {quenfold.__path__[0]}")
    for function, *args in EXAMPLES:
        print(f"  {function.__module__}.{function.__name__}({shown(args)}) -> {function(*args)!r}")


if __name__ == "__main__":
    main()
