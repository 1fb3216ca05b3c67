// The out-of-line path of ascii.hpp's float() of a str past its commonest texts: a long text
// to the grammar at once, a repr's 17 digits, then the first byte sends a padded text, a signed
// one and one with other whitespace each its own way, and a text with neither sign nor
// whitespace straight to read.cpp's reader of stripped texts.
#include "ascii.hpp"

#include <cstdint>

#include "common_forms.hpp"
#include "compiler.hpp"
#include "grammar.hpp"
#include "long_decimal.hpp"
#include "point_decimal.hpp"

namespace quenfold::numbers {

namespace {

// Whether [p, q), 1 to 8 bytes, holds an underscore: a zero byte of the word XOR '_' (the load's
// missing bytes, zero, are none).
inline bool has_underscore(const char* p, const char* q) {
    using namespace decimal_detail;
    const uint64_t x = common_detail::load_upto8(p, static_cast<size_t>(q - p)) ^ (kOnes * '_');
    return ((x - kOnes) & ~x & kHigh) != 0;
}

// float() of [p, q), stripped and without its sign, which `negative` tells, whose digits and
// point read_point_decimal read as mantissa / 10**fraction: the wide step, one 64-bit mantissa
// beyond 2**53, or the text read whole where it declines.  A call of its own, so that the
// caller reaches it as a tail call and saves no registers for it.
QUENFOLD_NOINLINE Reading read_point_value(uint64_t mantissa, unsigned fraction, const char* p,
                                           const char* q, bool negative, double* out) {
    double x;
    if (!read_wide_mantissa(mantissa, -static_cast<int64_t>(fraction), &x)) {
        return read_stripped(p, q, negative, out);
    }
    *out = negative ? -x : x;
    return Reading::number;
}

// float() of [p, q) from its sign, *p, past a short decimal after it: a repr's 17 digits, then
// every form (the general strip when whitespace ends the text).  A call of its own, so that
// the caller saves no registers for the repr's reading.
QUENFOLD_NOINLINE Reading read_signed_past_shortest(const char* p, const char* q, double* out) {
    const bool negative = *p == '-';
    const char* const s = p + 1;
    uint64_t mantissa;
    unsigned fraction;
    if (read_point_decimal(s, q, &mantissa, &fraction)) {
        return read_point_value(mantissa, fraction, s, q, negative, out);
    }
    if (is_space(q[-1])) return read_spaced(p, q, out);
    return read_stripped(s, q, negative, out);
}

// float() of [p, q) from a space, *p: a padded column's text, a shortest decimal with a space at
// either end, before any strip; then a single space at either end and a sign are stepped over
// (a shortest decimal after a sign, or with no space after it, read as such), and more
// whitespace goes to the general strip.
QUENFOLD_NOINLINE Reading read_padded(const char* p, const char* q, double* out) {
    if (q - p >= 3 && q[-1] == ' ' && read_shortest_decimal(p + 1, q - 1, false, out)) {
        return Reading::number;
    }
    const char* s = p;
    const char* t = q;
    bool negative;
    if (!strip_sign_short(s, t, &negative)) return read_spaced(p, q, out);
    // The test above read [p + 1, q - 1] only when a space ended the text, and no sign.
    if ((s - p == 2 || t == q) && read_shortest_decimal(s, t, negative, out)) {
        return Reading::number;
    }
    // An underscore makes a text of no common form: the walk's at once.
    if (t - s <= 8 && has_underscore(s, t)) return read_number(s, t, negative, out);
    return read_stripped(s, t, negative, out);
}

}  // namespace

Reading read_double_past_shortest(const char* p, const char* q, double* out) {
    // Every way on is a tail call.  A text longer than any common form goes to the grammar
    // first, stripped only where whitespace or a sign is at either end, before the registers
    // that the forms below take are saved.
    if (q - p > common_detail::kMaxChars) [[unlikely]] {
        if (is_digit(*p) && !is_space(q[-1])) return read_stripped(p, q, false, out);
        return read_spaced(p, q, out);
    }
    // A repr's 17 digits with neither sign nor whitespace, the commonest text past the shortest
    // decimals, before any test of them.
    uint64_t mantissa;
    unsigned fraction;
    if (read_point_decimal(p, q, &mantissa, &fraction)) {
        return read_point_value(mantissa, fraction, p, q, false, out);
    }
    // Then by the first byte: a space (a padded column's), a sign and a short decimal after it
    // (read here, as the unsigned ones are inline), other whitespace, and a text with neither,
    // which needs no strip.
    const char first = *p;
    if (first == ' ') return read_padded(p, q, out);
    if (first == '-' || first == '+') {
        // 1 to 8 bytes after the sign: a lone sign is none.
        if (static_cast<size_t>(q - p) - 2 < 8 &&
            read_shortest_decimal(p + 1, q, first == '-', out)) {
            return Reading::number;
        }
        return read_signed_past_shortest(p, q, out);
    }
    // The NUL at q ends an empty text, which has no last byte to test.
    if (is_space(first) || (p < q && is_space(q[-1]))) return read_spaced(p, q, out);
    return read_stripped(p, q, false, out);
}

}  // namespace quenfold::numbers
