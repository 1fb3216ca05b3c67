// The common forms of a decimal, read a word at a time: digits with at most one point (short
// decimals, integers, the 17 digits of a double's repr), optionally an exponent.  Only [p, q)
// is read, eight bytes at a time while eight remain and byte by byte after, so a bounded run
// (the UTF-8 bytes of a column) is read where it lies; any other text is the grammar's walk's.
#pragma once

#include <bit>
#include <cstdint>

#include "compiler.hpp"
#include "grammar.hpp"

namespace quenfold::numbers {

namespace common_detail {

// Beyond this many bytes (after the sign) a text is no common form: a double's repr with its
// exponent takes at most 23, and longer texts are the grammar's, read in blocks.
inline constexpr int64_t kMaxChars = 32;
// Every 19-digit integer fits in uint64_t.
inline constexpr int64_t kMantissaDigits = 19;
// An exponent of up to this many digits, so that the power below cannot overflow.
inline constexpr int64_t kExponentDigits = 4;

// The value of eight ASCII digits loaded little-endian (the first byte the most significant):
// pairs, then fours, then the eight, each step one multiplication of two lanes at once.
inline uint64_t eight_digits_value(uint64_t v) {
    v -= decimal_detail::kOnes * '0';
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ff;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffff;
    return (v * 10000 + (v >> 32)) & 0xffffffff;
}

// Digits from p (up to q) appended to *mantissa, which wraps beyond 19 of them: returns where
// they end.
QUENFOLD_ALWAYS_INLINE inline const char* read_digits(const char* p, const char* q,
                                                      uint64_t* mantissa) {
    using namespace decimal_detail;
    if constexpr (std::endian::native == std::endian::little) {
        while (q - p >= 8) {
            const uint64_t word = load8(p);
            if (!eight_digits(word)) break;
            *mantissa = *mantissa * 100'000'000 + eight_digits_value(word);
            p += 8;
        }
    }
    while (p < q && is_digit(*p)) *mantissa = *mantissa * 10 + digit_value(*p++);
    return p;
}

// Zeros from p (up to q).
inline const char* skip_zeros_within(const char* p, const char* q) {
    using namespace decimal_detail;
    while (q - p >= 8 && eight_zeros(load8(p))) p += 8;
    while (p < q && *p == '0') ++p;
    return p;
}

}  // namespace common_detail

// A decimal whose value is mantissa * 10**power.
struct CommonDecimal {
    uint64_t mantissa = 0;
    int64_t power = 0;
};

// Whether [p, q) (whitespace and sign gone) is a decimal of a common form, and then its
// mantissa and power: digits with at most one point, at least one digit, an optional exponent
// of 1 to kExponentDigits digits, no underscore, at most kMantissaDigits significant digits and
// kMaxChars bytes.  False says only that the text is of another form, which the grammar's walk
// decides (a word, an underscore, too many digits, or no number at all).
QUENFOLD_ALWAYS_INLINE inline bool read_common_decimal(const char* p, const char* q,
                                                       CommonDecimal* d) {
    using namespace common_detail;
    if (q - p > kMaxChars) return false;
    uint64_t mantissa = 0;
    const char* const first = p;
    p = read_digits(p, q, &mantissa);
    const int64_t integer = p - first;
    // Leading zeros are not significant digits: a whole integer part of zeros, and then the
    // zeros after the point ('0.000123').
    int64_t leading = mantissa == 0 ? integer : 0;
    int64_t fraction = 0;
    if (p < q && *p == '.') {
        const char* const after = ++p;
        if (mantissa == 0) {
            p = skip_zeros_within(p, q);
            leading += p - after;
        }
        p = read_digits(p, q, &mantissa);
        fraction = p - after;
    }
    if (integer + fraction == 0 || integer + fraction - leading > kMantissaDigits) return false;
    int64_t power = -fraction;
    if (p < q && (*p | 0x20) == 'e') {
        ++p;
        const bool negative = p < q && *p == '-';
        if (p < q && (*p == '+' || *p == '-')) ++p;
        const char* const written = p;
        int64_t exponent = 0;
        while (p < q && is_digit(*p) && p - written < kExponentDigits) {
            exponent = exponent * 10 + digit_value(*p++);
        }
        if (p == written) return false;
        power += negative ? -exponent : exponent;
    }
    if (p != q) return false;
    d->mantissa = mantissa;
    d->power = power;
    return true;
}

}  // namespace quenfold::numbers
