// Text to float conversion with float()'s exact results, without creating a
// Python object or an exception on the common paths.
#pragma once

#include <Python.h>

#include "table.hpp"

namespace quenfold::frame {

// float(text) for `text`, an object that is exactly `str` or is None: the double float(text)
// returns (bit for bit, NaN sign included), or -1.0 with an exception set (float()'s own
// ValueError, message and all; TypeError for None; MemoryError).  As with the interpreter's
// own functions, -1.0 without a pending exception is an ordinary result.
double parse_float(PyObject* text);

// Whether float(text) succeeds: 1, or 0 with no exception (float() would raise ValueError), or
// -1 with an exception set (TypeError for None, MemoryError).
int is_float_text(PyObject* text);

// For a typed column, the same two and int()'s reading within 32 bits, of the bytes
// [p, q) alone (ASCII, or the UTF-8 of an Arrow value: nothing past q is read):
// Read::value with the answer in *out; Read::refused where float() (or int())
// raises ValueError (not for test_ascii_float, whose refusal is the answer false);
// Read::other where the interpreter is needed (a byte beyond ASCII, an int beyond
// 32 bits), which the caller settles through the str.
Read read_ascii_float(const char* p, const char* q, double* out);
Read test_ascii_float(const char* p, const char* q, bool* out);
Read read_ascii_int32(const char* p, const char* q, int32_t* out);

}  // namespace quenfold::frame
