// int(text) in base 10 of an ASCII text whose value fits in 32 bits, with float()'s strip and
// underscore rule (grammar.hpp): optional whitespace around, an optional sign, digits with
// single underscores between two of them.  A text longer than kMaxChars, or a value beyond 32
// bits, is undecided: int() applies its own digit limit and gives the big int.
#include <bit>
#include <cstdint>

#include "ascii.hpp"
#include "common_forms.hpp"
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

// The largest magnitudes of a 32-bit int, positive and negative.
constexpr uint64_t kMaxPositive = INT32_MAX;
constexpr uint64_t kMaxNegative = uint64_t{1} << 31;

// [p, q) (whitespace and sign gone) when it is 1 to 10 digits whose value is at most `limit`,
// into *value, negated when `negative`: up to eight digits told from one word, more as eight in
// a word and the last one or two byte by byte.  False for any other text, which read_long
// decides.
QUENFOLD_ALWAYS_INLINE inline bool read_short(const char* p, const char* q, uint64_t limit,
                                              int32_t* value, bool negative) {
    using namespace decimal_detail;
    using namespace common_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;  // the words are read by their little-endian order
    } else {
        const auto n = static_cast<size_t>(q - p);
        if (n - 1 >= 10) return false;  // none, or more digits than 2**31 has
        uint64_t v;
        if (n >= 8) {
            const uint64_t word = load8(p);
            if (!eight_digits(word)) return false;
            v = eight_digits_value(word);
            for (p += 8; p < q; ++p) {
                if (!is_digit(*p)) return false;
                v = v * 10 + digit_value(*p);
            }
            if (v > limit) return false;
        } else {
            // Up to seven digits: below 2**31 whatever they are.
            const uint64_t word = load_upto8(p, n);
            if (((kHigh >> (8 * (8 - n))) ^ digit_bytes(word)) != 0) return false;
            v = digit_lanes_value((word & (kOnes * 0x0f)) << (8 * (8 - n)));
        }
        *value = static_cast<int32_t>(negative ? 0 - v : v);
        return true;
    }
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
    if (strip_sign_short(s, t, &negative) &&
        read_short(s, t, negative ? kMaxNegative : kMaxPositive, out, negative)) {
        return Reading::number;
    }
    return read_long(p, q, out);
}

Reading read_int32(const char* text, size_t length, int32_t* out) {
    const char* p = text;
    const char* q = text + length;
    bool negative;
    // Digits with at most a sign first, before any test of whitespace.
    if (sign_only(p, q, &negative) &&
        read_short(p, q, negative ? kMaxNegative : kMaxPositive, out, negative)) {
        return Reading::number;
    }
    p = text;
    if (spaced(p, q)) {
        if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
        if (read_short(p, q, negative ? kMaxNegative : kMaxPositive, out, negative)) {
            return Reading::number;
        }
    }
    return read_terminated_copy(text, text + length, [out](const char* a, const char* b) {
        return read_int32_terminated(a, b, out);
    });
}

}  // namespace quenfold::numbers
