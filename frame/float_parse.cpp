// float(text) for str, decided in place for every ASCII text, and for the others once they are
// mapped to ASCII as float() maps them; PyFloat_FromString is called only for float()'s own
// ValueError message (and when a copy cannot be allocated).
//
// Whether a text is a number is a question of its grammar alone (decimal_text.hpp): float()
// accepts every well-formed decimal whatever its magnitude, up to the interpreter's digit limit.
// Its value: decimals of up to 19 digits and a power of ten up to 22 by one exact operation or,
// past 2**53, by mantissa_times_power (float_parse_mantissa.hpp), a short text in the same scan
// as its grammar; values plainly beyond the range of double by their magnitude; and everything
// else by read_long_decimal (long_decimal.hpp), once.
#include "float_parse.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "compiler.hpp"
#include "decimal_text.hpp"
#include "float_parse_mantissa.hpp"
#include "long_decimal.hpp"
#include "ref.hpp"

namespace quenfold::frame {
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

// Longest copy (NUL excluded) kept on the stack; longer texts are rare enough to allocate.
constexpr Py_ssize_t kStackChars = 63;

// float()'s default quiet NaN; the text's sign lands in the sign bit.
constexpr uint64_t kNanBits = 0x7ff8000000000000;
constexpr uint64_t kSignBit = 0x8000000000000000;

// The verdict on a text; `unsure` hands it to PyFloat_FromString.
enum class Verdict { number, not_a_number, error, unsure };

// A scratch copy of (part of) the text: on the stack when short, else on the heap.
class Scratch {
  public:
    // data() is null when the heap allocation failed.
    explicit Scratch(Py_ssize_t chars)
        : data_(chars <= kStackChars ? stack_ : static_cast<char*>(PyMem_Malloc(chars + 1))) {}
    ~Scratch() {
        if (data_ != stack_) PyMem_Free(data_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    char* data() const { return data_; }

  private:
    char stack_[kStackChars + 1];
    char* data_;
};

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
Verdict read_word(const char* p, const char* q, bool negative, double* out) {
    const Py_ssize_t n = q - p;
    if (spells(p, n, "inf") || spells(p, n, "infinity")) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        *out = negative ? -inf : inf;
        return Verdict::number;
    }
    if (spells(p, n, "nan")) {
        *out = std::bit_cast<double>(negative ? kNanBits | kSignBit : kNanBits);
        return Verdict::number;
    }
    return Verdict::not_a_number;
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
    if (read_exact_power(mantissa, power, out)) return true;
    if (!fits_mantissa_times_power(mantissa, power)) return false;
    *out = mantissa_times_power(mantissa, power);
    return true;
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
Verdict read_long(const char* p, const char* q, const DecimalParts& d, double* out) {
    const int64_t digits = d.digits_count();
    if (d.underscores == 0 && digits <= kKeptDigits && q - p <= digits + kSpanSlack &&
        d.exponent() > -kSpanExponent && d.exponent() < kSpanExponent) {
        *out = read_long_decimal(p, q, d.magnitude());
    } else {
        constexpr Py_ssize_t kExponentChars = 8;  // "e-323" and the like
        const int64_t kept = digits < kKeptDigits ? digits : kKeptDigits;
        Scratch scratch(kept + 2 + kExponentChars);
        char* const copy = scratch.data();
        if (!copy) return Verdict::unsure;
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
    return *out < 0 ? Verdict::error : Verdict::number;
}

// The ASCII text [p, q) without its surrounding whitespace and with its sign gone; *negative
// tells the sign.  False for a text that is blank or a lone sign.
QUENFOLD_ALWAYS_INLINE inline bool strip(const char*& p, const char*& q, bool* negative) {
    if (p < q && is_space(*p)) p = skip_spaces(p, q);
    if (p < q && is_space(q[-1])) q = drop_trailing_spaces(p, q);
    *negative = p < q && *p == '-';
    if (p < q && (*p == '+' || *p == '-')) ++p;
    return p < q;
}

// The value of a decimal [p, q) (sign and whitespace gone) that read_number's short path did not
// settle: its significant digits, magnitude and digit limits, then the value by the exact paths,
// by its magnitude alone or by read_long_decimal.
QUENFOLD_NOINLINE Verdict read_decimal(const char* p, const char* q, bool negative, double* out) {
    DecimalParts d(p);
    if (!scan_decimal(p, q, d) || !d.within_digit_limits()) return Verdict::not_a_number;
    double x;
    if (d.digits_count() == 0 || d.magnitude() <= kZeroMagnitude) {
        x = 0.0;
    } else if (d.magnitude() >= kInfinityMagnitude) {
        x = std::numeric_limits<double>::infinity();
    } else if (!read_exact(d, &x)) {
        const Verdict verdict = read_long(p, q, d, &x);
        if (verdict != Verdict::number) return verdict;
    }
    // Rounding to nearest is symmetric, so the sign is applied after it.
    *out = negative ? -x : x;
    return Verdict::number;
}

// The value of a short decimal past the exact fast path, kept out of line with its store so
// that the short path calls nothing that returns to it.
QUENFOLD_NOINLINE Verdict read_wide_mantissa(uint64_t mantissa, int64_t power, bool negative,
                                             double* out) {
    const double x = mantissa_times_power(mantissa, power);
    *out = negative ? -x : x;
    return Verdict::number;
}

// float() of [p, q), stripped and without its sign, which `negative` tells.  A short text is
// scanned once, for its grammar and its value together; only a value that neither exact path
// takes is read again, by read_decimal.
QUENFOLD_ALWAYS_INLINE inline Verdict read_number(const char* p, const char* q, bool negative,
                                                  double* out) {
    if (!is_digit(*p) && *p != '.') return read_word(p, q, negative, out);
    if (q - p <= kShortChars) {
        ShortValue v(q);
        if (!scan_decimal(p, q, v)) return Verdict::not_a_number;
        if (v.exact(q)) {
            const int64_t power = v.power();
            double x;
            if (read_exact_power(v.mantissa, power, &x)) {
                *out = negative ? -x : x;
                return Verdict::number;
            }
            if (fits_mantissa_times_power(v.mantissa, power)) {
                return read_wide_mantissa(v.mantissa, power, negative, out);
            }
        }
    }
    return read_decimal(p, q, negative, out);
}

// float() of the ASCII text [p, q), in general; the byte at q is a NUL.
QUENFOLD_NOINLINE Verdict read_ascii_general(const char* p, const char* q, double* out) {
    bool negative;
    if (!strip(p, q, &negative)) return Verdict::not_a_number;
    return read_number(p, q, negative, out);
}

// The same for the usual text, short and without surrounding whitespace, in a function that
// returns what it calls.
Verdict read_ascii(const char* p, const char* q, double* out) {
    if (p == q || q - p > kShortChars || is_space(*p) || is_space(q[-1])) {
        return read_ascii_general(p, q, out);
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    return read_number(p, q, negative, out);
}

// Whether the ASCII text [p, q) reads as a number: its grammar and the digit limits decide.
QUENFOLD_NOINLINE Verdict test_ascii_general(const char* p, const char* q) {
    bool negative;
    if (!strip(p, q, &negative)) return Verdict::not_a_number;
    if (!is_digit(*p) && *p != '.') {
        double ignored;
        return read_word(p, q, negative, &ignored);
    }
    // Only a text longer than a digit limit can exceed it.
    if (q - p <= kMaxDecimalDigits) {
        Grammar<> grammar;
        return scan_decimal(p, q, grammar) ? Verdict::number : Verdict::not_a_number;
    }
    DecimalParts d(p);
    return scan_decimal(p, q, d) && d.within_digit_limits() ? Verdict::number
                                                            : Verdict::not_a_number;
}

// The same for the usual text, short and without surrounding whitespace, in a function that
// calls no other.
Verdict test_ascii(const char* p, const char* q) {
    if (is_plain_decimal(p, q)) return Verdict::number;
    if (p == q || q - p > kShortChars || is_space(*p) || is_space(q[-1])) {
        return test_ascii_general(p, q);
    }
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p) && *p != '.') {
        double ignored;
        return read_word(p, q, negative, &ignored);
    }
    Grammar<false> grammar;
    return scan_decimal(p, q, grammar) ? Verdict::number : Verdict::not_a_number;
}

// float() first rewrites a non-ASCII text: code points below 127 stay, other whitespace becomes
// ' ', a decimal digit becomes its ASCII digit, and anything else makes the text invalid.  The
// rewritten text then follows the ASCII rules, underscores between mapped digits included.
// out: null for the test alone.
QUENFOLD_NOINLINE Verdict read_non_ascii(PyObject* text, double* out) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    const int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    Scratch scratch(n);
    char* mapped = scratch.data();
    if (!mapped) return Verdict::unsure;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        if (ch < 127) {
            mapped[i] = static_cast<char>(ch);
        } else if (Py_UNICODE_ISSPACE(ch)) {
            mapped[i] = ' ';
        } else {
            const int digit = Py_UNICODE_TODECIMAL(ch);
            if (digit < 0) return Verdict::not_a_number;
            mapped[i] = static_cast<char>('0' + digit);
        }
    }
    mapped[n] = '\0';
    return out ? read_ascii(mapped, mapped + n, out) : test_ascii(mapped, mapped + n);
}

QUENFOLD_COLD void raise_not_a_string(PyObject* text) {
    PyErr_Format(PyExc_TypeError, "float() argument must be a string or a number, not '%.200s'",
                 Py_TYPE(text)->tp_name);
}

const char* ascii_begin(PyObject* text) {
    return static_cast<const char*>(PyUnicode_DATA(text));
}

}  // namespace

