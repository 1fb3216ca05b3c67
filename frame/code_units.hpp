// A str's code units at the width of its storage, for loops that read them
// directly: one instantiation per storage kind, no PyUnicode_READ per unit.
#pragma once

#include <Python.h>

namespace quenfold::frame {

// f(units, length) with units a `const Py_UCS1*`, `const Py_UCS2*` or
// `const Py_UCS4*` as `text` (an exact str) is stored.
template <typename F>
decltype(auto) with_code_units(PyObject* text, F&& f) {
    const void* data = PyUnicode_DATA(text);
    const Py_ssize_t length = PyUnicode_GET_LENGTH(text);
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            return f(static_cast<const Py_UCS1*>(data), length);
        case PyUnicode_2BYTE_KIND:
            return f(static_cast<const Py_UCS2*>(data), length);
        default:
            return f(static_cast<const Py_UCS4*>(data), length);
    }
}

}  // namespace quenfold::frame
