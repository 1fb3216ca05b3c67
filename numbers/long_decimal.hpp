// The one reader of the decimals that the exact fast path of read.cpp does not settle, and of
// the wide mantissas.  CMake compiles one of its implementations (QUENFOLD_FLOAT_PARSER):
// long_decimal_fast_float.cpp, long_decimal_from_chars.cpp or long_decimal_interpreter.cpp.
#pragma once

#include <Python.h>

#include <cstdint>

#include "extended_step.hpp"

namespace quenfold::numbers {

// The double nearest to the decimal [first, last), correctly rounded, overflow giving an
// infinity and underflow zero or a subnormal; or -1.0 with an exception set (MemoryError).
// The decimal is digits with at most one point, then optionally 'e', an optional '-' and
// digits: no sign, underscore or space, at most 801 significant digits, a short exponent, and
// 10**(magnitude-1) <= value < 10**magnitude with -324 < magnitude < 310.  The byte at `last` is
// no part of a number (a NUL or a space), so the interpreter's parser stops there.
double read_long_decimal(const char* first, const char* last, int64_t magnitude);

// The double nearest to mantissa * 10**power (ties to even), for a mantissa of up to 19 digits
// (the 17 to 19 significant digits of a double's shortest text, or fewer with a power beyond
// the exact fast path's), into *out, when this reader's exact step takes it; false: the decimal
// is read as a text.  fast_float's step takes every power but a few products too close to a
// midpoint to tell; the others take what fits_wide_mantissa (wide_mantissa.hpp) says.  Out of
// line, so that the callers of the step below save no registers for it.
bool read_wide_by_reader(uint64_t mantissa, int64_t power, double* out);

// The same, by one operation in extended precision where the platform has it
// (extended_step.hpp), else, or on a midpoint, by this reader's step.
inline bool read_wide_mantissa(uint64_t mantissa, int64_t power, double* out) {
    return read_extended(mantissa, power, false, out) || read_wide_by_reader(mantissa, power, out);
}

// The interpreter's own parser on the same decimal (it reads up to the byte at `last`).
inline double read_decimal_with_interpreter(const char* first) {
    char* end = nullptr;
    // With no overflow exception it fails only when memory runs out.
    return PyOS_string_to_double(first, &end, nullptr);
}

}  // namespace quenfold::numbers
