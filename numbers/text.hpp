// float()'s and int()'s readings of a Python str, in each of its three storage kinds: an ASCII
// text is read where it lies, any other once it is mapped to ASCII as float() and int() map it.
#pragma once

#include <Python.h>

#include <cstdint>

#include "read.hpp"

namespace quenfold::numbers {

// The readings of read.hpp for `text`, a str (its type is not checked).  undecided: only a
// copy that could not be allocated, or an int beyond 32 bits; not_a_number leaves float()'s or
// int()'s own ValueError, message and all, to the caller.
Reading read_double(PyObject* text, double* out);
Reading test_double(PyObject* text);
Reading read_int32(PyObject* text, int32_t* out);

}  // namespace quenfold::numbers
