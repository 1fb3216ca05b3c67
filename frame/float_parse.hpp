// Text to float conversion with float()'s exact results, without creating a
// Python object or an exception on the common paths.
#pragma once

#include <Python.h>

namespace quenfold::frame {

enum class FloatResult { number, not_a_number, error };

// What float(text) does for `text`, an object that is exactly `str` or is None.
// number: *out holds the double float(text) returns (bit for bit, NaN sign included); no exception.
// not_a_number: float(text) would raise ValueError; no exception is left pending.
// error: an exception is pending (None -> TypeError, out of memory -> MemoryError, ...).
FloatResult parse_float(PyObject* text, double* out);

// float(text): the double, or -1.0 with an exception set. For a text that is not a number the
// exception is exactly float(text)'s ValueError (same message, which quotes repr of the whole
// argument).
double text_to_double(PyObject* text);

}  // namespace quenfold::frame
