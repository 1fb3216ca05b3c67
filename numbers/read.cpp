// float() of an ASCII text, decided in place: every text's verdict, and its value, unless only
// float() itself can say why it is no number (its ValueError message) or a copy could not be
// allocated.
//
// Whether a text is a number is a question of its grammar alone (grammar.hpp): float() accepts
// every well-formed decimal whatever its magnitude, up to the interpreter's digit limit.  Its
// value: the common forms (common_forms.hpp, read a word at a time) and other short decimals of
// up to 19 digits with a power of ten up to 22 by one exact operation or, past 2**53, by
// read_wide_mantissa (long_decimal.hpp); values plainly beyond the range of double by their
// magnitude; and everything else by read_long_decimal, once.
#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "ascii.hpp"
#include "common_forms.hpp"
#include "compiler.hpp"
#include "grammar.hpp"
#include "long_decimal.hpp"
#include "read.hpp"
#include "scratch.hpp"
#include "wide_mantissa.hpp"

namespace quenfold::numbers {
namespace {

// The exact fast path: a mantissa D <= 2**53 and a power of ten 10**k with |k| <= 22 are both
// doubles exactly (5**22 < 2**53), so D * 10**k or D / 10**k is one IEEE operation, which
// rounds its exact result once, to nearest, as float() does.  That holds when double is IEEE
// 754 binary64, when the operation is evaluated in double itself (FLT_EVAL_METHOD 0: no wider
// intermediate that would round twice) and when the rounding mode is to nearest (the default,
// which nothing in the process changes; round_style states the default).
static_assert(std::numeric_limits<double>::is_iec559 && std::numeric_limits<double>::radix == 2 &&
              std::numeric_limits<double>::digits == 53);
static_assert(FLT_EVAL_METHOD == 0);
static_assert(std::numeric_limits<double>::round_style == std::round_to_nearest);

constexpr uint64_t kExactMantissa = uint64_t{1} << 53;
constexpr int kExactPower = 22;
constexpr double kPowersOfTen[kExactPower + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The texts of the shortest paths: up to this many bytes.
constexpr Py_ssize_t kShortChars = ShortValue::kMaxChars;

// A value of magnitude M lies in [10**(M-1), 10**M): from 10**309 up it rounds to an infinity
// (above the largest double, 1.8 * 10**308), and below 10**-324 to zero (less than half the
// smallest subnormal, 4.9 * 10**-324).
constexpr int64_t kInfinityMagnitude = 310;
constexpr int64_t kZeroMagnitude = -324;

// A decimal whose exponent is written in at most this many more bytes than its digits take is
// handed to read_long_decimal as it stands; others (long runs of zeros, long exponents,
// underscores) as a short copy of their significant digits.
constexpr Py_ssize_t kSpanSlack = 32;
constexpr int64_t kSpanExponent = 100'000;

// float()'s default quiet NaN; the text's sign lands in the sign bit.
constexpr uint64_t kNanBits = 0x7ff8000000000000;
constexpr uint64_t kSignBit = 0x8000000000000000;

// Whether [p, p + n) is `word` (lower case) in any case.  For ASCII input, c | 0x20 equals a
// lower-case letter only when c is that letter in either case.
bool spells(const char* p, Py_ssize_t n, std::string_view word) {
    if (static_cast<size_t>(n) != word.size()) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((p[i] | 0x20) != word[i]) return false;
    }
    return true;
}

// inf, infinity or nan; [p, q) is what follows the sign.
Reading read_word(const char* p, const char* q, bool negative, double* out) {
    const Py_ssize_t n = q - p;
    if (spells(p, n, "inf") || spells(p, n, "infinity")) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        *out = negative ? -inf : inf;
        return Reading::number;
    }
    if (spells(p, n, "nan")) {
        *out = std::bit_cast<double>(negative ? kNanBits | kSignBit : kNanBits);
        return Reading::number;
    }
    return Reading::not_a_number;
}

// mantissa * 10**power by the exact fast path, when its conditions hold.
QUENFOLD_ALWAYS_INLINE inline bool read_exact_power(uint64_t mantissa, int64_t power, double* out) {
    if (mantissa > kExactMantissa || power < -kExactPower || power > kExactPower) return false;
    const double m = static_cast<double>(mantissa);
    *out = power >= 0 ? m * kPowersOfTen[power] : m / kPowersOfTen[-power];
    return true;
}

// The decimal's value by one of the exact paths, when its significant digits fit in the
// mantissa.
bool read_exact(const DecimalParts& d, double* out) {
    if (d.digits_count() > ShortValue::kMantissaDigits) return false;
    uint64_t mantissa = 0;
    for (const char* c = d.significant; c < d.end; ++c) {
        if (is_digit(*c)) mantissa = mantissa * 10 + static_cast<unsigned>(*c - '0');
    }
    const int64_t power = d.magnitude() - d.digits_count();
    return read_exact_power(mantissa, power, out) || read_wide_mantissa(mantissa, power, out);
}

// The double nearest to a decimal is decided by its first 767 significant digits and whether any
// digit after them is nonzero (no midpoint between two doubles has more digits), so a longer
// decimal is read as its first kKeptDigits digits and a final 1 when a nonzero digit was dropped.
constexpr int64_t kKeptDigits = 800;

// Whether a digit of [c, end) (digits, underscores, at most one point) is not 0.
bool any_nonzero_digit(const char* c, const char* end) {
    using namespace decimal_detail;
    for (;;) {
        while (end - c >= 8 && eight_zeros(load8(c))) c += 8;
        while (c < end && (*c == '0' || *c == '.' || *c == '_')) ++c;
        if (c == end) return false;
        if (*c != '0' && *c != '.' && *c != '_') return true;
    }
}

// read_long_decimal on the decimal [p, q) as it stands, or on a copy of (the first kKeptDigits of)
// its significant digits as a fraction ".ddd" with the magnitude as exponent, which holds no
// zeros, underscores or long exponent to read again.
Reading read_long(const char* p, const char* q, const DecimalParts& d, double* out) {
    const int64_t digits = d.digits_count();
    if (d.underscores == 0 && digits <= kKeptDigits && q - p <= digits + kSpanSlack &&
        d.exponent() > -kSpanExponent && d.exponent() < kSpanExponent) {
        *out = read_long_decimal(p, q, d.magnitude());
    } else {
        constexpr Py_ssize_t kExponentChars = 8;  // "e-323" and the like
        const int64_t kept = digits < kKeptDigits ? digits : kKeptDigits;
        Scratch scratch(kept + 2 + kExponentChars);
        char* const copy = scratch.data();
        if (!copy) return Reading::undecided;
        char* w = copy;
        *w++ = '.';
        // The digits come in runs between a point and underscores, each copied at once.
        const char* c = d.significant;
        char* const digits_end = w + kept;
        while (w < digits_end) {
            const char* const run_end = decimal_detail::skip_digits(c, d.end);
            const size_t n = std::min<size_t>(run_end - c, digits_end - w);
            std::memcpy(w, c, n);
            w += n;
            c += n;
            if (w < digits_end) ++c;  // the point or underscore after the run
        }
        if (digits > kKeptDigits && any_nonzero_digit(c, d.end)) *w++ = '1';
        *w++ = 'e';
        w = std::to_chars(w, w + kExponentChars - 2, d.magnitude()).ptr;
        *w = '\0';
        *out = read_long_decimal(copy, w, d.magnitude());
    }
    return *out < 0 ? Reading::error : Reading::number;
}

// The value of a decimal [p, q) (sign and whitespace gone) that read_number's short path did not
// settle: its significant digits, magnitude and digit limits, then the value by the exact paths,
// by its magnitude alone or by read_long_decimal.
QUENFOLD_NOINLINE Reading read_decimal(const char* p, const char* q, bool negative, double* out) {
    DecimalParts d(p);
    if (!scan_decimal(p, q, d) || !d.within_digit_limits()) return Reading::not_a_number;
    double x;
    if (d.digits_count() == 0 || d.magnitude() <= kZeroMagnitude) {
        x = 0.0;
    } else if (d.magnitude() >= kInfinityMagnitude) {
        x = std::numeric_limits<double>::infinity();
    } else if (!read_exact(d, &x)) {
        const Reading verdict = read_long(p, q, d, &x);
        if (verdict != Reading::number) return verdict;
    }
    // Rounding to nearest is symmetric, so the sign is applied after it.
    *out = negative ? -x : x;
    return Reading::number;
}

// The reader's wide step, where the extended one declined (a midpoint, or no such platform);
// undecided when it declines too.  A tail call of the callers below, so that they save no
// registers for it.
QUENFOLD_NOINLINE Reading read_wide_past_extended(uint64_t mantissa, int64_t power, bool negative,
                                                  double* out) {
    double x;
    if (!read_wide_by_reader(mantissa, power, &x)) return Reading::undecided;
    *out = negative ? -x : x;
    return Reading::number;
}

// The value of a short decimal past the exact fast path, kept out of line with its store so
// that the short path calls nothing that returns to it; undecided when the wide step declines.
QUENFOLD_NOINLINE Reading read_wide(uint64_t mantissa, int64_t power, bool negative, double* out) {
    if (!read_extended(mantissa, power, negative, out)) {
        return read_wide_past_extended(mantissa, power, negative, out);
    }
    return Reading::number;
}

}  // namespace

