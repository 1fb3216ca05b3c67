// The interpreter's errors for operations applied to None (len(), subscripting,
// `in`, a str method), in its own wording.
#pragma once

#include <Python.h>

#include "compiler.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

QUENFOLD_COLD inline void raise_no_len(PyObject* value) {
    PyErr_Format(PyExc_TypeError, "object of type '%.200s' has no len()", Py_TYPE(value)->tp_name);
}

QUENFOLD_COLD inline void raise_not_subscriptable(PyObject* value) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not subscriptable", Py_TYPE(value)->tp_name);
}

QUENFOLD_COLD inline void raise_not_iterable(PyObject* value) {
    PyErr_Format(PyExc_TypeError, "argument of type '%.200s' is not iterable",
                 Py_TYPE(value)->tp_name);
}

// What `None.<method>(...)` raises.
QUENFOLD_COLD inline void raise_no_attribute(StringId method) {
    PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'",
                 PyUnicode_AsUTF8(frame::str(method)));
}

}  // namespace quenfold::glyphwork
