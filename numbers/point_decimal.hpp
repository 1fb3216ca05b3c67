// The form of a double's repr with 17 significant digits and no exponent: a few digits, a
// point among the first eight bytes, then the rest of 17 to 19 digits, read a word at a time
// into one 64-bit mantissa.  Only [p, q) is read.
#pragma once

#include <bit>
#include <cstdint>

#include "common_forms.hpp"
#include "compiler.hpp"
#include "grammar.hpp"

namespace quenfold::numbers {

// The texts it reads: 17 to 20 bytes, so that the digits (all but the point) number at most
// 19 and their value fits in uint64_t, and the overlapping loads below stay within the text.
inline constexpr int64_t kPointDecimalMin = 17;
inline constexpr int64_t kPointDecimalMax = 20;

namespace point_detail {
// 10**k for the last few digits' scale.
inline constexpr uint64_t kTailScales[8] = {1,      10,      100,       1'000,
                                            10'000, 100'000, 1'000'000, 10'000'000};
}  // namespace point_detail

// Whether [p, q), ASCII (sign and whitespace gone), is kPointDecimalMin to kPointDecimalMax bytes
// of digits with one point among its first eight bytes: then its value is *mantissa / 10***fraction
// (every digit in the mantissa, leading zeros included).  False says only that the text is of
// another form.
QUENFOLD_ALWAYS_INLINE inline bool read_point_decimal(const char* p, const char* q,
                                                      uint64_t* mantissa, unsigned* fraction) {
    using namespace decimal_detail;
    using namespace common_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;  // the shifts below place bytes by their little-endian order
    } else {
        const auto n = static_cast<uint64_t>(q - p);
        if (n - kPointDecimalMin > kPointDecimalMax - kPointDecimalMin) return false;
        // The integer part: the digits before the first byte of the first word that is none.
        // eight_digits' sum and difference mark that byte exactly: the digits below it carry
        // and borrow nothing (a mark above it may be wrong, and is not read).
        const uint64_t head = load8(p);
        const uint64_t others = ((head + kOnes * 0x46) | (head - kOnes * '0')) & kHigh;
        if (others == 0) return false;
        const auto at = static_cast<unsigned>(std::countr_zero(others)) / 8;
        if (p[at] != '.') return false;
        // Its digits' values moved to the top of the word (the bytes from the point on, shifted
        // out, cannot borrow from them), zeros below; one digit (a repr of 1 to 10, or 0.) at
        // once.
        uint64_t value;
        if (at == 1) {
            value = digit_value(*p);
        } else {
            value = at == 0 ? 0 : digit_lanes_value((head - kOnes * '0') << (8 * (8 - at)));
        }
        // The fraction: eight digits at a time, then the last few as the top of the word that
        // ends the text, its other bytes masked to zero (leading zeros).
        const char* c = p + at + 1;
        while (q - c >= 8) {
            const uint64_t word = load8(c);
            if (!eight_digits(word)) return false;
            value = value * 100'000'000 + eight_digits_value(word);
            c += 8;
        }
        if (c < q) {
            const auto missing = static_cast<unsigned>(8 * (8 - (q - c)));
            const uint64_t tail = load8(q - 8);
            if ((digit_bytes(tail) >> missing) != (kHigh >> missing)) return false;
            const uint64_t digits = tail & (kOnes * 0x0f) & (~uint64_t{0} << missing);
            value = value * point_detail::kTailScales[q - c] + digit_lanes_value(digits);
        }
        *mantissa = value;
        *fraction = static_cast<unsigned>(n - at - 1);
        return true;
    }
}

}  // namespace quenfold::numbers
