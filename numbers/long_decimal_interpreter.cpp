// Long decimals read by the interpreter's own parser, for a standard library without
// std::from_chars for double and no fast_float at hand.  It settles overflow and underflow itself.
#include "compiler.hpp"
#include "long_decimal.hpp"
#include "wide_mantissa.hpp"

namespace quenfold::numbers {

double read_long_decimal(const char* first, const char*, int64_t) {
    return read_decimal_with_interpreter(first);
}

QUENFOLD_NOINLINE bool read_wide_by_reader(uint64_t mantissa, int64_t power, double* out) {
    if (!fits_wide_mantissa(mantissa, power)) return false;
    *out = mantissa_times_power(mantissa, power);
    return true;
}

}  // namespace quenfold::numbers
