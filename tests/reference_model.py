"""Every exported function in plain Python, and its main-path calls.

`call_model(fn, args, kwargs)` gives what a call must give: the result, or the
exception (type and message).  Interpreter errors are raised by performing the
same operation in Python (or, for the C API the bodies call, through
ctypes.pythonapi), never by pasting their text.  The tests of the reliability
suite compare the installed functions with this model.
"""

import decimal
import importlib
import re
import struct
import sys
import warnings
from dataclasses import dataclass
from typing import Callable

import frame_support
import oracle
from hostile import (Boom, EqRaises, FloatStrRaises, IntRaises, IntReturns, IntStrRaises,
                     IntSubclass, IntWithOwnStr, StrSubclass)

_HEAPTYPE = 1 << 9


def tp_name(cls):
    """What the interpreter prints for a type in its messages (tp_name)."""
    if cls.__flags__ & _HEAPTYPE or cls.__module__ == "builtins":
        return cls.__name__
    return f"{cls.__module__}.{cls.__qualname__}"


# --- the bodies -------------------------------------------------------------

def _find(s, sub, start, direction):
    """PyUnicode_Find: raises the interpreter's own TypeError for a non-str."""
    return oracle.unicode_find(s, sub, start, oracle.SSIZE_MAX, direction)


def _replace(s, old, new):
    return oracle.unicode_replace(s, old, new, -1)


def _none_attribute(name):
    getattr(None, name)  # raises the interpreter's AttributeError


def find_first(s, sub):
    if s is None:
        _none_attribute("find")
    start = _find(s, sub, 0, 1)
    return (-1, -1) if start == -1 else (start, start + len(sub))


def find_last(s, sub):
    if s is None:
        _none_attribute("rfind")
    start = _find(s, sub, 0, -1)
    return (-1, -1) if start == -1 else (start, start + len(sub))


def find_nth(s, sub, n):
    if s is None:
        _none_attribute("find")
    start, count = 0, 0
    pos = _find(s, sub, 0, 1)  # the interpreter's TypeError for a sub that is not a str
    while True:
        if count:
            pos = s.find(sub, start)
        if pos == -1:
            return (-1, -1)
        if count == n:
            return (pos, pos + len(sub))
        count += 1
        start = pos + 1


def replace_all(s, old, new):
    if s is None:
        _none_attribute("replace")
    return _replace(s, old, new)


def erase_all(s, sub):
    if s is None:
        _none_attribute("replace")
    return _replace(s, sub, "")


def _replace_one(s, old, new, direction, method):
    if s is None:
        _none_attribute(method)
    pos = _find(s, old, 0, direction)
    if pos == -1:
        return s
    head = s[:pos]
    head += new  # adding None fails as the interpreter says
    return head + s[pos + len(old):]


def replace_first(s, old, new):
    return _replace_one(s, old, new, 1, "find")


def replace_last(s, old, new):
    return _replace_one(s, old, new, -1, "rfind")


def starts_with(s, prefix):
    length = len(prefix)
    return s[:length] == prefix


def ends_with(s, suffix):
    length = len(suffix)
    tail = s[-length:]  # None is not subscriptable, whatever the length
    return length == 0 or tail == suffix


def equals(str1, str2):
    return str1 == str2


def icequals(str1, str2):
    lowered = str.lower(str1)
    return lowered == str.lower(str2)


def is_alpha(string):
    return bool(re.fullmatch("[A-Za-z]+", string))


def is_punct(string):
    return bool(re.fullmatch(r"[^\w\s]", string))


def is_any_of(s1, s2):
    if len(s1) == 0:
        return False
    if s2 is None:
        s1[0] in s2  # raises the interpreter's TypeError
    return not set(s1).isdisjoint(s2)


_FLOAT_OF_NONE = "float() argument must be a string or a number, not 'NoneType'"


def _float(string):
    if string is None:
        raise TypeError(_FLOAT_OF_NONE)
    return float(string)


