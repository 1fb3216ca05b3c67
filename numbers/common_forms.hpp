// The common forms of a decimal, read a word at a time: up to 24 bytes of digits with at most
// one point (short decimals, integers, the 17 digits of a double's repr), optionally an
// exponent.  The mantissa's bytes are one to three words, the last of them the text's last
// eight bytes shifted, so only [p, q) is read and a bounded run (the UTF-8 bytes of a column)
// is read where it lies; any other text is the grammar's walk's.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler.hpp"
#include "digit_words.hpp"
#include "grammar.hpp"
#include "vector_words.hpp"

namespace quenfold::numbers {

namespace common_detail {

// Beyond this many bytes (after the sign) a text is no common form: a double's repr with its
// exponent takes at most 23 (its mantissa at most 24 of them), and longer texts are the
// grammar's, read in blocks.
inline constexpr int64_t kMaxChars = 32;
// A mantissa of digits and at most one point is read in up to three words: so its fraction
// has at most kPlainChars - 1 digits.
inline constexpr size_t kPlainChars = 24;
// Every 19-digit integer fits in uint64_t.
inline constexpr int64_t kMantissaDigits = 19;
// An exponent of up to this many digits, so that the power below cannot overflow.
inline constexpr int64_t kExponentDigits = 4;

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

namespace common_detail {

// Whether [p, p + n), from 8 * kWords - 7 to 8 * kWords bytes (kWords 2 or 3), is digits with
// at most one point: then its value is *mantissa / 10***fraction.  kWords words, the last the
// text's last eight bytes shifted so that each byte is seen once and '0's past the text (two
// words have a third of '0's).  The point, when there is one, is taken out and the bytes after
// it move down by one.  kValue: *mantissa holds the digits when they have at most
// kMantissaDigits significant ones (leading zeros aside), else false; false: the verdict
// alone, whatever the digits' count (no value is made).
template <int kWords, bool kValue>
QUENFOLD_ALWAYS_INLINE inline bool read_word_decimal(const char* p, size_t n, uint64_t* mantissa,
                                                     unsigned* fraction) {
    using namespace decimal_detail;
    static_assert(kWords == 2 || kWords == 3);
    constexpr unsigned kSpan = 8 * kWords;
    const uint64_t tail = (load8(p + n - 8) >> (8 * (kSpan - n))) | kZerosAbove[kSpan - n];
    uint64_t first = load8(p);
    uint64_t second = kWords == 2 ? tail : load8(p + 8);
    uint64_t third = kWords == 2 ? kOnes * '0' : tail;
    auto point = static_cast<unsigned>(n);  // where the point is, or n
    if (const uint64_t others = first_not_digit(first); others != 0) {
        point = static_cast<unsigned>(std::countr_zero(others)) / 8;
        if (p[point] != '.') return false;
        first = without_byte(first, point, second);
        second = without_byte(second, 0, third);
        third = without_byte(third, 0, '0');
        if (!eight_digits(first)) return false;
    }
    if (const uint64_t others = first_not_digit(second); others != 0) {
        const unsigned at = static_cast<unsigned>(std::countr_zero(others)) / 8;
        if (point != n || p[8 + at] != '.') return false;
        second = without_byte(second, at, third);
        third = without_byte(third, 0, '0');
        if (!eight_digits(second)) return false;
        point = 8 + at;
    }
    if constexpr (kWords == 3) {
        if (const uint64_t others = first_not_digit(third); others != 0) {
            const unsigned at = static_cast<unsigned>(std::countr_zero(others)) / 8;
            if (point != n || p[16 + at] != '.') return false;
            third = without_byte(third, at, '0');
            if (!eight_digits(third)) return false;
            point = 16 + at;
        }
    }
    // The digits: eight in each word but the last, the rest at the bottom of the last and '0's
    // above them.
    const unsigned digits = static_cast<unsigned>(n) - (point != n);
    *fraction = digits - point;  // 0 without a point
    const unsigned rest = digits - 8 * (kWords - 1);
    const uint64_t head = eight_digits_value(first);
    // Past kMantissaDigits digits, those beyond it at the front must be zeros.
    if (kWords == 3 && kValue && digits > kMantissaDigits &&
        head >= kDigitScales[8 + kMantissaDigits - digits]) {
        return false;
    }
    const uint64_t full = kWords == 2 ? head : head * 100'000'000 + eight_digits_value(second);
    const uint64_t last = kWords == 2 ? second : third;
    *mantissa = rest == 0 ? full : full * kDigitScales[rest] + first_digits_value(last, rest);
    return true;
}

}  // namespace common_detail

// Whether [p, p + n), 9 to 16 bytes, is digits with at most one point: then its value is
// *mantissa / 10***fraction, with at most 16 digits in *mantissa and *fraction at most 15.
QUENFOLD_ALWAYS_INLINE inline bool read_two_word_decimal(const char* p, size_t n,
                                                         uint64_t* mantissa, unsigned* fraction) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;  // the shifts place bytes by their little-endian order
    } else {
        return common_detail::read_word_decimal<2, true>(p, n, mantissa, fraction);
    }
}

