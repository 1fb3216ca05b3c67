"""A text longer than 2**31 code points, for the tests of full-width positions."""

BIG = 2**31 + 16


def big_text():
    """2**31 + 16 ASCII code points: 14 'b's below 2**31, then 'zb' at the very end.
    Built with a single allocation of the full size."""
    separator = "a" * 2**27
    s = separator.join([""] + ["b"] * 14 + ["", "zb"])
    del separator
    assert len(s) == BIG
    return s