def is_num(string):
    try:
        _float(string)
    except ValueError:
        return False
    return True


def transmute_int(string):
    return to_int32(int(string))


def transmute_double(string):
    return _float(string)


def transmute_string(num):
    cls = type(num)
    if cls is float or issubclass(cls, (int, float)):
        return str(num)
    raise TypeError("Expected int or float")


def transmute_bool(string):
    lowered = str.lower(string)
    if lowered in ("true", "yes", "1", "on"):
        return True
    if lowered in ("false", "no", "0", "off"):
        return False
    raise ValueError("cannot convert this string to bool")


def _apply(method):
    return lambda string: method(string)


def _each(single):
    """The column form of the function named `single`: its call, binding check
    included, for each text; a failure gets the note naming the text's index."""
    def each(texts):
        if isinstance(texts, (str, bytes)):
            raise TypeError(f"a column of texts is expected, not a single {tp_name(type(texts))}")
        results = []
        for index, text in enumerate(texts):
            try:
                results.append(call_model(BY_NAME[single], (text,)))
            except Exception as exc:
                exc.add_note(column_note(index, text))
                raise
        return results
    return each


# The parameter every column form takes, as the generator derives it.
COLUMN = frame_support.generator.COLUMN_PARAMS[0].partition(":")[0]


def column_note(index, text):
    """The note a column form adds to the failure of its text at `index`: the place, and
    what the column holds there when the binding refused its type."""
    note = f"at index {index} of the column ({COLUMN})"
    if isinstance(text, str) and type(text) is not str:
        note += (f", which holds a {tp_name(type(text))}, a subclass of str, not a str; pass the "
                 "column of str it came from (a numpy array itself, or its .tolist())")
    elif text is not None and type(text) is not str:
        note += (f", which holds a {tp_name(type(text))}, not a str; strict=False makes such a "
                 "value missing")
    return note


class Column:
    """An iterable that is neither list nor tuple, read afresh each time."""

    def __init__(self, *texts):
        self.texts = texts

    def __iter__(self):
        return iter(self.texts)

    def __repr__(self):
        return f"Column{self.texts!r}"


class BrokenColumn(Column):
    """A column whose iteration raises after its texts."""

    def __iter__(self):
        yield from self.texts
        raise Boom("the column broke")


# --- binding ----------------------------------------------------------------

def to_int32(value):
    """The 32-bit integer conversion of the binding (and of transmute_int)."""
    if isinstance(value, int):
        number = int.__int__(value)
    else:
        convert = getattr(type(value), "__int__", None)
        if convert is None:
            raise TypeError("an integer is required")
        result = convert(value)
        if type(result) is not int:
            if not isinstance(result, int):
                raise TypeError(f"__int__ returned non-int (type {tp_name(type(result))})")
            warnings.warn(f"__int__ returned non-int (type {tp_name(type(result))}).  The ability"
                          " to return an instance of a strict subclass of int is deprecated, and"
                          " may be removed in a future version of Python.", DeprecationWarning,
                          stacklevel=2)
        number = int.__int__(result)
    if -2**31 <= number < 2**31:
        return number
    if -2**63 <= number < 2**63:
        raise OverflowError("value too large to convert to int")
    oracle.as_c_long(number)  # the interpreter's own C long overflow
    raise AssertionError("unreachable")


@dataclass(frozen=True)
class Function:
    module: str
    name: str
    params: tuple
    kinds: tuple  # "str", "int32" or "object", per parameter
    meaning: Callable
    cases: tuple  # positional argument sets of the body's main paths; the first succeeds

    @property
    def qualified_name(self):
        return f"{self.module}.{self.name}"

    @property
    def function(self):
        return getattr(importlib.import_module(self.module), self.name)

    def __repr__(self):
        return self.name


