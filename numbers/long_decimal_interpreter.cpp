// Long decimals read by the interpreter's own parser, for a standard library without
// std::from_chars for double and no fast_float at hand.  It settles overflow and underflow itself.
#include "long_decimal.hpp"
#include "wide_mantissa.hpp"

namespace quenfold::numbers {

double read_long_decimal(const char* first, const char*, int64_t) {
    return read_decimal_with_interpreter(first);
}

double read_wide_mantissa(uint64_t mantissa, int power) {
    return mantissa_times_power(mantissa, power);
}

}  // namespace quenfold::numbers
