// Conversion of a Python value to a signed 32-bit integer, through int or __int__.
#pragma once

#include <Python.h>

#include <cstdint>

namespace quenfold::frame {

// Stores the value in `out`.  Returns -1 with an exception set when it is not
// an integer or is out of range.
int to_int32(PyObject* value, int32_t* out);

}  // namespace quenfold::frame