// The same for [p, p + n), 17 to 24 bytes, in three words: *mantissa holds its digits when
// they have at most kMantissaDigits significant ones (leading zeros aside), else false.
// kValue false: the verdict alone, whatever the digits' count (no value is made).  The value
// is read with SSE2 where there is one (vector_words.hpp, the same answers in fewer steps).
template <bool kValue = true>
QUENFOLD_ALWAYS_INLINE inline bool read_three_word_decimal(const char* p, size_t n,
                                                           uint64_t* mantissa, unsigned* fraction) {
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else if constexpr (kValue && kHasVectorWords) {
        static_assert(common_detail::kMantissaDigits == 19 && common_detail::kPlainChars == 24);
        return read_vector_words(p, n, mantissa, fraction);
    } else {
        return common_detail::read_word_decimal<3, kValue>(p, n, mantissa, fraction);
    }
}

// Whether [p, p + n), 1 to 24 bytes, is digits with at most one point and at least one digit,
// and at most kMantissaDigits significant ones: then its value is *mantissa / 10***fraction.
// kValue false: the verdict alone, whatever the digits' count.
template <bool kValue = true>
QUENFOLD_ALWAYS_INLINE inline bool read_plain_mantissa(const char* p, size_t n, uint64_t* mantissa,
                                                       unsigned* fraction) {
    if (n <= 8) return read_short_decimal(p, n, mantissa, fraction);
    if (n <= 16) return read_two_word_decimal(p, n, mantissa, fraction);
    return n <= common_detail::kPlainChars &&
           read_three_word_decimal<kValue>(p, n, mantissa, fraction);
}

// Whether [mark, q) is an exponent of a sign and two digits, as a double's repr writes it, and
// then its value in *exponent.
QUENFOLD_ALWAYS_INLINE inline bool repr_exponent(const char* mark, const char* q,
                                                 int64_t* exponent) {
    if (q - mark != 4 || (mark[1] != '-' && mark[1] != '+') || !is_digit(mark[2]) ||
        !is_digit(mark[3])) {
        return false;
    }
    const auto value = static_cast<int64_t>(digit_value(mark[2]) * 10 + digit_value(mark[3]));
    *exponent = mark[1] == '-' ? -value : value;
    return true;
}

