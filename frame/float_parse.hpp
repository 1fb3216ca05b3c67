// Text to float conversion with float()'s exact results, without creating a
// Python object or an exception on the common paths.
#pragma once

#include <Python.h>

namespace quenfold::frame {

enum class FloatResult { number, not_a_number, error };

// What the caller wants for a text that is not a number.
enum class NotANumber {
    result,      // FloatResult::not_a_number, no exception (a test such as is_num)
    value_error  // FloatResult::error with float(text)'s own ValueError (a conversion)
};

// What float(text) does for `text`, an object that is exactly `str` or is None.
// number: *out holds the double float(text) returns (bit for bit, NaN sign included); no exception.
// not_a_number: float(text) would raise ValueError; no exception is pending (only with
//     NotANumber::result).
// error: an exception is pending (None -> TypeError, out of memory -> MemoryError, and with
//     NotANumber::value_error float(text)'s ValueError, message and all).
FloatResult parse_float(PyObject* text, double* out, NotANumber report) noexcept;

}  // namespace quenfold::frame