// A short text is scanned once, for its grammar and its value together; only a value that
// neither exact path takes is read again, by read_decimal.
QUENFOLD_NOINLINE Reading read_number(const char* p, const char* q, bool negative, double* out) {
    if (!is_digit(*p) && *p != '.') return read_word(p, q, negative, out);
    if (q - p <= kShortChars) {
        ShortValue v(q);
        if (!scan_decimal(p, q, v)) return Reading::not_a_number;
        if (v.exact(q)) {
            const int64_t power = v.power();
            double x;
            if (read_exact_power(v.mantissa, power, &x)) {
                *out = negative ? -x : x;
                return Reading::number;
            }
            const Reading wide = read_wide(v.mantissa, power, negative, out);
            if (wide != Reading::undecided) return wide;
        }
    }
    return read_decimal(p, q, negative, out);
}

namespace {

// Whether [p, q) reads as a number, in general: the strip of any whitespace, then its grammar
// and the digit limits decide.  The byte at q is a NUL.
QUENFOLD_NOINLINE Reading test_stripped(const char* p, const char* q) {
    bool negative;
    if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
    if (!is_digit(*p) && *p != '.') {
        double ignored;
        return read_word(p, q, negative, &ignored);
    }
    if (q - p <= kShortChars) {
        Grammar<false> grammar;
        return scan_decimal(p, q, grammar) ? Reading::number : Reading::not_a_number;
    }
    // Only a text longer than a digit limit can exceed it.
    if (q - p <= kMaxDecimalDigits) {
        Grammar<> grammar;
        return scan_decimal(p, q, grammar) ? Reading::number : Reading::not_a_number;
    }
    DecimalParts d(p);
    return scan_decimal(p, q, d) && d.within_digit_limits() ? Reading::number
                                                            : Reading::not_a_number;
}

// float() of [p, q), stripped and without its sign, which `negative` tells, when it is a
// decimal of a common form (read a word at a time, within [p, q)).  Every other path is a tail
// call, so that this one saves no registers.  undecided: another form, for the caller's path.
QUENFOLD_ALWAYS_INLINE inline Reading read_common(const char* p, const char* q, bool negative,
                                                  double* out) {
    CommonDecimal d;
    if (read_common_decimal(p, q, &d)) {
        double x;
        if (read_exact_power(d.mantissa, d.power, &x)) {
            *out = negative ? -x : x;
            return Reading::number;
        }
        return read_wide(d.mantissa, d.power, negative, out);
    }
    return Reading::undecided;
}

// The same for a bounded run, the common forms alone: undecided for any other.
QUENFOLD_NOINLINE Reading read_common_run(const char* p, const char* q, double* out) {
    bool negative;
    if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
    return read_common(p, q, negative, out);
}

}  // namespace