// Whether [p, mark) is a digit, a point and 9 to 16 digits, a double's repr before its
// exponent: then its value is *mantissa / 10**(mark - p - 2).  Two words of the digits after
// the point, the second the last eight bytes before the mark, and no point to take out.
QUENFOLD_ALWAYS_INLINE inline bool read_repr_mantissa(const char* p, const char* mark,
                                                      uint64_t* mantissa) {
    using namespace decimal_detail;
    using namespace common_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        const auto after = static_cast<size_t>(mark - p) - 2;  // the digits after the point
        if (after - 9 > 16 - 9 || p[1] != '.' || !is_digit(p[0])) return false;
        const uint64_t head = load8(p + 2);
        const uint64_t last = load8(mark - 8);
        if (!eight_digits(head) || !eight_digits(last)) return false;
        // The last word's digits past the head are its top `rest` bytes; the others are zeroed,
        // leading zeros of its value.
        const auto rest = static_cast<unsigned>(after - 8);
        const uint64_t tail = (last - kOnes * '0') & (~uint64_t{0} << (8 * (8 - rest)));
        *mantissa =
            (digit_value(*p) * kDigitScales[8] + eight_digits_value(head)) * kDigitScales[rest] +
            digit_lanes_value(tail);
        return true;
    }
}

// A decimal whose value is mantissa * 10**power.
struct CommonDecimal {
    uint64_t mantissa = 0;
    int64_t power = 0;
};

namespace common_detail {

// Where the exponent of [p, q) (n bytes, at least one) begins: its 'e' or 'E', found among the
// last eight bytes (an exponent of up to kExponentDigits digits and its sign is shorter), or q
// when none of them is one.
inline const char* exponent_mark(const char* p, const char* q) {
    using namespace decimal_detail;
    const auto n = static_cast<size_t>(q - p);
    const char* const base = n >= 8 ? q - 8 : p;
    const uint64_t word = n >= 8 ? load8(base) : load_upto8(p, n);
    // Zero where a byte is 'e' in either case: then the lowest zero byte is the first 'e' (a
    // borrow marks only bytes above a zero).  The missing bytes of a short load are zero, and
    // so not 'e'.
    const uint64_t x = (word | (kOnes * 0x20)) ^ (kOnes * 'e');
    const uint64_t zeros = (x - kOnes) & ~x & kHigh;
    if (zeros == 0) return q;
    return base + std::countr_zero(zeros) / 8;
}

}  // namespace common_detail

// Whether [p, q) (whitespace and sign gone) is a decimal of a common form whose exponent, if
// any, begins at `mark` (exponent_mark's answer, q for none), and then its mantissa and power:
// digits with at most one point, at least one digit and at most kMantissaDigits significant
// ones, in at most 24 bytes (read a word at a time), then optionally an exponent of 1 to
// kExponentDigits digits, no underscore, and at most kMaxChars bytes.  False says only that
// the text is of another form, which the grammar's walk decides (a word, an underscore, too
// many digits, or no number at all).  kValue false: the verdict alone, for a mantissa of any
// digits.
template <bool kValue = true>
QUENFOLD_ALWAYS_INLINE inline bool read_common_decimal_at(const char* p, const char* mark,
                                                          const char* q, CommonDecimal* d) {
    using namespace common_detail;
    if (p == q || q - p > kMaxChars) return false;
    int64_t exponent = 0;
    if (repr_exponent(mark, q, &exponent)) {
    } else if (mark != q) {
        const char* e = mark + 1;
        const bool negative = e < q && *e == '-';
        if (e < q && (*e == '+' || *e == '-')) ++e;
        if (e == q || q - e > kExponentDigits) return false;
        for (; e < q; ++e) {
            if (!is_digit(*e)) return false;
            exponent = exponent * 10 + digit_value(*e);
        }
        if (negative) exponent = -exponent;
    }
    uint64_t mantissa;
    unsigned fraction;
    if (mark == p ||
        !read_plain_mantissa<kValue>(p, static_cast<size_t>(mark - p), &mantissa, &fraction)) {
        return false;
    }
    d->mantissa = mantissa;
    d->power = exponent - fraction;
    return true;
}

// The same, finding the exponent first.
template <bool kValue = true>
QUENFOLD_ALWAYS_INLINE inline bool read_common_decimal(const char* p, const char* q,
                                                       CommonDecimal* d) {
    return p != q && read_common_decimal_at<kValue>(p, common_detail::exponent_mark(p, q), q, d);
}

}  // namespace quenfold::numbers
