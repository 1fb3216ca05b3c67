// Long decimals read by fast_float, which rounds correctly and settles overflow (an infinity),
// underflow and subnormals itself, so no decimal is read twice.
#include <fast_float/fast_float.h>

#include "long_decimal.hpp"

namespace quenfold::frame {

double read_long_decimal(const char* first, const char* last, int64_t) {
    double value = 0;
    fast_float::from_chars(first, last, value);
    return value;
}

}  // namespace quenfold::frame
