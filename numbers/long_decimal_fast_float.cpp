// Long decimals read by fast_float, which rounds correctly and settles overflow (an infinity),
// underflow and subnormals itself, so no decimal is read twice.
#include <fast_float/fast_float.h>

#include "compiler.hpp"
#include "long_decimal.hpp"

namespace quenfold::numbers {

double read_long_decimal(const char* first, const char* last, int64_t) {
    double value = 0;
    fast_float::from_chars(first, last, value);
    return value;
}

// fast_float's own step for a mantissa it has read whole: one 128-bit product with its table
// of powers of five, then the bits packed into a double.  It settles zero, subnormals and
// infinities too; a negative power of two is its word that the product was too close to a
// midpoint to tell (never for a power from -27 to 55), and the text is read whole instead.
QUENFOLD_NOINLINE bool read_wide_by_reader(uint64_t mantissa, int64_t power, double* out) {
    using Format = fast_float::binary_format<double>;
    const fast_float::adjusted_mantissa am = fast_float::compute_float<Format>(power, mantissa);
    if (am.power2 < 0) return false;
    fast_float::to_float(false, am, *out);
    return true;
}

}  // namespace quenfold::numbers
