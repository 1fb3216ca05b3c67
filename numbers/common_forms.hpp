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

// The value of eight digits' values, one a byte, the first byte the most significant: pairs,
// then fours, then the eight, each step one multiplication of all lanes at once.
inline uint64_t digit_lanes_value(uint64_t v) {
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ff;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffff;
    return (v * 10000 + (v >> 32)) & 0xffffffff;
}

// The value of eight ASCII digits loaded little-endian.
inline uint64_t eight_digits_value(uint64_t v) {
    return digit_lanes_value(v - decimal_detail::kOnes * '0');
}

// Zeros from p (up to q).
inline const char* skip_zeros_within(const char* p, const char* q) {
    using namespace decimal_detail;
    while (q - p >= 8 && eight_zeros(load8(p))) p += 8;
    while (p < q && *p == '0') ++p;
    return p;
}

// The bytes [p, q), 1 to 8 of them, as one word, the first byte lowest; the bytes past them
// are zero (no digit).  Loads only within [p, q).
inline uint64_t load_upto8(const char* p, size_t n) {
    using namespace decimal_detail;
    if (n >= 4) return load4(p) | (uint64_t{load4(p + n - 4)} >> (8 * (8 - n)) << 32);
    const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

// Digits from p (up to q) appended to *mantissa, which wraps beyond 19 of them: returns where
// they end.  Eight at a time while eight are digits; the rest byte by
// byte, which short runs (a few digits after a point) take at fewer instructions than a word's
// mask would.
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

}  // namespace common_detail

// Whether [p, p + n), 1 to 8 bytes, is digits with at most one point and at least one digit:
// then its value is *mantissa / 10***fraction, with *mantissa below 10**8 and *fraction at most
// 7, which one division settles exactly.  Read as one word, without a walk.
QUENFOLD_ALWAYS_INLINE inline bool read_short_decimal(const char* p, size_t n, uint64_t* mantissa,
                                                      unsigned* fraction) {
    using namespace decimal_detail;
    using namespace common_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;  // the shifts below place bytes by their little-endian order
    } else {
        uint64_t word = load_upto8(p, n);
        const uint64_t others = (kHigh >> (8 * (8 - n))) ^ digit_bytes(word);
        unsigned digits = static_cast<unsigned>(n);
        *fraction = 0;
        if (others != 0) {
            // One point, which is taken out: the bytes after it move down by one.
            if ((others & (others - 1)) != 0) return false;
            const unsigned at = static_cast<unsigned>(std::countr_zero(others)) / 8;
            if (p[at] != '.' || n == 1) return false;
            const uint64_t below = (uint64_t{1} << (8 * at)) - 1;
            word = (word & below) | ((word >> 8) & ~below);
            digits = static_cast<unsigned>(n) - 1;
            *fraction = digits - at;
        }
        // The digits' values moved to the top of the word, zeros below them.
        *mantissa = digit_lanes_value((word & (kOnes * 0x0f)) << (8 * (8 - digits)));
        return true;
    }
}

// The powers of ten that divide a short decimal's mantissa, each a double exactly.
inline constexpr double kShortPowers[8] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// float() of the short decimal [p, q) (whitespace and sign gone, `negative` telling the sign),
// when read_short_decimal takes it: its mantissa below 10**8 < 2**53 and the power of ten are
// both doubles exactly, so the one division rounds the exact quotient once, as float() does.
QUENFOLD_ALWAYS_INLINE inline bool read_shortest_decimal(const char* p, const char* q,
                                                         bool negative, double* out) {
    uint64_t mantissa;
    unsigned fraction;
    if (q - p > 8 || !read_short_decimal(p, static_cast<size_t>(q - p), &mantissa, &fraction)) {
        return false;
    }
    const double x = static_cast<double>(mantissa) / kShortPowers[fraction];
    *out = negative ? -x : x;
    return true;
}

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
