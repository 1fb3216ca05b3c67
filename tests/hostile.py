"""Hostile and odd arguments, defined once for every test file and the model:
subclasses of the built-in types, objects whose conversions, comparisons or
truth raise or give what they should not, and objects that record what was
done to them.  Imported by name, as frame_support and oracle are (pytest puts
this folder on sys.path, and the tests' child processes add it themselves).

A record that a leak check could see grow is bounded: EqRaises keeps a set.
The other records are lists that the tests reading them empty first."""


class Boom(Exception):
    """What the hostile objects raise: no code of the modules raises it."""


# --- subclasses of the built-in types, nothing changed -------------------------

class StrSubclass(str):
    """A str subclass: every str parameter refuses it, a keyword name of it binds."""


class IntSubclass(int):
    pass


class FloatSubclass(float):
    pass


# --- numbers whose conversion to text is their own -----------------------------

class IntWithOwnStr(int):
    def __str__(self):
        return "own int"


class FloatWithOwnStr(float):
    def __str__(self):
        return "own float"


class IntStrRaises(int):
    def __str__(self):
        raise Boom("from __str__")


class FloatStrRaises(float):
    def __str__(self):
        raise Boom("from __str__")


class IntStrNotStr(int):
    def __str__(self):
        return 5


class FloatStrNotStr(float):
    def __str__(self):
        return 5


class FloatStrGivesSubclass(float):
    def __str__(self):
        return Spy("sub")


class FloatReprRaises(float):
    def __repr__(self):
        raise Boom("from __repr__")


# --- objects converted to an integer -------------------------------------------

class IntReturns:
    """An object whose __int__ gives `value`, which need not be an int."""

    def __init__(self, value):
        self.value = value

    def __int__(self):
        return self.value

    def __repr__(self):
        return f"IntReturns({self.value!r})"


class IntRaises:
    def __int__(self):
        raise Boom("from __int__")

    def __repr__(self):
        return "IntRaises()"


class IndexOnly:
    """An object with __index__ alone, which the integer conversion must not use."""

    used = []

    def __index__(self):
        IndexOnly.used.append("__index__")
        return 1

    def __repr__(self):
        return "IndexOnly()"


class IntWithRaisingConversions(int):
    """An int subclass whose own conversions must never be used: it is taken by value."""

    used = []

    def __int__(self):
        IntWithRaisingConversions.used.append("__int__")
        raise Boom("IntWithRaisingConversions.__int__")

    def __index__(self):
        IntWithRaisingConversions.used.append("__index__")
        raise Boom("IntWithRaisingConversions.__index__")


class ClaimsToBeAnInt:
    """An object whose __class__ says int; records each look at it."""

    looked = []

    @property
    def __class__(self):
        ClaimsToBeAnInt.looked.append("__class__")
        return int

    def __repr__(self):
        return "ClaimsToBeAnInt()"


# --- truth and comparison ----------------------------------------------------------

class BoolRaises:
    def __bool__(self):
        raise Boom("from __bool__")

    def __repr__(self):
        return "BoolRaises()"


class BoolGivesInt:
    """An object whose __bool__ gives 1, which the interpreter refuses."""

    def __bool__(self):
        return 1

    def __repr__(self):
        return "BoolGivesInt()"


class EqualsEverything(str):
    """A keyword name equal to every parameter name."""

    def __eq__(self, other):
        return True

    __hash__ = str.__hash__


class EqRaises(str):
    """A keyword name whose comparison raises; `compared` holds the types of
    each comparison's two sides (a set, so repeated calls do not grow it)."""

    compared = set()

    def __eq__(self, other):
        EqRaises.compared.add((type(self), type(other)))
        raise Boom("from __eq__")

    __hash__ = str.__hash__


class EqDeclines(str):
    """A keyword name whose comparison declines (NotImplemented): str's own then decides."""

    def __eq__(self, other):
        return NotImplemented

    __hash__ = str.__hash__


class EqTruthRaises(str):
    """A keyword name whose comparison gives an object whose truth raises."""

    def __eq__(self, other):
        return BoolRaises()

    __hash__ = str.__hash__


# --- a str subclass that records every use of its methods --------------------------

class Spy(str):
    """A str subclass that records each call of its methods in `calls` as
    (method name, arguments); equality, hashing and the rest behave as str's."""

    calls = []


def _recorder(name):
    original = getattr(str, name)

    def method(self, *args, **kwargs):
        Spy.calls.append((name, args))
        return original(self, *args, **kwargs)
    return method


for _name in ("__eq__", "__ne__", "__hash__", "__len__", "__getitem__", "__contains__",
              "__iter__", "__str__", "__repr__", "__format__", "__add__",
              "__mod__", "__lt__",
              "lower", "upper", "strip", "lstrip", "rstrip", "find", "rfind", "replace",
              "startswith", "endswith", "count", "index", "encode", "__getattribute__"):
    setattr(Spy, _name, _recorder(_name))
Spy.__int__ = lambda self: Spy.calls.append(("__int__", ())) or 1
Spy.__float__ = lambda self: Spy.calls.append(("__float__", ())) or 1.0
Spy.__index__ = lambda self: Spy.calls.append(("__index__", ())) or 1
Spy.__bool__ = lambda self: Spy.calls.append(("__bool__", ())) or True