double parse_float(PyObject* text) {
    if (!PyUnicode_Check(text)) {
        raise_not_a_string(text);
        return -1.0;
    }
    double value;
    Verdict verdict;
    if (PyUnicode_IS_ASCII(text)) {
        const char* p = ascii_begin(text);
        verdict = read_ascii(p, p + PyUnicode_GET_LENGTH(text), &value);
    } else {
        verdict = read_non_ascii(text, &value);
    }
    if (verdict == Verdict::number) return value;
    if (verdict == Verdict::error) return -1.0;
    // float() raises its own ValueError, message and all, or settles what was left unsure.
    Ref number = Ref::steal(PyFloat_FromString(text));
    return number ? PyFloat_AS_DOUBLE(number.get()) : -1.0;
}

Read read_ascii_float(const char* p, const char* q, double* out) {
    switch (read_ascii(p, q, out)) {
        case Verdict::number:
            return Read::value;
        case Verdict::not_a_number:
            return Read::refused;
        case Verdict::error:
            // The pending error is the interpreter's to raise again, through the str.
            PyErr_Clear();
            return Read::other;
        case Verdict::unsure:
            break;
    }
    return Read::other;
}

Read test_ascii_float(const char* p, const char* q, bool* out) {
    switch (test_ascii(p, q)) {
        case Verdict::number:
            *out = true;
            return Read::value;
        case Verdict::not_a_number:
            *out = false;
            return Read::value;
        case Verdict::error:
            PyErr_Clear();
            return Read::other;
        case Verdict::unsure:
            break;
    }
    return Read::other;
}

int is_float_text(PyObject* text) {
    if (!PyUnicode_Check(text)) {
        raise_not_a_string(text);
        return -1;
    }
    Verdict verdict;
    if (PyUnicode_IS_ASCII(text)) {
        const char* p = ascii_begin(text);
        verdict = test_ascii(p, p + PyUnicode_GET_LENGTH(text));
    } else {
        verdict = read_non_ascii(text, nullptr);
    }
    switch (verdict) {
        case Verdict::number:
            return 1;
        case Verdict::not_a_number:
            return 0;
        case Verdict::error:
            return -1;
        case Verdict::unsure:
            break;
    }
    // Only a copy that could not be allocated leaves a text unsure: float() decides.
    Ref number = Ref::steal(PyFloat_FromString(text));
    if (number) return 1;
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) return -1;
    PyErr_Clear();
    return 0;
}

}  // namespace quenfold::frame
