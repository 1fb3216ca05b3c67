// The grammar of the numbers float() and int() read, checked over ASCII bytes in one pass with
// no copy: digits with single underscores between two digits (int()'s whole grammar, after its
// sign), an optional point, an optional exponent.  Long runs of digits, zeros and whitespace are
// read eight bytes at a time.
#pragma once

#include <Python.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "compiler.hpp"

namespace quenfold::numbers {

// float() refuses a decimal with more significant digits, or more digits after the point, than
// this: the interpreter's parser keeps those counts in an int and stops at 10**9.
inline constexpr int64_t kMaxDecimalDigits = 1'000'000'000;

// Py_ISDIGIT's and Py_ISSPACE's sets (float() and int() strip exactly the latter from an ASCII
// text: ' ' and '\t' to '\r', not '\x1c' to '\x1f'), tested without a table.
inline bool is_digit(char c) {
    return static_cast<unsigned char>(c - '0') < 10;
}
// The value of a digit.
inline unsigned digit_value(char c) {
    return static_cast<unsigned char>(c) - unsigned{'0'};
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

// Zeros from p, eight at a time on long runs.
inline const char* skip_zeros(const char* p, const char* q) {
    while (q - p >= 8 && eight_zeros(load8(p))) p += 8;
    while (*p == '0') ++p;
    return p;
}

inline uint32_t load4(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The high bit of each byte of a word set exactly where the byte is a digit, for any bytes (a
// UTF-8 run's too): both subtractions work on bytes whose high bit is set or clear as they need,
// so no borrow crosses a byte and each byte's answer is its own; a byte beyond ASCII is no digit.
inline uint64_t digit_bytes(uint64_t v) {
    return ((v | kHigh) - kOnes * '0') & (kOnes * ('9' | 0x80) - (v & ~kHigh)) & ~v & kHigh;
}

}  // namespace decimal_detail

// Whether every byte of [p, q) is ASCII, eight at a time.
inline bool ascii_run(const char* p, const char* q) {
    for (; q - p >= 8; p += 8) {
        if (decimal_detail::load8(p) & decimal_detail::kHigh) return false;
    }
    for (; p < q; ++p) {
        if (static_cast<unsigned char>(*p) & 0x80) return false;
    }
    return true;
}

// Whether float() refuses the text [p, q) by its first bytes alone: an empty
// text, or an ASCII text whose first byte begins no number, space or word float()
// reads ('inf', 'infinity', 'nan' in any case: their first three bytes are
// tested).  A text with a byte beyond ASCII is not decided here (its str may
// hold a space or digit of another script, and a run of bytes may be no UTF-8).
// A refused value of a column then costs about what a number costs.
inline bool float_refuses_by_start(const char* p, const char* q) {
    if (p == q) return true;
    const char c = *p;
    if (is_digit(c) || is_space(c) || c == '+' || c == '-' || c == '.') return false;
    const auto lower = [](char b) { return static_cast<char>(b | 0x20); };
    if (lower(c) == 'i' && q - p >= 3 && lower(p[1]) == 'n' && lower(p[2]) == 'f') return false;
    if (lower(c) == 'n' && q - p >= 3 && lower(p[1]) == 'a' && lower(p[2]) == 'n') return false;
    return ascii_run(p, q);
}

// The same for int() in base 10, whose texts begin with a digit, a sign or a space.
inline bool int_refuses_by_start(const char* p, const char* q) {
    if (p == q) return true;
    const char c = *p;
    if (is_digit(c) || is_space(c) || c == '+' || c == '-') return false;
    return ascii_run(p, q);
}

// Whether the bytes from p whose high bits `others` has (the non-digits) are none, or one point.
inline bool none_or_a_point(const char* p, uint64_t others) {
    return others == 0 || ((others & (others - 1)) == 0 && p[std::countr_zero(others) / 8] == '.');
}

// Whether [p, q), ASCII, is 4 to 8 digits with at most one point among them: the commonest
// decimals, which float() reads whatever their digits, told as one word without a walk byte by
// byte.  Two overlapping loads within the text make the word, the second shifted so that each
// byte is seen once and the rest of the word is zero (no digit).  False says only that the text
// is of another shape or length (a sign, an exponent, underscores, whitespace), which the
// grammar's walk then decides.
inline bool is_short_plain_decimal(const char* p, const char* q) {
    using namespace decimal_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;  // the shifts below place bytes by their little-endian order
    } else {
        // The whole length: a narrower type would take a text of 2**32 + 5 bytes for one of 5.
        const auto n = static_cast<size_t>(q - p);
        if (n - 4 > 4) return false;
        const size_t missing = 8 * (8 - n);
        const uint64_t word = load4(p) | (uint64_t{load4(q - 4)} >> missing << 32);
        return none_or_a_point(p, (kHigh >> missing) ^ digit_bytes(word));
    }
}

// The same for 4 to 16 digits, the longer ones as two overlapping words.
inline bool is_plain_decimal(const char* p, const char* q) {
    using namespace decimal_detail;
    if constexpr (std::endian::native != std::endian::little) {
        return false;
    } else {
        if (is_short_plain_decimal(p, q)) return true;
        const auto n = static_cast<size_t>(q - p);
        if (n - 9 <= 7) {
            const size_t missing = 8 * (16 - n);
            const uint64_t first = kHigh ^ digit_bytes(load8(p));
            const uint64_t rest = (kHigh >> missing) ^ digit_bytes(load8(q - 8) >> missing);
            if (first == 0) return none_or_a_point(p + 8, rest);
            return rest == 0 && none_or_a_point(p, first);
        }
        return false;
    }
}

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

// [p, q) without the whitespace around it and with its sign gone, as float() and int() read
// it; *negative tells the sign.  False for a text that is blank or a lone sign.  Reads only
// [p, q).
inline bool strip_sign(const char*& p, const char*& q, bool* negative) {
    if (p < q && is_space(*p)) p = skip_spaces(p, q);
    if (p < q && is_space(q[-1])) q = drop_trailing_spaces(p, q);
    *negative = p < q && *p == '-';
    if (p < q && (*p == '+' || *p == '-')) ++p;
    return p < q;
}

// [p, q) without its sign, which *negative tells, whitespace or not: false for an empty text or
// a lone sign.  The commonest texts have no whitespace, and a reader that finds a space where
// a digit should be strips the text with strip_sign instead.
QUENFOLD_ALWAYS_INLINE inline bool sign_only(const char*& p, const char* q, bool* negative) {
    if (p == q) return false;
    const char first = *p;
    *negative = false;
    // A digit first, the commonest, is no sign: one test.
    if (is_digit(first)) [[likely]]
        return true;
    *negative = first == '-';
    p += *negative || first == '+';
    return p < q;
}

// Whether [p, q) begins or ends with whitespace.
inline bool spaced(const char* p, const char* q) {
    return p < q && (is_space(*p) || is_space(q[-1]));
}

// The same for the usual texts, calling nothing: a single space at either end (a padded
// column's) is stepped over here.  False also for more whitespace than that, which strip_sign
// then removes.
QUENFOLD_ALWAYS_INLINE inline bool strip_sign_short(const char*& p, const char*& q,
                                                    bool* negative) {
    if (p < q && is_space(*p)) {
        ++p;
        if (p < q && is_space(*p)) return false;
    }
    if (q > p && is_space(q[-1])) {
        --q;
        if (q > p && is_space(q[-1])) return false;
    }
    *negative = p < q && *p == '-';
    if (p < q && (*p == '+' || *p == '-')) ++p;
    return p < q;
}

// One run of float()'s and int()'s digits, from c: groups of digits joined by single
// underscores, each between two digits.  read(kFirst, c) reads a group (std::true_type for the
// first, which may be empty; std::false_type for one after an underscore, whose first byte is
// a digit) and returns where it ends; reader.underscore() is told of each underscore.  Returns
// where the run ends.
template <class Reader, class Read>
QUENFOLD_ALWAYS_INLINE inline const char* scan_run(const char* c, Reader& reader, Read read) {
    const char* const start = c;
    c = read(std::true_type{}, c);
    // An underscore rarely follows: its test comes first.
    while (*c == '_' && c != start && is_digit(c[1])) {
        reader.underscore();
        c = read(std::false_type{}, c + 1);
    }
    return c;
}

// The grammar, written once: (digits [. digits*] | . digits) [(e|E) [sign] digits], with single
// underscores between two digits.  scan_decimal walks it over [p, q) (sign and whitespace
// already gone) and hands every group of digits (the digits between two underscores, or
// between an underscore and the end of the run) to a Reader, which consumes them and returns
// where they end; the Reader keeps what its caller needs of them:
//
//   Grammar<kBlocks>  nothing: the verdict alone (is_num);
//   ShortValue        the value of a short decimal, for the exact paths of float_parse.cpp;
//   DecimalParts      where the significant digits lie and how many there are, the exponent and
//                     the magnitude: what the digit limits and the long-decimal reader need.
//
// A Reader has:
//   template <bool kFirst> const char* digits(const char* p, const char* q);
//       the mantissa's digits from p (none, or up to the first byte that is no digit); kFirst:
//       the first group of a run, which may be long, rather than one after an underscore (whose
//       first byte is a digit);
//   template <bool kFirst> const char* exponent_digits(const char* p, const char* q);
//   void integer_end(const char* p);   p: the point, or where the mantissa ends without one
//   void mantissa_end(const char* p);  p: the 'e', or the end
//   void exponent_begin(const char* p);  p: just after the 'e', at the sign or the digits
//   void underscore();
template <class Reader>
QUENFOLD_ALWAYS_INLINE inline bool scan_decimal(const char* p, const char* q, Reader& reader) {
    const auto run = [&reader](const char* c, auto read) { return scan_run(c, reader, read); };
    const auto mantissa = [&reader, q](auto first, const char* c) {
        return reader.template digits<decltype(first)::value>(c, q);
    };
    const auto exponent = [&reader, q](auto first, const char* c) {
        return reader.template exponent_digits<decltype(first)::value>(c, q);
    };
    const char* const integer = p;
    p = run(p, mantissa);
    reader.integer_end(p);
    const bool point = *p == '.';
    if (point) p = run(p + 1, mantissa);
    // No digit ('.' alone) leaves no underscore either: nothing but the point was read.
    if (p - integer == point) return false;
    reader.mantissa_end(p);
    if ((*p | 0x20) == 'e') {
        ++p;
        reader.exponent_begin(p);
        if (*p == '+' || *p == '-') ++p;
        const char* const written = p;
        p = run(p, exponent);
        if (p == written) return false;
    }
    return p == q;
}

// The verdict alone.  kBlocks: read long runs in blocks; without, a text known to be short
// avoids the test.
template <bool kBlocks = true>
struct Grammar {
    template <bool kFirst>
    const char* digits(const char* p, const char* q) {
        if constexpr (!kFirst) ++p;  // the digit after an underscore, which the grammar has seen
        constexpr bool kLong = kBlocks && kFirst;
        return decimal_detail::skip_digits<kLong>(p, q);
    }
    template <bool kFirst>
    const char* exponent_digits(const char* p, const char* q) {
        return digits<kFirst>(p, q);
    }
    void integer_end(const char*) {}
    void mantissa_end(const char*) {}
    void exponent_begin(const char*) {}
    void underscore() {}
};

// The value of a short decimal (at most kMaxChars bytes, so no counter below can overflow and
// no run needs blocks): every digit of the mantissa into one integer, which is exact when the
// decimal has at most kMantissaDigits significant digits, and the exponent written.
struct ShortValue {
    static constexpr int64_t kMaxChars = 24;
    static constexpr int64_t kMantissaDigits = 19;  // every 19-digit integer fits in uint64_t
    static constexpr int64_t kExponentChars = 5;    // its sign and digits: "-1234", "12345"

    // end: the end of the text to be scanned.
    explicit ShortValue(const char* end) : exponent(end) {}

    uint64_t mantissa = 0;  // wraps beyond kMantissaDigits digits: see exact()
    int64_t count = 0;      // digits of the mantissa, leading zeros included
    int64_t integer = 0;    // of which before the point
    uint64_t written = 0;   // the exponent written; wraps beyond kExponentChars: see exact()
    const char* exponent;   // its sign or digits, or the end when there is none (a NUL)

    template <bool>
    const char* digits(const char* p, const char*) {
        const char* const start = p;
        while (is_digit(*p)) mantissa = mantissa * 10 + digit_value(*p++);
        count += p - start;
        return p;
    }
    template <bool>
    const char* exponent_digits(const char* p, const char*) {
        while (is_digit(*p)) written = written * 10 + digit_value(*p++);
        return p;
    }
    void integer_end(const char*) { integer = count; }
    void mantissa_end(const char*) {}
    void exponent_begin(const char* p) { exponent = p; }
    void underscore() {}

    // Whether `mantissa` and power() hold the decimal's value exactly: at most kMantissaDigits
    // digits and a short exponent, after a scan that ended at `end`.  (A longer mantissa with
    // leading zeros is left to the general reader, which skips them.)
    bool exact(const char* end) const {
        return count <= kMantissaDigits && end - exponent <= kExponentChars;
    }
    // The value is mantissa * 10**power().
    int64_t power() const {
        const auto e = static_cast<int64_t>(written);
        return (*exponent == '-' ? -e : e) - (count - integer);
    }
};

// Where the significant digits lie, how many there are and the decimal's magnitude, read in
// blocks on long runs: what the digit limits and the long-decimal reader need, for a decimal of
// any length.
struct DecimalParts {
    // begin: where the scan begins.
    explicit DecimalParts(const char* begin) : begin(begin) {}

    const char* begin;
    const char* significant = nullptr;  // the first nonzero digit (only when digits > 0)
    const char* point = nullptr;        // the point, or the mantissa's end without one
    const char* end = nullptr;          // where the mantissa ends: the 'e', or the end
    int64_t zeros = 0;                  // leading zeros, before `significant`
    int64_t written = 0;                // the exponent written, without its sign
    int64_t written_digits = 0;         // its digits after its leading zeros
    bool negative_exponent = false;
    Py_ssize_t underscores = 0;
    Py_ssize_t integer_underscores = 0;   // of which before the point
    Py_ssize_t mantissa_underscores = 0;  // of which in the mantissa

    template <bool kFirst>
    const char* digits(const char* p, const char* q) {
        if (!significant) {
            const char* const start = p;
            p = decimal_detail::skip_zeros(p, q);
            zeros += p - start;
            if (is_digit(*p)) significant = p;
        }
        return decimal_detail::skip_digits<kFirst>(p, q);
    }
    template <bool kFirst>
    const char* exponent_digits(const char* p, const char* q) {
        if (written_digits == 0) p = decimal_detail::skip_zeros(p, q);
        const char* const start = p;
        // Beyond this many digits the exponent is capped, and the rest are only skipped.
        constexpr int64_t kWrittenDigits = 12;
        while (is_digit(*p) && written_digits + (p - start) < kWrittenDigits) {
            written = written * 10 + (*p++ - '0');
        }
        if (is_digit(*p)) {
            p = decimal_detail::skip_digits<kFirst>(p, q);
            written = decimal_detail::kExponentCap;
        }
        written_digits += p - start;
        return p;
    }
    void integer_end(const char* p) {
        point = p;
        integer_underscores = underscores;
    }
    void mantissa_end(const char* p) {
        end = p;
        mantissa_underscores = underscores;
    }
    void exponent_begin(const char* p) { negative_exponent = *p == '-'; }
    void underscore() { ++underscores; }

    // Digits before the point, and in the whole mantissa (the counts are of bytes read, less
    // the underscores and the point).
    int64_t integer() const { return (point - begin) - integer_underscores; }
    int64_t count() const { return (end - begin) - mantissa_underscores - (end != point); }
    // Significant digits, and digits after the point.
    int64_t digits_count() const { return count() - zeros; }
    int64_t fraction() const { return count() - integer(); }
    // The exponent written, capped at +-kExponentCap.
    int64_t exponent() const { return negative_exponent ? -written : written; }
    // M with 10**(M-1) <= value < 10**M (when digits_count() > 0).
    int64_t magnitude() const { return exponent() + integer() - zeros; }
    // Whether float() takes this many digits: significant ones, and after the point.
    bool within_digit_limits() const {
        return digits_count() <= kMaxDecimalDigits && fraction() <= kMaxDecimalDigits;
    }
};

}  // namespace quenfold::numbers