def _bind(fn, args, kwargs):
    count = len(fn.params)

    def count_error(given):
        plural = "" if count == 1 else "s"
        raise TypeError(f"{fn.name}() takes exactly {count} positional argument{plural} "
                        f"({given} given)")

    if not kwargs:
        if len(args) != count:
            count_error(len(args))
        bound = list(args)
    else:
        if len(args) > count:
            count_error(len(args))
        missing = object()
        bound = list(args) + [missing] * (count - len(args))
        free = len(args)
        for key, value in kwargs.items():
            index = _match(fn.params, key, free, count)
            if index is None:
                if _match(fn.params, key, 0, free) is not None:
                    raise TypeError(f"{fn.name}() got multiple values for keyword argument "
                                    f"'{key}'")
                raise TypeError(f"{fn.name}() got an unexpected keyword argument '{key}'")
            bound[index] = value
        for index, value in enumerate(bound):
            if value is missing:
                count_error(index)
    for index, kind in enumerate(fn.kinds):
        if kind == "int32":
            bound[index] = to_int32(bound[index])
    for index, kind in enumerate(fn.kinds):
        value = bound[index]
        if kind == "str" and value is not None and type(value) is not str:
            raise TypeError(f"Argument '{fn.params[index]}' has incorrect type (expected str, "
                            f"got {tp_name(type(value))})")
    return bound


def _match(params, key, start, stop):
    for index in range(start, stop):
        if type(key) is str:
            if params[index] == key:
                return index
        elif params[index] == key:  # a subclass's own (reflected) __eq__ decides
            return index
    return None


def call_model(fn, args=(), kwargs=None):
    """Runs the plain-Python meaning of `fn` on the call; returns or raises."""
    bound = _bind(fn, args, kwargs or {})
    return fn.meaning(*bound)


# --- outcomes ---------------------------------------------------------------

def raised(exc):
    """The outcome of a call that raised `exc`: its type, message and notes."""
    return ("raise", type(exc), str(exc), tuple(getattr(exc, "__notes__", ())))


def outcome(call):
    """("ok", value) or raised(exception) of `call()`."""
    try:
        value = call()
    except Exception as exc:  # every exception is an outcome to compare
        return raised(exc)
    return ("ok", value)


def same_value(got, want):
    """Equal values of the same type; floats compared bit for bit."""
    if type(got) is not type(want):
        return False
    if isinstance(want, float):
        return struct.pack("<d", got) == struct.pack("<d", want)
    if isinstance(want, (tuple, list)):
        return len(got) == len(want) and all(map(same_value, got, want))
    return got == want


def same_outcome(got, want):
    if got[0] != want[0]:
        return False
    if want[0] == "ok":
        return same_value(got[1], want[1])
    return got[1:] == want[1:]


def show(result):
    if result[0] == "ok":
        return f"returned {result[1]!r}"
    notes = "".join(f", note {note!r}" for note in result[3])
    return f"raised {result[1].__name__}({result[2]!r}){notes}"


def mismatches(fn, calls, function=None):
    """The calls (args, kwargs) of `fn` whose outcome differs from the model's,
    described; `function` is what is called (by default the installed one)."""
    called = fn.function if function is None else function
    wrong = []
    for args, kwargs in calls:
        got = outcome(lambda: called(*args, **kwargs))
        want = outcome(lambda: call_model(fn, args, kwargs))
        if not same_outcome(got, want):
            wrong.append(f"{fn.name}({case_label(args, kwargs)}) {show(got)}, "
                         f"expected {show(want)}")
    return wrong


# --- the table --------------------------------------------------------------

G = "quenfold.Glyphwork"
T = "quenfold.Transmute"

# Texts of every storage kind: ASCII, Latin-1, two and four bytes per code point.
UCS1 = "naïve café"
UCS2 = "Ωμέγα €"
UCS4 = "a\U0001F600b"

_CASE_TEXTS = ("abc", "straße", "ÀB ΟΔΟΣ", "\U0001F600x", "", None)
_TRIM_TEXTS = ("\t a b \n", "x", "\u3000x\u00a0", "   ", "", "\U0001F600 ", None)

