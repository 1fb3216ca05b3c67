// The double nearest to mantissa * 10**power in one operation of a long double with a 64-bit
// significand (the x87's), where the platform's long double is one: a mantissa below 2**63 and
// 10**k for k <= kExtendedPower (5**27 < 2**64) are both exact there, so the product or quotient
// is rounded once, to 64 bits.  Rounding that to double gives the double nearest to the exact
// value unless the 64-bit result is a midpoint between two doubles (its 11 bits below a
// double's 53 are 100 0000 0000): a midpoint is itself a 64-bit value, so an exact value on
// one side of it rounds to 64 bits on the same side or onto it, never across.  Only then
// does the caller take another step.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

#include "compiler.hpp"

namespace quenfold::numbers {

inline constexpr bool kHasExtendedStep =
    std::endian::native == std::endian::little && std::numeric_limits<long double>::radix == 2 &&
    std::numeric_limits<long double>::digits == 64 &&
    std::numeric_limits<long double>::round_style == std::round_to_nearest;

namespace extended_detail {

inline constexpr int kExtendedPower = 27;

inline constexpr long double kPowers[kExtendedPower + 1] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,
    1e10L, 1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L,
    1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};

// The bits of a 64-bit significand below a double's 53, on a midpoint between two doubles.
inline constexpr uint64_t kBelowDouble = (uint64_t{1} << 11) - 1;
inline constexpr uint64_t kMidpoint = uint64_t{1} << 10;

// The double nearest to x, the exact value rounded once to 64 bits, with the sign `negative`
// gives it (rounding to nearest is symmetric), into *out unless x is a midpoint.
QUENFOLD_ALWAYS_INLINE inline bool round_extended(long double x, bool negative, double* out) {
    // The significand is the first eight bytes of the value (little-endian x87 layout).
    uint64_t significand;
    std::memcpy(&significand, &x, sizeof significand);
    if ((significand & kBelowDouble) == kMidpoint) return false;
    *out = static_cast<double>(negative ? -x : x);
    return true;
}

}  // namespace extended_detail

// *out, the double nearest to mantissa * 10**power, negated when `negative`, when the extended
// step settles it.
QUENFOLD_ALWAYS_INLINE inline bool read_extended(uint64_t mantissa, int64_t power, bool negative,
                                                 double* out) {
    using namespace extended_detail;
    if constexpr (!kHasExtendedStep) {
        return false;
    } else {
        if (mantissa >> 63 != 0 || power < -kExtendedPower || power > kExtendedPower) return false;
        const auto m = static_cast<long double>(static_cast<int64_t>(mantissa));
        return round_extended(power >= 0 ? m * kPowers[power] : m / kPowers[-power], negative, out);
    }
}

// The same for mantissa / 10**fraction, fraction at most kExtendedPower: a plain decimal's.
QUENFOLD_ALWAYS_INLINE inline bool read_extended_fraction(uint64_t mantissa, unsigned fraction,
                                                          bool negative, double* out) {
    using namespace extended_detail;
    if constexpr (!kHasExtendedStep) {
        return false;
    } else {
        if (mantissa >> 63 != 0) return false;
        const auto m = static_cast<long double>(static_cast<int64_t>(mantissa));
        return round_extended(m / kPowers[fraction], negative, out);
    }
}

}  // namespace quenfold::numbers
