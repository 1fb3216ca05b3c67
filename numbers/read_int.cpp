// int(text) in base 10 of an ASCII text whose value fits in 32 bits, with float()'s strip and
// underscore rule (grammar.hpp): optional whitespace around, an optional sign, digits with
// single underscores between two of them.  A text longer than kMaxChars, or a value beyond 32
// bits, is undecided: int() applies its own digit limit and gives the big int.
#include <cstdint>

#include "ascii.hpp"
#include "compiler.hpp"
#include "grammar.hpp"
#include "read.hpp"
#include "scratch.hpp"

namespace quenfold::numbers {

namespace {

// int() refuses texts with more digits than sys.get_int_max_str_digits() allows, a limit that
// is never below 640 digits: a text of up to this many bytes, leading zeros and underscores
// included, is within it.
constexpr Py_ssize_t kMaxChars = 64;

// Up to 9 digits the value is below 2**31 whatever they are: no limit to check.
constexpr Py_ssize_t kUncheckedDigits = 9;

// [p, q) (whitespace and sign gone) when it is at most kUncheckedDigits digits, into *value.
QUENFOLD_ALWAYS_INLINE inline bool read_short(const char* p, const char* q, int32_t* value) {
    if (q - p > kUncheckedDigits) return false;
    int32_t v = 0;
    for (; p < q && is_digit(*p); ++p) v = v * 10 + static_cast<int32_t>(digit_value(*p));
    *value = v;
    return p == q;
}

// The magnitude of a run of digits and underscores, kept from growing past `limit`: once above
// it, it stays above it and below 2**35.
struct Magnitude {
    int64_t limit;
    int64_t value = 0;

    const char* digits(const char* p) {
        for (; is_digit(*p); ++p) {
            if (value <= limit) value = value * 10 + digit_value(*p);
        }
        return p;
    }
    void underscore() {}
};

// The text [p, q) that read_short did not settle; the byte at q is a NUL.
QUENFOLD_NOINLINE Reading read_long(const char* p, const char* q, int32_t* out) {
    bool negative;
    if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
    if (q - p > kMaxChars) return Reading::undecided;
    Magnitude magnitude{negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX}};
    const char* const end =
        scan_run(p, magnitude, [&magnitude](auto, const char* c) { return magnitude.digits(c); });
    // No digit at all, a point, a letter, or an underscore not between two digits.
    if (end == p || end != q) return Reading::not_a_number;
    if (magnitude.value > magnitude.limit) return Reading::undecided;
    *out = static_cast<int32_t>(negative ? -magnitude.value : magnitude.value);
    return Reading::number;
}

}  // namespace

Reading read_int32_terminated(const char* p, const char* q, int32_t* out) {
    const char* s = p;
    const char* t = q;
    bool negative;
    int32_t value;
    if (strip_sign_short(s, t, &negative) && read_short(s, t, &value)) {
        *out = negative ? -value : value;
        return Reading::number;
    }
    return read_long(p, q, out);
}

Reading read_int32(const char* text, size_t length, int32_t* out) {
    const char* p = text;
    const char* q = text + length;
    bool negative;
    int32_t value;
    if (strip_sign_short(p, q, &negative) && read_short(p, q, &value)) {
        *out = negative ? -value : value;
        return Reading::number;
    }
    return read_terminated_copy(text, text + length, [out](const char* a, const char* b) {
        return read_int32_terminated(a, b, out);
    });
}

}  // namespace quenfold::numbers