_FIND_CASES = (("hello", "l"), ("abc", "z"), ("abc", ""), (UCS1, "café"), (UCS4, "b"),
               ("", ""), (None, "a"), ("abc", None), (None, None))
_REPLACE_ONE_CASES = (("abcabc", "b", "X"), ("abc", "z", "X"), ("abc", "", "X"),
                      ("abc", "abc", ""), ("abc", "b", "é"), (UCS4, "\U0001F600", "x"),
                      ("Ωa", "Ω", "b"), ("a.b.c", ".", "-"), ("abc", "abc", "X"),
                      (None, "a", "b"), ("abc", None, "x"), ("abc", "b", None),
                      ("abc", "z", None))


def _described(module, name, meaning, cases):
    """The model of a function, with its parameters and their kinds as the
    module description declares them; the names interned, as the keywords of
    a call written in Python are."""
    row = frame_support.EXPORTED[module, name]
    return Function(module, name, tuple(map(sys.intern, row.params)), row.kinds, meaning, cases)


FUNCTIONS = (
    _described(G, "to_upper", _apply(str.upper), tuple((t,) for t in _CASE_TEXTS)),
    _described(G, "to_lower", _apply(str.lower), tuple((t,) for t in _CASE_TEXTS)),
    _described(G, "trim", _apply(str.strip), tuple((t,) for t in _TRIM_TEXTS)),
    _described(G, "trim_left", _apply(str.lstrip), tuple((t,) for t in _TRIM_TEXTS)),
    _described(G, "trim_right", _apply(str.rstrip), tuple((t,) for t in _TRIM_TEXTS)),
    _described(G, "trim_copy", _apply(str.strip), tuple((t,) for t in _TRIM_TEXTS)),
    _described(G, "find_first", find_first, _FIND_CASES),
    _described(G, "find_last", find_last, _FIND_CASES),
    _described(G, "find_nth", find_nth,
               (("hello", "l", 1), ("aaaa", "aa", 2), ("abc", "", 3), ("abc", "z", 0),
                ("abc", "a", -1), ("aaa", "a", 1.9), ("aaa", "a", True), (UCS4, "b", 0),
                (None, "a", 0), ("abc", None, 0), ("abc", "a", "x"), ("abc", "a", 2**31),
                ("abc", "a", 2**70), (None, "a", "x"))),
    _described(G, "replace_all", replace_all,
               (("aaa", "a", "b"), ("abc", "", "-"), ("abc", "z", "X"), (UCS1, "ï", "i"),
                (UCS2, "€", "\U0001F600"), (None, "a", "b"), ("abc", None, "x"),
                ("abc", "z", None))),
    _described(G, "replace_first", replace_first, _REPLACE_ONE_CASES),
    _described(G, "replace_last", replace_last, _REPLACE_ONE_CASES),
    _described(G, "erase_all", erase_all,
               (("banana", "an"), ("abc", ""), ("", "x"), (UCS2, "é"), (None, "a"),
                ("abc", None))),
    _described(G, "starts_with", starts_with,
               (("abc", "ab"), ("abc", ""), ("ab", "abc"), ("abc", "abc"), ("abc", "b"),
                ("ab\U0001F600", "ab"), ("\U0001F600ab", "\U0001F600"), (None, "a"),
                ("abc", None), (None, ""))),
    _described(G, "ends_with", ends_with,
               (("abc", "bc"), ("abc", ""), ("", ""), ("bc", "abc"), ("abc", "c"),
                ("\U0001F600ab", "ab"), ("ab€", "b€"), (None, "a"), ("abc", None), (None, ""))),
    _described(G, "equals", equals,
               (("a", "a"), ("a", "b"), (None, None), (None, "a"), ("", ""), ("é", "e\u0301"),
                ("aaa", "a\U0001F600a"), ("abc", oracle.fresh("abc")))),
    _described(G, "is_num", is_num,
               tuple((t,) for t in ("3.14", " -2\n", "1_000", "inf", "-nan", "abc", "", "1e+_5",
                                    "\u0663.\u0665", "\u00a02.5\u00a0", "1" * 50 + "_0", ".",
                                    None))),
    _described(G, "icequals", icequals,
               (("ABC", "abc"), ("ß", "SS"), ("", ""), ("ΟΔΟΣ", "οδος"), (None, "a"),
                ("a", None))),
    _described(G, "is_alpha", is_alpha,
               tuple((t,) for t in ("abcXYZ", "ab1", "", "é", "abc\n", None))),
    _described(G, "is_punct", is_punct,
               tuple((t,) for t in ("!", "!!", "", "_", "€", "\u00a0", None))),
    _described(G, "is_any_of", is_any_of,
               (("abc", "xyzc"), ("abc", "xyz"), ("", None), ("a", ""), ("a", None), (None, "a"),
                ("\U0001F600", "x\U0001F600"), (UCS1, UCS2))),
    _described(G, "to_upper_copy", _apply(str.upper),
               tuple((t,) for t in _CASE_TEXTS)),
    _described(G, "is_num_each", _each("is_num"),
               (([" 1.5", "abc", "nan", "\u0663", ""],), (("1e5", "x"),), (Column("1", "."),),
                ([],), (["1", None],), (["1", StrSubclass("1")],), ("12",), (b"12",), (5,),
                (BrokenColumn("1"),))),
    _described(T, "transmute_int", transmute_int,
               tuple((t,) for t in ("42", " -7\n", "1_000", "-1", "2147483648", "-2147483649",
                                    "9" * 30, "3.0", "", "\u0664\u0662", None))),
    _described(T, "transmute_double", transmute_double,
               tuple((t,) for t in ("1.5", " -2.5e2 ", "inf", "nan", "1_0.5", "1e999", "-1",
                                    "1" * 60 + "_5", "\u00a012.5", "abc", "", "1e+_5", None))),
    _described(T, "transmute_int_each", _each("transmute_int"),
               ((["42", " -7\n", "1_000", "\u0664\u0662", "2147483647"],), (("-1", "0"),),
                (Column("5", "-2147483648"),), ([],), (["1", "2147483648"],), (["1", "x"],),
                (["1", None],), ([StrSubclass("1")],), ("12",), (b"12",), (None,),
                (BrokenColumn("1"),))),
    _described(T, "transmute_double_each", _each("transmute_double"),
               ((["1.5", "-0.0", "inf", "-nan", "1.2345678901234567", " 1_0.5 ", "\u00a012.5"],),
                (("1e999", "-1"),), (Column("3.14", "2"),), ([],), (["1", "abc"],),
                (["1", None],), ([1.5],), ("12",), (b"12",), (7,), (BrokenColumn("1"),))),
    _described(T, "transmute_string", transmute_string,
               tuple((v,) for v in (5, -0.0, 1e16, True, float("nan"), 2**100, -7.25, "5", None,
                                    1j, 10**5000))),
    _described(T, "transmute_bool", transmute_bool,
               tuple((t,) for t in ("TRUE", "yes", "1", "On", "False", "NO", "0", "off", " yes",
                                    "", "ＴＲＵＥ", None))),
)

