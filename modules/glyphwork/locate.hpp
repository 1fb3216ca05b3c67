// Where the search and the replace functions find their occurrence.
#pragma once

#include <Python.h>

#include "none_errors.hpp"

namespace quenfold::glyphwork {

inline constexpr int kForward = 1;
inline constexpr int kBackward = -1;

// s.find(sub) (kForward) or s.rfind(sub) (kBackward) at full width: the
// position, -1 when sub does not occur, -2 with an exception set.  A None s
// fails as calling `method` on None does.
inline Py_ssize_t locate(PyObject* s, PyObject* sub, int direction, StringId method) {
    if (s == Py_None) {
        raise_no_attribute(method);
        return -2;
    }
    return PyUnicode_Find(s, sub, 0, PY_SSIZE_T_MAX, direction);
}

}  // namespace quenfold::glyphwork
