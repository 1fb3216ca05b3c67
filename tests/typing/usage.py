"""Typed use of quenfold, checked with `mypy --strict` against the installed stubs.

Each call states its result type with assert_type.  The lines marked
`type: ignore[...]` are calls the stubs must refuse: with warn_unused_ignores
(part of --strict) an ignore that is not needed is itself an error.
"""

from typing import assert_type

import quenfold
from quenfold import Glyphwork as G
from quenfold import Transmute as T

# The submodules as attributes of the package, without importing them by hand.
assert_type(quenfold.Glyphwork.to_upper("abc"), str)
assert_type(quenfold.Transmute.transmute_int("42"), int)
assert_type(quenfold.__version__, str)
quenfold.Textwork  # type: ignore[attr-defined]

assert_type(G.to_upper("abc"), str)
assert_type(G.to_lower(string="ABC"), str)
assert_type(G.to_upper_copy(None), str)
assert_type(G.trim(" a "), str)
assert_type(G.trim_left(" a"), str)
assert_type(G.trim_right("a "), str)
assert_type(G.trim_copy(" a "), str)

span = G.find_first("hello", "l")
assert_type(span, tuple[int, int])
start, end = span
assert_type(start, int)
assert_type(G.find_last("hello", sub="l"), tuple[int, int])
assert_type(G.find_nth(sub="b", n=0, s="abc"), tuple[int, int])

assert_type(G.replace_all("aaa", "a", "b"), str)
assert_type(G.replace_first("abc", old="b", new="X"), str)
assert_type(G.replace_last("abc", "b", None), str)
assert_type(G.erase_all("banana", "an"), str)

assert_type(G.starts_with("abc", "a"), bool)
assert_type(G.ends_with("abc", suffix=""), bool)
assert_type(G.equals(None, None), bool)
assert_type(G.icequals(str1="A", str2="a"), bool)

assert_type(G.is_num("1e5"), bool)
assert_type(G.is_alpha("abc"), bool)
assert_type(G.is_punct("!"), bool)
assert_type(G.is_any_of("abc", "xyz"), bool)

assert_type(T.transmute_double("1.5"), float)
assert_type(T.transmute_string(5), str)
assert_type(T.transmute_string(num=2.5), str)
assert_type(T.transmute_string(True), str)
assert_type(T.transmute_bool("yes"), bool)

assert_type(G.is_num_each(["1.5", None]), list[bool])
assert_type(T.transmute_int_each(texts=("1", "2")), list[int])
assert_type(T.transmute_double_each(iter(["1.5"])), list[float])
assert_type(T.transmute_double_each(["1.5", None], strict=False), list[float | None])
assert_type(G.is_num_each(("1", 2), strict=False), list[bool | None])
typed = T.transmute_double_each(["1.5"], typed=True)
assert_type(typed, T.TypedColumn[float])
assert_type(typed[0], float | None)
assert_type(typed.tolist(), list[float | None])
assert_type(len(typed), int)
assert_type(typed.null_count, int)
assert_type(typed[1:], T.TypedColumn[float])
assert_type([value for value in typed], list[float | None])
assert_type(typed == typed, bool)
assert_type(typed.dtype, str)
assert_type(typed.fill_null(0.0), T.TypedColumn[float])
assert_type(T.transmute_int_each(["1", None], strict=False, typed=True), T.TypedColumn[int])
assert_type(G.is_num_each(["1"], typed=True), G.TypedColumn[bool])
# A column read in place (an Arrow export, a buffer such as a numpy <U array).
assert_type(T.transmute_double_each(memoryview(b"")), T.TypedColumn[float])
assert_type(T.transmute_int_each(typed), T.TypedColumn[int])


def describe(text: str | None) -> str:
    # Optional text flows into every text parameter without a cast.
    return G.trim(text) if G.is_num(text) else G.to_upper(text)


# Calls the stubs refuse.
G.to_upper(b"abc")  # type: ignore[arg-type]
G.to_upper(text="abc")  # type: ignore[call-arg]
G.find_nth("abc", "b")  # type: ignore[call-arg]
G.find_nth("abc", "b", "1")  # type: ignore[arg-type]
G.find_first("abc", "b", 0)  # type: ignore[call-arg]
T.transmute_string("5")  # type: ignore[arg-type]
T.transmute_string(None)  # type: ignore[arg-type]
T.transmute_int(5)  # type: ignore[arg-type]
T.transmute_double_each([1.5])  # type: ignore[list-item]
T.transmute_double_each(["1"], True)  # type: ignore[call-overload]
wrong: str = G.find_first("abc", "b")  # type: ignore[assignment]