Reading read_stripped(const char* p, const char* q, bool negative, double* out) {
    const Reading reading = read_common(p, q, negative, out);
    if (reading != Reading::undecided) return reading;
    return read_number(p, q, negative, out);
}

Reading read_spaced(const char* p, const char* q, double* out) {
    bool negative;
    if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
    // A short decimal inside the whitespace, as the unpadded ones, by one word.
    if (read_shortest_decimal(p, q, negative, out)) return Reading::number;
    return read_stripped(p, q, negative, out);
}

Reading test_double_past_plain(const char* p, const char* q) {
    const char* s = p;
    const char* t = q;
    bool negative;
    if (strip_sign_short(s, t, &negative)) {
        if (is_plain_decimal(s, t)) return Reading::number;
        // A short decimal of another shape (a repr's 17 digits, an exponent) by the grammar's
        // walk without blocks, here rather than after a second strip.
        if (t - s <= kShortChars && (is_digit(*s) || *s == '.')) {
            Grammar<false> grammar;
            return scan_decimal(s, t, grammar) ? Reading::number : Reading::not_a_number;
        }
    }
    return test_stripped(p, q);
}

namespace {

// float() of the run [text, text + length) past its commonest forms: a common form with
// whitespace around it, stripped; any other text on a copy.
QUENFOLD_NOINLINE Reading read_double_past_common(const char* text, const char* q, double* out) {
    if (spaced(text, q)) {
        const Reading reading = read_common_run(text, q, out);
        if (reading != Reading::undecided) return reading;
    }
    return read_terminated_copy(
        text, q, [out](const char* a, const char* b) { return read_double_terminated(a, b, out); });
}

// The same past the extended step: the reader's, or else in general.
QUENFOLD_NOINLINE Reading read_wide_past_extended_or_any(const char* text, const char* q,
                                                         uint64_t mantissa, int64_t power,
                                                         bool negative, double* out) {
    const Reading reading = read_wide_past_extended(mantissa, power, negative, out);
    if (reading != Reading::undecided) return reading;
    return read_double_past_common(text, q, out);
}

// The value of a common form past the exact fast path, by the wide step or else in general.
QUENFOLD_NOINLINE Reading read_wide_or_any(const char* text, const char* q, uint64_t mantissa,
                                           int64_t power, bool negative, double* out) {
    if (!read_extended(mantissa, power, negative, out)) {
        return read_wide_past_extended_or_any(text, q, mantissa, power, negative, out);
    }
    return Reading::number;
}

// The same for a plain decimal, mantissa / 10**fraction: its fraction needs no test of range.
static_assert(common_detail::kPlainChars - 1 <= extended_detail::kExtendedPower);
QUENFOLD_NOINLINE Reading read_wide_fraction_or_any(const char* text, const char* q,
                                                    uint64_t mantissa, unsigned fraction,
                                                    bool negative, double* out) {
    if (!read_extended_fraction(mantissa, fraction, negative, out)) {
        return read_wide_past_extended_or_any(text, q, mantissa, -static_cast<int64_t>(fraction),
                                              negative, out);
    }
    return Reading::number;
}

// The other common forms, with at most a sign, or with a single whitespace at either end (a
// padded column's), stripped by a step over it; then the rest.
QUENFOLD_NOINLINE Reading read_double_common(const char* text, const char* q, double* out) {
    const char* p = text;
    bool negative;
    if (sign_only(p, q, &negative)) {
        const Reading reading = read_common(p, q, negative, out);
        if (reading != Reading::undecided) return reading;
    }
    if (spaced(text, q)) {
        p = text;
        const char* t = q;
        if (strip_sign_short(p, t, &negative)) {
            const Reading reading = read_common(p, t, negative, out);
            if (reading != Reading::undecided) return reading;
        }
    }
    if (float_refuses_by_start(text, q)) return Reading::not_a_number;
    return read_double_past_common(text, q, out);
}

// float() of the run [text, q) whose sign read_double has read (`negative`, [p, q) after it)
// and whose exponent's mark it found at `mark` (a repr's, the fourth byte from the end): a
// common form with an exponent (a double's repr from 1e16 up and below 1e-4) is read here
// without its sign and mark found again; any other text, its mark elsewhere too, in general.
QUENFOLD_NOINLINE Reading read_exponent_form(const char* text, const char* p, const char* mark,
                                             const char* q, bool negative, double* out) {
    CommonDecimal d;
    // A repr's own form first: one digit, a point and 9 to 16 digits, then a sign and two.
    int64_t exponent;
    if (repr_exponent(mark, q, &exponent) && read_repr_mantissa(p, mark, &d.mantissa)) {
        d.power = exponent - (mark - p - 2);
    } else if (!read_common_decimal_at(p, mark, q, &d)) {
        return read_double_common(text, q, out);
    }
    double x;
    if (read_exact_power(d.mantissa, d.power, &x)) {
        *out = negative ? -x : x;
        return Reading::number;
    }
    return read_wide_or_any(text, q, d.mantissa, d.power, negative, out);
}

// Whether the run [text, q) reads as a number, past the plain decimals: another common form
// with at most a sign ([p, q) without it, empty when sign_only found none), or with whitespace
// around it; any other text on a copy.
QUENFOLD_NOINLINE Reading test_double_past_plain_run(const char* text, const char* p,
                                                     const char* q) {
    bool negative;
    CommonDecimal ignored;
    if (p < q && read_common_decimal<false>(p, q, &ignored)) return Reading::number;
    if (float_refuses_by_start(text, q)) return Reading::not_a_number;
    p = text;
    if (spaced(p, q)) {
        if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
        if (is_plain_decimal(p, q) || read_common_decimal<false>(p, q, &ignored)) {
            return Reading::number;
        }
    }
    return read_terminated_copy(text, q, test_double_terminated);
}

}  // namespace

