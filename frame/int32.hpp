// Conversion of a Python value to a signed 32-bit integer, through int or __int__.
#pragma once

#include <Python.h>

#include <cstdint>

namespace quenfold::frame {

// Returns false with an exception set when the value is not an integer or is
// out of range.
bool to_int32(PyObject* value, int32_t* out);

}  // namespace quenfold::frame
