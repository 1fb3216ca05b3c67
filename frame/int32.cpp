/*
 * Turns a Python object into an int32_t: an int goes straight to the range check, anything else
 * first through its type's nb_int slot. On failure `out` is left unwritten.
 */
#include "int32.hpp"

#include "compiler.hpp"
#include "ref.hpp"

namespace quenfold::frame {

namespace {

int long_to_int32(PyObject* value, int32_t* out) {
    // Beyond 64 bits the interpreter's own conversion error stands.
    long wide = PyLong_AsLong(value);
    // -1 is also a valid value, so only a pending exception marks failure.
    if (wide == -1 && PyErr_Occurred()) return -1;
    // 2147483648 fits a 64-bit long and is refused here; where long has 32 bits, PyLong_AsLong has
    // already raised.
    if (wide < INT32_MIN || wide > INT32_MAX) {
        PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
        return -1;
    }
    *out = static_cast<int32_t>(wide);
    return 0;
}

QUENFOLD_COLD int convert_through_int(PyObject* value, int32_t* out) {
    PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
    // A float has this slot, so 3.7 becomes 3; a str lacks it and gets the TypeError.
    if (!number || !number->nb_int) {
        PyErr_SetString(PyExc_TypeError, "an integer is required");
        return -1;
    }
    Ref result = Ref::steal(number->nb_int(value));
    if (!result) return -1;
    if (!PyLong_CheckExact(result.get())) {
        if (!PyLong_Check(result.get())) {
            PyErr_Format(PyExc_TypeError, "__int__ returned non-int (type %.200s)",
                         Py_TYPE(result.get())->tp_name);
            return -1;
        }
        // Under a filter that makes warnings errors this is negative and the conversion fails;
        // otherwise the subclass instance's value is used.
        if (PyErr_WarnFormat(PyExc_DeprecationWarning, 1,
                             "__int__ returned non-int (type %.200s).  The ability to return an "
                             "instance of a strict subclass of int is deprecated, and may be "
                             "removed in a future version of Python.",
                             Py_TYPE(result.get())->tp_name) < 0) {
            return -1;
        }
    }
    return long_to_int32(result.get(), out);
}

}  // namespace

int to_int32(PyObject* value, int32_t* out) {
    if (PyLong_Check(value)) return long_to_int32(value, out);
    return convert_through_int(value, out);
}

}  // namespace quenfold::frame
