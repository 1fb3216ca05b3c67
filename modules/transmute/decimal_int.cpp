#include "decimal_int.hpp"

#include "decimal_text.hpp"

namespace quenfold::transmute {

namespace {

// int() refuses texts with more digits than sys.get_int_max_str_digits() allows, a limit that
// is never below 640 digits.  A number with more characters than this, leading zeros and
// underscores included, is left to int() so that the limit stays int()'s to apply.
constexpr Py_ssize_t kMaxChars = 64;

}  // namespace

bool read_decimal_int32(PyObject* text, int32_t* out) {
    if (!PyUnicode_IS_ASCII(text)) return false;
    const char* p = static_cast<const char*>(PyUnicode_DATA(text));
    return read_decimal_int32(p, p + PyUnicode_GET_LENGTH(text), out);
}

bool read_decimal_int32(const char* p, const char* q, int32_t* out) {
    // int() strips exactly Py_ISSPACE's set from an ASCII text, as float() does.
    if (p < q && frame::is_space(*p)) p = frame::skip_spaces(p, q);
    if (p < q && frame::is_space(q[-1])) q = frame::drop_trailing_spaces(p, q);
    const bool negative = p < q && *p == '-';
    if (p < q && (*p == '+' || *p == '-')) ++p;
    if (p == q || q - p > kMaxChars || !frame::is_digit(*p)) return false;
    // Up to 9 digits the value is below 2**31 whatever they are: no limit to check.
    constexpr Py_ssize_t kUncheckedDigits = 9;
    if (q - p <= kUncheckedDigits) {
        int32_t value = 0;
        const char* c = p;
        for (; c < q && frame::is_digit(*c); ++c) value = value * 10 + (*c - '0');
        if (c == q) {
            *out = negative ? -value : value;
            return true;
        }
    }
    // The magnitude is checked against the limit of its sign after every digit, so it never
    // exceeds 2**31 and int64_t holds it exactly.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t magnitude = 0;
    for (; p < q; ++p) {
        if (*p == '_') {
            // The character before is a digit: the first is one, and the check below keeps a
            // second underscore from following.
            if (p + 1 == q || !frame::is_digit(p[1])) return false;
            continue;
        }
        if (!frame::is_digit(*p)) return false;
        magnitude = magnitude * 10 + (*p - '0');
        if (magnitude > limit) return false;
    }
    *out = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace quenfold::transmute
