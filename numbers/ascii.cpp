// The out-of-line path of ascii.hpp's float() of a str past its commonest texts: a repr's 17
// digits, the sign and a space at either end, then read.cpp's general paths.
#include "ascii.hpp"

#include <cstdint>

#include "common_forms.hpp"
#include "compiler.hpp"
#include "grammar.hpp"
#include "long_decimal.hpp"
#include "point_decimal.hpp"

namespace quenfold::numbers {

namespace {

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

// float() of [p, q) past the unsigned short decimals and reprs: a sign, a space at either end
// and the same forms after them, then every form.
QUENFOLD_NOINLINE Reading read_signed_or_spaced(const char* p, const char* q, double* out) {
    const char* s = p;
    const char* t = q;
    bool negative;
    if (!strip_sign_short(s, t, &negative)) return read_spaced(p, q, out);
    if (read_shortest_decimal(s, t, negative, out)) return Reading::number;
    uint64_t mantissa;
    unsigned fraction;
    if ((s != p || t != q) && read_point_decimal(s, t, &mantissa, &fraction)) {
        return read_point_value(mantissa, fraction, s, t, negative, out);
    }
    return read_stripped(s, t, negative, out);
}

// float() of [p, q) from a space: a padded column's text, a shortest decimal with a space at either
// end, before the general strip, then as read_signed_or_spaced.
QUENFOLD_NOINLINE Reading read_padded(const char* p, const char* q, double* out) {
    if (q - p >= 3 && q[-1] == ' ' && read_shortest_decimal(p + 1, q - 1, false, out)) {
        return Reading::number;
    }
    return read_signed_or_spaced(p, q, out);
}

}  // namespace

Reading read_double_past_shortest(const char* p, const char* q, double* out) {
    // A repr's 17 digits with neither sign nor whitespace, the commonest text past the shortest
    // decimals, before any test of them.  Every way on is a tail call, so that this one
    // saves no registers.
    uint64_t mantissa;
    unsigned fraction;
    if (read_point_decimal(p, q, &mantissa, &fraction)) {
        return read_point_value(mantissa, fraction, p, q, false, out);
    }
    if (*p == ' ') return read_padded(p, q, out);
    return read_signed_or_spaced(p, q, out);
}

}  // namespace quenfold::numbers
