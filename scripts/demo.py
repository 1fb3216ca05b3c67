"""Calls quenfold's functions on a few texts and prints what they return.

Each row of EXAMPLES is one call: the function, then its arguments.
"""

import quenfold
from quenfold import Glyphwork

EXAMPLES = [
    (Glyphwork.to_upper, "straße"),
    (Glyphwork.to_lower, "ÀB ΟΔΟΣ"),
    (Glyphwork.to_upper_copy, "abc"),
    (Glyphwork.trim, "\t a b \n"),
    (Glyphwork.trim_left, "  x  "),
    (Glyphwork.trim_right, "  x  "),
    (Glyphwork.trim_copy, "\u3000x\u00a0"),
]


def main():
    print(f"quenfold from {quenfold.__path__[0]}")
    for function, *args in EXAMPLES:
        shown = ", ".join(map(repr, args))
        print(f"  {function.__module__}.{function.__name__}({shown}) -> {function(*args)!r}")


if __name__ == "__main__":
    main()
