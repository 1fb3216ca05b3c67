// Long decimals read by the standard library's std::from_chars, which rounds correctly.  A
// result beyond the range of double comes back without a value: above it (magnitude > 0) the
// value is an infinity; below it, it may be zero or a subnormal, which the interpreter's parser
// computes.
#include <charconv>
#include <limits>
#include <system_error>

#include "compiler.hpp"
#include "long_decimal.hpp"
#include "wide_mantissa.hpp"

namespace quenfold::numbers {

double read_long_decimal(const char* first, const char* last, int64_t magnitude) {
    double value = 0;
    if (std::from_chars(first, last, value).ec == std::errc{}) return value;
    if (magnitude > 0) return std::numeric_limits<double>::infinity();
    return read_decimal_with_interpreter(first);
}

QUENFOLD_NOINLINE bool read_wide_by_reader(uint64_t mantissa, int64_t power, double* out) {
    if (!fits_wide_mantissa(mantissa, power)) return false;
    *out = mantissa_times_power(mantissa, power);
    return true;
}

}  // namespace quenfold::numbers