Reading read_double(const char* text, size_t length, double* out) {
    const char* p = text;
    const char* const q = text + length;
    bool negative;
    // The commonest runs, up to 24 bytes of digits with at most one point after at most a
    // sign (short decimals, integers, a double's repr), a word at a time and then by one exact
    // division or the wide step.  Every other path is a call out of line, so that this one stays
    // small where a column's loop inlines it; a run with an exponent goes there at once.
    if (sign_only(p, q, &negative)) {
        const auto n = static_cast<size_t>(q - p);
        // Past 16 bytes, a repr may have an exponent, of a sign and two digits: its mark is
        // the fourth byte from the end.  A text with another exponent fails the words' test
        // below and is read in general.
        if (n > 16 && (q[-4] | 0x20) == 'e') {
            return read_exponent_form(text, p, q - 4, q, negative, out);
        }
        uint64_t mantissa;
        unsigned fraction;
        if (read_plain_mantissa(p, n, &mantissa, &fraction)) {
            if (mantissa > kExactMantissa || fraction > kExactPower) {
                return read_wide_fraction_or_any(text, q, mantissa, fraction, negative, out);
            }
            const double x = static_cast<double>(mantissa) / kPowersOfTen[fraction];
            *out = negative ? -x : x;
            return Reading::number;
        }
    }
    return read_double_common(text, q, out);
}

Reading test_double(const char* text, size_t length) {
    const char* p = text;
    const char* const q = text + length;
    bool negative;
    // As read_double: the commonest runs first, here, and every other in a call out of line.
    // sign_only leaves p at q when it finds no text after the sign.
    if (sign_only(p, q, &negative) && is_plain_decimal(p, q)) return Reading::number;
    return test_double_past_plain_run(text, p, q);
}

}  // namespace quenfold::numbers
