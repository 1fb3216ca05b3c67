"""What the interpreter itself raises and makes, for the tests to compare the
modules with.  Its errors are obtained by performing the operation (in Python,
or through the C API with ctypes), never by pasting their text."""

import ctypes


def error_of(call):
    """The exception `call()` raises; a call that returns is a fault of the test."""
    try:
        call()
    except Exception as exc:  # whichever the interpreter raises is the one wanted
        return exc
    raise AssertionError(f"{call!r} was expected to raise")


def c_function(name, restype, *argtypes):
    """The interpreter's C function `name`, called with the interpreter lock
    held; an exception it sets is raised."""
    return ctypes.PYFUNCTYPE(restype, *argtypes)((name, ctypes.pythonapi))


SSIZE_MAX = 2**63 - 1
unicode_find = c_function("PyUnicode_Find", ctypes.c_ssize_t, ctypes.py_object, ctypes.py_object,
                          ctypes.c_ssize_t, ctypes.c_ssize_t, ctypes.c_int)
unicode_replace = c_function("PyUnicode_Replace", ctypes.py_object, ctypes.py_object,
                             ctypes.py_object, ctypes.py_object, ctypes.c_ssize_t)
as_c_long = c_function("PyLong_AsLong", ctypes.c_long, ctypes.py_object)
_vectorcall = c_function("PyObject_Vectorcall", ctypes.py_object, ctypes.py_object,
                         ctypes.POINTER(ctypes.py_object), ctypes.c_size_t, ctypes.py_object)


def vectorcall(func, values, kwnames):
    """A C-level fast call: `values` holds the positional then the keyword
    values, `kwnames` the keyword names (any objects: unlike a call from
    Python, this one lets a name that is not a str reach the function)."""
    argv = (ctypes.py_object * max(len(values), 1))(*values)
    return _vectorcall(func, argv, len(values) - len(kwnames), kwnames)


def find_error(s, sub):
    """What PyUnicode_Find raises for these operands (a `sub` that is not a str)."""
    return error_of(lambda: unicode_find(s, sub, 0, SSIZE_MAX, 1))


def replace_error(s, old, new):
    return error_of(lambda: unicode_replace(s, old, new, -1))


def c_long_error(value):
    """The OverflowError of the interpreter's own conversion of an int to a C long."""
    return error_of(lambda: as_c_long(value))


def no_attribute_error(name):
    """The AttributeError of looking `name` up on None."""
    return error_of(lambda: getattr(None, name))


def fresh(text):
    """A str equal to `text` that is a new object with no hash computed yet, so
    that its identity and reference count mean something (the interpreter
    hands back its shared objects for '' and one Latin-1 code point)."""
    return text.encode("utf-32-le", "surrogatepass").decode("utf-32-le", "surrogatepass")
