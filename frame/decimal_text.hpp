// The grammar of the decimals float() reads, checked over ASCII bytes in one pass with no copy:
// digits with single underscores between two digits, an optional point, an optional exponent.
// Long runs of digits, zeros and whitespace are read eight bytes at a time.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>

#include "compiler.hpp"

namespace quenfold::frame {

// float() refuses a decimal with more significant digits, or more digits after the point, than
// this: the interpreter's parser keeps those counts in an int and stops at 10**9.
inline constexpr int64_t kMaxDecimalDigits = 1'000'000'000;

// What scan_decimal found in a decimal [begin, end) (sign and whitespace already gone).
struct DecimalText {
    const char* significant;   // the first nonzero digit of the mantissa (only when digits > 0)
    const char* mantissa_end;  // where the digits (and point) end: the 'e', or the end
    int64_t digits;            // digits from the first nonzero one to mantissa_end
    int64_t fraction;          // digits after the point
    int64_t exponent;          // the exponent written ('e...'), capped at +-kExponentCap
    int64_t magnitude;         // M with 10**(M-1) <= value < 10**M (when digits > 0)
    Py_ssize_t underscores;
};

// Py_ISDIGIT's and Py_ISSPACE's sets (float() and int() strip exactly the latter from an ASCII
// text: ' ' and '\t' to '\r', not '\x1c' to '\x1f'), tested without a table.
inline bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}
inline bool is_space(char c) {
    return c == ' ' || static_cast<unsigned char>(c - '\t') < 5;
}

// The scans below read [p, q) of a text whose byte at q is no digit, underscore, point or
// letter (a NUL or whitespace), so that byte ends every run without a bounds check.
namespace decimal_detail {

// Beyond this, every exponent gives an infinity or zero: no text holds enough digits to
// bring it back into range (the interpreter's parser caps it at 1.1 * 10**9 for the same reason).
inline constexpr int64_t kExponentCap = 1'000'000'000'000;

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHigh = 0x8080808080808080;

inline uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Each test below holds for a word of eight ASCII bytes (high bits clear) exactly when it holds
// for every byte, whatever the byte order.
inline bool eight_digits(uint64_t v) {
    return (((v + kOnes * 0x46) | (v - kOnes * '0')) & kHigh) == 0;
}

inline bool eight_zeros(uint64_t v) {
    return v == kOnes * '0';
}

inline bool eight_spaces(uint64_t v) {
    const uint64_t control = (v + kOnes * (0x80 - '\t')) & ~(v + kOnes * (0x80 - '\r' - 1));
    const uint64_t x = v ^ (kOnes * ' ');
    const uint64_t blank = ~(((x & ~kHigh) + ~kHigh) | x);  // high bit set where x's byte is 0
    return ((control | blank) & kHigh) == kHigh;
}

// Whether the kBlock bytes at p are all digits.  A plain loop over a fixed block, which compilers
// turn into vector instructions: long runs of digits cost a fraction of an instruction a byte.
constexpr Py_ssize_t kBlock = 64;
inline bool block_of_digits(const char* p) {
    unsigned char worst = 0;
    for (Py_ssize_t i = 0; i < kBlock; ++i) {
        const auto value = static_cast<unsigned char>(p[i] - '0');
        worst = value > worst ? value : worst;
    }
    return worst < 10;
}

// Whether the kBlock bytes at p are all whitespace, in the same way.
inline bool block_of_spaces(const char* p) {
    unsigned char other = 0;
    for (Py_ssize_t i = 0; i < kBlock; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        other |= static_cast<unsigned char>(c != ' ' && static_cast<unsigned char>(c - '\t') >= 5);
    }
    return other == 0;
}

// Kept out of line, so that short texts, the usual ones, pay for neither its constants nor its
// registers.
QUENFOLD_NOINLINE inline const char* skip_digit_blocks(const char* p, const char* q) {
    while (q - p >= kBlock && block_of_digits(p)) p += kBlock;
    while (q - p >= 8 && eight_digits(load8(p))) p += 8;
    return p;
}

// kBlocks: read long runs in blocks; without, a text known to be short avoids the test.
template <bool kBlocks = true>
inline const char* skip_digits(const char* p, const char* q) {
    if (kBlocks && q - p >= 8) p = skip_digit_blocks(p, q);
    while (is_digit(*p)) ++p;
    return p;
}

// Digits from p with single underscores between two digits, the only place float() allows one;
// `after_digit`: p[-1] is a digit of the same run.  Counts the underscores into *underscores.
template <bool kBlocks = true>
inline const char* skip_digit_run(const char* p, const char* q, bool after_digit,
                                  Py_ssize_t* underscores) {
    const char* const start = p;
    p = skip_digits<kBlocks>(p, q);
    if (p == start && !after_digit) return p;
    // Groups after underscores are short as a rule ('1_000_000'), and read a byte at a time.
    while (*p == '_' && is_digit(p[1])) {
        p += 2;  // the underscore and the digit after it
        ++*underscores;
        while (is_digit(*p)) ++p;
    }
    return p;
}

// Zeros from p, with underscores between two digits; stops at the first other digit (which an
// underscore may precede) or at the first byte that is no digit.
inline const char* skip_zeros(const char* p, const char* q, Py_ssize_t* underscores) {
    const char* const start = p;
    for (;;) {
        if (q - p >= 8) {
            while (q - p >= 8 && eight_zeros(load8(p))) p += 8;
        }
        while (*p == '0') ++p;
        if (*p != '_' || p == start || !is_digit(p[1])) return p;
        ++p;
        ++*underscores;
    }
}

}  // namespace decimal_detail

