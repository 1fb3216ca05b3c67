// The double nearest to mantissa * 10**power, for any 64-bit mantissa and a small power, in
// integer arithmetic that is exact up to one final rounding: the exact fast path of read.cpp
// takes only mantissas up to 2**53, and the 17 to 19 significant digits of a double's shortest
// text (its repr) need more.  The readers of long decimals without fast_float use it
// (read_wide_mantissa); fast_float has its own step for the same job.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "compiler.hpp"

namespace quenfold::numbers::mantissa_detail {

// 5**k for k <= kMaxPower, each below 2**52: so that a remainder shifted by kStep bits stays
// below 2**64 in the division below.
inline constexpr int kMaxPower = 22;
inline constexpr int kStep = 10;

inline constexpr std::array<uint64_t, kMaxPower + 1> kPowersOfFive = [] {
    std::array<uint64_t, kMaxPower + 1> powers{};
    uint64_t p = 1;
    for (uint64_t& power : powers) {
        power = p;
        p *= 5;
    }
    return powers;
}();
static_assert(kPowersOfFive[kMaxPower] < (uint64_t{1} << (64 - kStep)));

// 2**e, for e within the exponents of normal doubles.
inline double power_of_two(int e) {
    return std::bit_cast<double>(static_cast<uint64_t>(1023 + e) << 52);
}

// The double nearest to (top + f) * 2**e, where top has exactly 54 bits and 0 <= f < 1 with
// f > 0 exactly when `sticky`: its last bit decides with f between two doubles, ties to even.  The
// result must be a normal double.
inline double round_54(uint64_t top, bool sticky, int e) {
    uint64_t bits = top >> 1;
    if ((top & 1) != 0 && (sticky || (bits & 1) != 0)) ++bits;  // 2**53 stays exact as a double
    return static_cast<double>(bits) * power_of_two(e + 1);
}

// The high and low halves of a * b, with 32-bit halves so as to stay standard C++.
inline uint64_t multiply_high(uint64_t a, uint64_t b, uint64_t* low) {
    const uint64_t a0 = a & 0xffffffff, a1 = a >> 32, b0 = b & 0xffffffff, b1 = b >> 32;
    const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffff) + (p10 & 0xffffffff);
    *low = (middle << 32) | (p00 & 0xffffffff);
    return p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

}  // namespace quenfold::numbers::mantissa_detail

namespace quenfold::numbers {

// Whether mantissa * 10**power is a wide mantissa, read by read_wide_mantissa: the power's limit,
// and a mantissa of at least 54 bits, which keeps every result below far from subnormals.
inline bool fits_wide_mantissa(uint64_t mantissa, int64_t power) {
    constexpr int64_t kMax = mantissa_detail::kMaxPower;
    return mantissa >= (uint64_t{1} << 53) && power >= -kMax && power <= kMax;
}

// The double nearest to mantissa * 10**power (ties to even), when fits_wide_mantissa.
// 10**power is 5**power * 2**power, and the power of two is exact: only the mantissa times or
// divided by 5**|power| is rounded, from 54 bits of it and whether anything nonzero follows.
QUENFOLD_NOINLINE inline double mantissa_times_power(uint64_t mantissa, int64_t power) {
    using namespace mantissa_detail;
    if (power >= 0) {
        // The exact product, below 2**116.
        uint64_t low;
        const uint64_t high = multiply_high(mantissa, kPowersOfFive[power], &low);
        if (high == 0) {
            const int shift = std::bit_width(low) - 54;  // mantissa >= 2**53: shift >= 0
            const bool sticky = (low & ((uint64_t{1} << shift) - 1)) != 0;
            return round_54(low >> shift, sticky, shift + static_cast<int>(power));
        }
        const int shift = 64 + std::bit_width(high) - 54;  // from 11 to 62
        const uint64_t top = (high << (64 - shift)) | (low >> shift);
        return round_54(top, (low << (64 - shift)) != 0, shift + static_cast<int>(power));
    }
    // The quotient by 5**-power, kStep more bits at a time from the remainder, until it has 55
    // bits or more; every bit below the 54 kept, and the last remainder, make the sticky bit.
    const uint64_t divisor = kPowersOfFive[-power];
    uint64_t quotient = mantissa / divisor;
    uint64_t remainder = mantissa % divisor;
    int scale = 0;  // quotient is mantissa * 2**scale / divisor, rounded down
    while (quotient < (uint64_t{1} << 54)) {
        const uint64_t shifted = remainder << kStep;
        quotient = (quotient << kStep) | (shifted / divisor);
        remainder = shifted % divisor;
        scale += kStep;
    }
    const int shift = std::bit_width(quotient) - 54;
    const bool sticky = remainder != 0 || (quotient & ((uint64_t{1} << shift) - 1)) != 0;
    return round_54(quotient >> shift, sticky, shift - scale + static_cast<int>(power));
}

}  // namespace quenfold::numbers