BY_NAME = {fn.name: fn for fn in FUNCTIONS}


def binding_cases(fn):
    """(args, kwargs) of the binding's own paths for `fn`."""
    first = fn.cases[0]
    count = len(fn.params)
    cases = [
        ((), dict(zip(fn.params, first))),                       # all by keyword
        ((), dict(reversed(list(zip(fn.params, first))))),       # keywords in another order
        (first[:-1], {fn.params[-1]: first[-1]}),                # the last by keyword
        (first[:-1], {}),                                         # one missing
        (first + ("extra",), {}),                                 # too many
        (first[:-1], {"unknown": 1}),                             # unexpected keyword
    ]
    if count > 1:
        cases.append(((), {}))                                    # none at all
        cases.append((first[:-1], {fn.params[0]: first[0]}))     # multiple values
    for index, kind in enumerate(fn.kinds):
        if kind == "str":
            for wrong in (b"abc", StrSubclass("abc")):
                args = list(first)
                args[index] = wrong
                cases.append((tuple(args), {}))
    return cases


def main_cases(fn):
    """Every (args, kwargs) main-path call of `fn`: the body's and the binding's."""
    cases = {}
    for args, kwargs in [(args, {}) for args in fn.cases] + binding_cases(fn):
        cases.setdefault(case_label(args, kwargs), (args, kwargs))
    return list(cases.values())


