"""Typed use of quenfold, checked by tests/test_typing.py with `mypy --strict` and
pyright (strict) against the installed stubs, with and without the engines'
stubs: this file needs numpy alone.

Each call states its result type with assert_type; a `reveal_type` line names
the type mypy must reveal in its comment (`# mypy: ...`), so that a type stated
in a module that does not exist at run time shows.  The lines marked
`type: ignore[...]` are calls the stubs must refuse: with warn_unused_ignores
(mypy) and reportUnnecessaryTypeIgnoreComment (pyright) an ignore that is not
needed is itself an error.
"""

import pickle
from collections.abc import Iterator
from typing import Any, Protocol, assert_type, reveal_type

import numpy as np
import numpy.typing as npt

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

# A flag known only at run time, as a script's option is.
flag: bool = len(quenfold.__version__) > 3

# The column forms on a list, a tuple, an iterator, a set and a dict's keys.
assert_type(G.is_num_each(["1.5", None]), list[bool])
assert_type(T.transmute_int_each(texts=("1", "2")), list[int])
assert_type(T.transmute_double_each(iter(["1.5"])), list[float])
assert_type(T.transmute_double_each(t for t in ["1.5"]), list[float])
assert_type(T.transmute_double_each(["1.5", None], strict=False), list[float | None])
assert_type(G.is_num_each(("1", 2), strict=False), list[bool | None])
assert_type(T.transmute_int_each({"1": 0}.keys()), list[int])
assert_type(T.transmute_int_each({"1", "x"}, strict=False), list[int | None])

# strict and typed as bools whose value the checker does not know.
assert_type(T.transmute_double_each(["1"], strict=flag), list[float | None])
assert_type(T.transmute_int_each(("1",), strict=flag), list[int | None])
assert_type(G.is_num_each(iter(["1"]), strict=flag), list[bool | None])
assert_type(T.transmute_double_each(["1"], typed=flag), list[float | None] | quenfold.TypedColumn[float])
assert_type(G.is_num_each(["1"], strict=flag, typed=flag), list[bool | None] | quenfold.TypedColumn[bool])
assert_type(T.transmute_int_each(["1"], strict=flag, typed=True), quenfold.TypedColumn[int])
assert_type(T.transmute_int_each({"1"}, typed=flag), list[int | None] | quenfold.TypedColumn[int])
either = T.transmute_double_each(["1"], strict=flag, typed=flag)
for maybe in either:
    assert_type(maybe, float | None)
assert_type(len(either), int)

# typed=True: the one typed column type, quenfold.TypedColumn, which both modules bind.
typed = T.transmute_double_each(["1.5"], typed=True)
reveal_type(typed)  # mypy: quenfold.TypedColumn[float]
assert_type(typed, quenfold.TypedColumn[float])
assert_type(typed, T.TypedColumn[float])
assert_type(typed, G.TypedColumn[float])
reveal_type(T.transmute_int_each(["1", None], strict=False, typed=True))  # mypy: quenfold.TypedColumn[int]
reveal_type(G.is_num_each(iter(["1"]), typed=True))  # mypy: quenfold.TypedColumn[bool]
reveal_type(T.transmute_double_each(["1"], strict=False, typed=True)[:1])  # mypy: quenfold.TypedColumn[float]

# The result as the documentation uses it.
for value in typed:
    assert_type(value, float | None)
assert_type(list(typed), list[float | None])
assert_type(typed[0], float | None)
assert_type(typed[np.int64(0)], float | None)
assert_type(typed[-1], float | None)
assert_type(typed[1:], quenfold.TypedColumn[float])
assert_type(typed[::2], quenfold.TypedColumn[float])
assert_type(len(typed), int)
assert_type(1.5 in typed, bool)
assert_type(typed == typed, bool)
assert_type(typed != typed[1:], bool)
assert_type(typed.tolist(), list[float | None])
assert_type(typed.fill_null(0.0), quenfold.TypedColumn[float])
assert_type(typed.is_null(), quenfold.TypedColumn[bool])
assert_type(typed.dtype, str)
assert_type(typed.element, str)
assert_type(typed.null_count, int)
counts = T.transmute_int_each(["1", "x"], strict=False, typed=True)
assert_type(counts.fill_null(0), quenfold.TypedColumn[int])
assert_type(counts.tolist(), list[int | None])
flags = G.is_num_each(["1"], typed=True)
assert_type(flags.fill_null(False), quenfold.TypedColumn[bool])
values: npt.NDArray[Any] = np.asarray(typed)
as_floats: npt.NDArray[Any] = np.asarray(counts, dtype=np.float64)
assert_type(pickle.loads(pickle.dumps(typed)), Any)
again: quenfold.TypedColumn[float] = pickle.loads(pickle.dumps(typed))
made: quenfold.TypedColumn[float] = quenfold.TypedColumn("float64", 1, b"\0" * 8, None)
annotated: quenfold.TypedColumn[float] = typed


class ArrowArrayExportable(Protocol):
    """The Arrow PyCapsule interface's array exporter, as its documentation types it
    and a reader of it asks for."""

    def __arrow_c_array__(
        self, requested_schema: object | None = None
    ) -> tuple[object, object]: ...


exported: ArrowArrayExportable = typed
schema_first: tuple[object, object] = typed.__arrow_c_array__(requested_schema=None)


def total(column: quenfold.TypedColumn[float]) -> float:
    # A typed column annotated by the user, where the values are summed.
    return sum(value for value in column if value is not None)


assert_type(total(typed), float)

# A column read in place: a numpy array of texts (dtype <U), any buffer, a typed column.
texts: npt.NDArray[np.str_] = np.asarray(["1.5", "x"], dtype=np.str_)
reveal_type(T.transmute_double_each(texts))  # mypy: quenfold.TypedColumn[float]
assert_type(T.transmute_int_each(texts, strict=False), quenfold.TypedColumn[int])
assert_type(G.is_num_each(texts, typed=flag), quenfold.TypedColumn[bool])
assert_type(T.transmute_double_each(np.asarray(["1"], dtype=np.str_)), quenfold.TypedColumn[float])
assert_type(T.transmute_double_each(memoryview(b"")), quenfold.TypedColumn[float])
assert_type(T.transmute_int_each(typed), quenfold.TypedColumn[int])
assert_type(T.transmute_int_each(typed, strict=False, typed=False), quenfold.TypedColumn[int])


def generated() -> Iterator[str]:
    yield "1"


assert_type(T.transmute_int_each(generated()), list[int])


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
quenfold.TypedColumn("float64", 1)  # type: ignore[call-arg]
typed.fill_null("0")  # type: ignore[arg-type]
typed[1:] = typed  # type: ignore[index]
import quenfold._typed  # type: ignore[import-not-found]
T.transmute_double_each(["1"], True)  # type: ignore[call-overload]
wrong: str = G.find_first("abc", "b")  # type: ignore[assignment]
