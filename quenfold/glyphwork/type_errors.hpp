// The interpreter's TypeErrors for len(), subscripting and `in` applied to a
// value that does not support them (here always None), in its own wording.
#pragma once

#include <Python.h>

namespace quenfold::glyphwork {

[[gnu::cold]] inline void raise_no_len(PyObject* value) {
    PyErr_Format(PyExc_TypeError, "object of type '%.200s' has no len()", Py_TYPE(value)->tp_name);
}

[[gnu::cold]] inline void raise_not_subscriptable(PyObject* value) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not subscriptable", Py_TYPE(value)->tp_name);
}

[[gnu::cold]] inline void raise_not_iterable(PyObject* value) {
    PyErr_Format(PyExc_TypeError, "argument of type '%.200s' is not iterable",
                 Py_TYPE(value)->tp_name);
}

}  // namespace quenfold::glyphwork