def case_label(args, kwargs):
    parts = [_short(a) for a in args] + [f"{_key(k)}={_short(v)}" for k, v in kwargs.items()]
    return ",".join(parts) or "no-args"


def _key(name):
    """A keyword name, told apart from the interned name of the same text."""
    if type(name) is not str:
        return f"{type(name).__name__}({str.__str__(name)})"
    return name if sys._is_interned(name) else f"{name}(made at run time)"


_PLAIN = (str, int, float, bool, bytes, complex, type(None))


def _short(value):
    if isinstance(value, int) and value.bit_length() > 64:
        text = f"<int of {value.bit_length()} bits>"
    else:
        text = repr(value)
        text = text if len(text) <= 24 else text[:20] + "..." + str(len(text))
    # A subclass of str or int shows as its base does: its type tells the paths apart.
    if type(value) not in _PLAIN and not text.startswith(type(value).__name__):
        return f"{type(value).__name__}:{text}"
    return text


# --- further paths ------------------------------------------------------------
# Calls whose route through the binding or a body the main cases do not take,
# or take with other text: each storage width, copies on the stack and on the
# heap, arguments whose own methods fail or give odd results.  The leak check
# (test_leaks_all.py) walks them with the main cases; each function's own tests
# check what they give.


def _calls(names, *argument_sets):
    return {name: [(args, {}) for args in argument_sets] for name in names}


def _merge(*tables):
    merged = {}
    for table in tables:
        for name, cases in table.items():
            merged.setdefault(name, []).extend(cases)
    return merged


_CASE_TRIM = ("to_upper", "to_lower", "to_upper_copy", "trim", "trim_left", "trim_right",
              "trim_copy")
_STRASSE = " Straße "
_SEARCH_TEXT = "hello world, hello"
_SEARCH_BMP = "ΩΩ mega Ω ωΩΩ"
_SEARCH_ASTRAL = "\U0001F600x\U0001F600\U0001F600yx"
_REPLACE_TEXT = "abcabc a.b.c"
_REPLACE_TRIPLES = ((_REPLACE_TEXT, "b", "XY"), ("naïve café, café", "ï", "i"),
                    ("ΩaΩ mega ω", "Ω", "\U0001F600"), (_REPLACE_TEXT, "z", "X"),
                    (_REPLACE_TEXT, "", ""), (_REPLACE_TEXT, _REPLACE_TEXT, "Z"),
                    (_REPLACE_TEXT, "a", ""), (None, "a", "b"), (_REPLACE_TEXT, None, "b"),
                    (_REPLACE_TEXT, "b", None), (_REPLACE_TEXT, "z", None))
_SEARCH_PAIRS = ((_SEARCH_TEXT, "l"), (_SEARCH_ASTRAL, "\U0001F600"), (_SEARCH_BMP, "zz"),
                 (_SEARCH_TEXT, ""), (None, "a"), (_SEARCH_TEXT, None))

