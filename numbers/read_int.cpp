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

// Whether two words of 8 bytes, `first` and `last`, the first eight bytes and the last eight of
// 8 + lead bytes (lead 0 to 2), are all digits, and then their value (below 10**10) in *value.
// Each byte's '0' bits are flipped, which makes a digit's byte its value and every other byte
// a lane above 9 (no lane borrows from another); the value is the last word's and the one or
// two digits before it, picked from the first word by a multiplier for each length (the
// pair's value is then the second byte of the product).
QUENFOLD_ALWAYS_INLINE inline bool digit_words_value(uint64_t first, uint64_t last, size_t lead,
                                                     uint64_t* value) {
    using namespace decimal_detail;
    static constexpr uint64_t kLead[3] = {0, 0x100, 10 * 0x100 + 1};
    first ^= kOnes * '0';
    last ^= kOnes * '0';
    if ((((first + kOnes * 0x76) | first | (last + kOnes * 0x76) | last) & kHigh) != 0) {
        return false;
    }
    const uint64_t lead_value = (((first & 0xffff) * kLead[lead]) >> 8) & 0xff;
    // The last word's fours (digit_lanes_value's first two steps), then the four fours by
    // 32-bit steps, which take no 64-bit constant for the loop to keep.
    uint64_t v = (last * (10 * 0x100 + 1)) >> 8;
    v = ((v & 0x00ff00ff00ff00ff) * (100 * 0x10000 + 1)) >> 16;
    *value = ((v & 0xffff) + lead_value * 10'000) * 10'000 + ((v >> 32) & 0xffff);
    return true;
}

// Whether [p, p + n), 1 to 7 bytes, is all digits, and then their value in *value (below
// 10**7, so within 32 bits with either sign).
QUENFOLD_ALWAYS_INLINE inline bool one_to_seven_digits(const char* p, size_t n, uint64_t* value) {
    using namespace decimal_detail;
    using namespace common_detail;
    const uint64_t word = load_upto8(p, n);
    if (((kHigh >> (8 * (8 - n))) ^ digit_bytes(word)) != 0) return false;
    *value = digit_lanes_value((word & (kOnes * 0x0f)) << (8 * (8 - n)));
    return true;
}

// The magnitude v (below 10**10) with its sign (`negative`, 0 or 1) into *value, when it fits
// in 32 bits: the sign is applied without a branch, and a value that then differs from its
// own 32-bit form is another int's.
QUENFOLD_ALWAYS_INLINE inline bool signed_int32(uint64_t v, uint64_t negative, int32_t* value) {
    const uint64_t minus = 0 - negative;
    const auto signed_value = static_cast<int64_t>((v ^ minus) - minus);
    if (signed_value != static_cast<int32_t>(signed_value)) return false;
    *value = static_cast<int32_t>(signed_value);
    return true;
}

// 1 to 10 digits [p, p + n), into *value with the sign `negative` (0 or 1) gives them, when
// they fit in 32 bits.  False for any other text.  kLongFirst: the caller's texts are mostly
// of 8 to 10 digits (a column of 32-bit ints), which are then told first; otherwise (a single
// call, as of '12345') the lengths are told in order.  The answer is the same.
template <bool kLongFirst>
QUENFOLD_ALWAYS_INLINE inline bool read_digits(const char* p, size_t n, uint64_t negative,
                                               int32_t* value) {
    using namespace decimal_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;  // the words are read by their little-endian order
    } else {
        uint64_t v;
        if constexpr (kLongFirst) {
            if (n - 8 <= 2) [[likely]] {
                if (!digit_words_value(load8(p), load8(p + n - 8), n - 8, &v)) return false;
            } else if (n - 1 >= 7 || !one_to_seven_digits(p, n, &v)) {
                return false;
            }
        } else {
            if (n - 1 >= 10) return false;  // none, or more digits than 2**31 has
            if (n >= 8) {
                return digit_words_value(load8(p), load8(p + n - 8), n - 8, &v) &&
                       signed_int32(v, negative, value);
            }
            // Up to seven digits: below 2**31 whatever they are.
            if (!one_to_seven_digits(p, n, &v)) return false;
            *value = static_cast<int32_t>(negative ? 0 - v : v);
            return true;
        }
        return signed_int32(v, negative, value);
    }
}

// 1 to 10 digits after an optional '-' in [p, p + n): read_digits after the sign.  The byte at
// p is read even when n is 0 (the length test then refuses the text).
QUENFOLD_ALWAYS_INLINE inline bool read_minus_digits(const char* p, size_t n, int32_t* value) {
    const uint64_t negative = *p == '-';
    return read_digits<true>(p + negative, n - negative, negative, value);
}

// The commonest texts, told first: 1 to 10 digits after an optional sign, with no test of
// whitespace ('+', rarer, is tried once a '-' or no sign has failed).  False for any other text.
QUENFOLD_ALWAYS_INLINE inline bool read_common(const char* p, size_t n, int32_t* value) {
    if (n == 0) return false;
    if (read_minus_digits(p, n, value)) [[likely]]
        return true;
    return *p == '+' && read_digits<true>(p + 1, n - 1, 0, value);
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

// The text [p, q) that read_digits did not settle; the byte at q is a NUL.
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
        read_digits<false>(s, static_cast<size_t>(t - s), negative, out)) {
        return Reading::number;
    }
    return read_long(p, q, out);
}

namespace {

// Every text read_common leaves: whitespace, underscores, more digits, no number.
QUENFOLD_NOINLINE Reading read_int32_past_common(const char* text, size_t length, int32_t* out) {
    const char* p = text;
    const char* q = text + length;
    bool negative;
    if (spaced(p, q)) {
        if (!strip_sign(p, q, &negative)) return Reading::not_a_number;
        if (read_digits<false>(p, static_cast<size_t>(q - p), negative, out)) {
            return Reading::number;
        }
    }
    if (int_refuses_by_start(text, text + length)) return Reading::not_a_number;
    return read_terminated_copy(text, text + length, [out](const char* a, const char* b) {
        return read_int32_terminated(a, b, out);
    });
}

}  // namespace

bool read_int32_plain(const char* text, size_t length, int32_t* out) {
    return read_minus_digits(text, length, out);
}

Reading read_int32(const char* text, size_t length, int32_t* out) {
    if (read_common(text, length, out)) return Reading::number;
    return read_int32_past_common(text, length, out);
}

}  // namespace quenfold::numbers