// [p, q) without whitespace at either end.
QUENFOLD_NOINLINE inline const char* skip_spaces(const char* p, const char* q) {
    using namespace decimal_detail;
    while (q - p >= kBlock && block_of_spaces(p)) p += kBlock;
    while (q - p >= 8 && eight_spaces(load8(p))) p += 8;
    while (p < q && is_space(*p)) ++p;
    return p;
}

QUENFOLD_NOINLINE inline const char* drop_trailing_spaces(const char* p, const char* q) {
    using namespace decimal_detail;
    while (q - p >= kBlock && block_of_spaces(q - kBlock)) q -= kBlock;
    while (q - p >= 8 && eight_spaces(load8(q - 8))) q -= 8;
    while (q > p && is_space(q[-1])) --q;
    return q;
}

// Whether [p, q) is (digits [. digits*] | . digits) [(e|E) [sign] digits] with single
// underscores between digits: the grammar alone, for a text too short to exceed a digit limit.
// kBlocks: as in skip_digits.
template <bool kBlocks = true>
inline bool is_decimal(const char* p, const char* q) {
    using namespace decimal_detail;
    Py_ssize_t underscores = 0;
    const char* const mantissa = p;
    p = skip_digit_run<kBlocks>(p, q, false, &underscores);
    bool digits = p != mantissa;
    if (*p == '.') {
        const char* const fraction = ++p;
        p = skip_digit_run<kBlocks>(p, q, false, &underscores);
        digits = digits || p != fraction;
    }
    if (!digits) return false;
    if ((*p | 0x20) == 'e') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        const char* const exponent = p;
        p = skip_digit_run<kBlocks>(p, q, false, &underscores);
        if (p == exponent) return false;
    }
    return p == q;
}

// The same grammar, with the parts of the decimal into *out.  kValue: also the exponent's value
// and the magnitude, which a test of the digit limits does not need.
template <bool kValue>
bool scan_decimal(const char* p, const char* q, DecimalText* out) {
    using namespace decimal_detail;
    Py_ssize_t underscores = 0;
    const char* const integer = p;
    const char* const integer_rest = skip_zeros(p, q, &underscores);
    const Py_ssize_t zero_underscores = underscores;
    p = skip_digit_run(integer_rest, q, integer_rest != integer, &underscores);
    const int64_t integer_significant = (p - integer_rest) - (underscores - zero_underscores);
    int64_t mantissa_digits = (p - integer) - underscores;
    out->significant = integer_rest;

    int64_t fraction = 0;
    int64_t fraction_zeros = 0;  // zeros after the point before the first significant digit
    if (*p == '.') {
        const char* const point = ++p;
        const Py_ssize_t before = underscores;
        if (integer_significant == 0) {
            p = skip_zeros(p, q, &underscores);
            fraction_zeros = (p - point) - (underscores - before);
            out->significant = p;
        }
        p = skip_digit_run(p, q, p != point, &underscores);
        fraction = (p - point) - (underscores - before);
        mantissa_digits += fraction;
    }
    if (mantissa_digits == 0) return false;
    out->mantissa_end = p;
    out->digits =
        integer_significant > 0 ? integer_significant + fraction : fraction - fraction_zeros;
    out->fraction = fraction;

    int64_t exponent = 0;
    if ((*p | 0x20) == 'e') {
        ++p;
        const bool negative = *p == '-';
        if (*p == '+' || *p == '-') ++p;
        const char* const digits = p;
        const char* const rest = skip_zeros(p, q, &underscores);
        const Py_ssize_t before = underscores;
        p = skip_digit_run(rest, q, rest != digits, &underscores);
        if (p == digits) return false;
        if constexpr (kValue) {
            if ((p - rest) - (underscores - before) > 12) {
                exponent = kExponentCap;
            } else {
                for (const char* c = rest; c < p; ++c) {
                    if (*c != '_') exponent = exponent * 10 + (*c - '0');
                }
            }
            if (negative) exponent = -exponent;
        }
    }
    if (p != q) return false;
    out->underscores = underscores;
    out->exponent = exponent;
    if constexpr (kValue) {
        out->magnitude =
            exponent + (integer_significant > 0 ? integer_significant : -fraction_zeros);
    }
    return true;
}

}  // namespace quenfold::frame