FURTHER = _merge(
    # The binding: keywords of every kind, and each failure of the integer conversion.
    {"find_first": [(("abc",), {"s": "abc"}), (("abc",), {"other": "abc"}),
                    (("abc", "abc", "abc"), {"sub": "abc"}), ((), {"sub": "abc", "s": b"x"})],
     "find_nth": [(("abc",), {"n": 1})],
     "to_upper": [((), {oracle.fresh("string"): "abc"}), ((), {StrSubclass("string"): "abc"}),
                  ((), {StrSubclass("other"): "abc"})]},
    _calls(["find_nth"], ("abc", "abc", "abc"), ("abc", "abc", 2**40), ("abc", "abc", 2**70),
           ("abc", "abc", IntReturns(1.5)), ("abc", "abc", IntRaises()),
           ("abc", "abc", IntReturns(IntSubclass(1))), (1, "abc", 1),
           *(("abc", "b", n) for n in ("x", 2**31, 2**70))),
    # Texts that change under the case mappings and have space at both ends, or none.
    _calls(_CASE_TRIM, (_STRASSE,), ("abc",)),
    {name: [((_STRASSE, _STRASSE), {}), ((), {"text": _STRASSE})] for name in _CASE_TRIM},
    _calls(["find_first", "find_last"], *_SEARCH_PAIRS),
    _calls(["find_nth"], *((s, sub, n) for s, sub in _SEARCH_PAIRS for n in (1, -1))),
    _calls(["replace_all", "replace_first", "replace_last"], *_REPLACE_TRIPLES),
    _calls(["erase_all"], *(triple[:2] for triple in _REPLACE_TRIPLES)),
    _calls(["starts_with"], ("abcdef", "abc"), ("abcdef", "abcdef"), ("ab€", "ab"),
           ("abc", "abcd"), (None, None)),
    _calls(["ends_with"], ("abcdef", "def"), ("\U0001f600ab", "xb"), (None, None)),
    _calls(["equals"], ("abc", "abd"), (None, "abc")),
    _calls(["icequals"], ("A", None), (None, None)),
    _calls(["is_alpha"], ("abcDEF",), ("abc1",)),
    _calls(["is_punct"], ("a",)),
    # is_any_of's table of code points on the stack and on the heap.
    _calls(["is_any_of"], ("abc", "xyc"), ("abc\U0001f600", "xyz"),
           ("\U0010ffff" + "a" * 100, "b" * 300 + "\U0010fffe"),
           ("\u0100" + "a" * 100, "b" * 300 + "\uffff"), (None, ""), (None, None),
           ("a" * 10**5, None), ("\U0001f600", None)),
    # Each way is_num settles a text: in place, through a copy without
    # underscores (on the stack and allocated), as a word, and as non-ASCII text.
    _calls(["is_num"], *((text,) for text in (
        "  -2\n", "1_" * 30 + "1", "\u0661\u0662", "\xa0" + "1_" * 30 + "1", "   ", "1__000",
        "1_" * 30, "infinit", "-.", "2\xe95", "\xa0abc", "\u0661x", "1\x002", "\ud800", 5))),
    _calls(["transmute_int"], ("abc",), ("1" + "0" * 30,)),
    _calls(["transmute_double"], *((text,) for text in (
        "3.14", "-nan", "1_000" * 20, "\xa012.5\u3000", "\u0661" * 50, "\xa0abc", "-.", 5))),
    _calls(["transmute_string"], (2.5,), (2**70,), (IntWithOwnStr(3),), (decimal.Decimal(1),),
           (IntStrRaises(5),), (FloatStrRaises(1.0),)),
    _calls(["transmute_bool"], ("maybe",)),
)


def leak_cases(fn):
    """The main cases of `fn` and its further paths, each once, and for every
    function a keyword name whose comparison raises."""
    first = fn.cases[0]
    cases = {}
    for args, kwargs in (main_cases(fn) + FURTHER.get(fn.name, [])
                         + [(first[:-1], {EqRaises(fn.params[-1]): first[-1]})]):
        cases.setdefault(case_label(args, kwargs), (args, kwargs))
    return list(cases.values())


def fast_cases(fn):
    """(values, keyword names) of C-level fast calls of `fn` that a call from
    Python cannot make: an empty tuple of names, and a name that is not a str."""
    first = fn.cases[0]
    return [(first, ()), (first + first[-1:], (1,))]
