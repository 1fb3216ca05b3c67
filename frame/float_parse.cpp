// float(text) for str, decided in place for the texts that are plainly a number or plainly not
// one, and left to PyFloat_FromString only when that cannot be told for certain.  Deciding
// "not a number" never creates an exception, which keeps number tests on arbitrary text cheap.
//
// A plain decimal is read by std::from_chars, which is correctly rounded as float()'s own parser
// is: both give the double nearest to the decimal's exact value, so the bits are the same.  What
// from_chars does not settle (a value beyond the range of double, a text it does not read to the
// end) goes to the interpreter's parser.
#include "float_parse.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <system_error>

#include "compiler.hpp"
#include "ref.hpp"

namespace quenfold::frame {
namespace {

// The fast path's verdict; `unsure` hands the text to PyFloat_FromString.
enum class Fast { number, not_a_number, error, unsure };

// Longest copy (NUL excluded) kept on the stack; longer texts are rare enough to allocate.
constexpr Py_ssize_t kStackChars = 39;

// float()'s default quiet NaN; the text's sign lands in the sign bit.
constexpr uint64_t kNanBits = 0x7ff8000000000000;
constexpr uint64_t kSignBit = 0x8000000000000000;

// float() strips exactly Py_ISSPACE's set; \x1c-\x1f are not in it.
inline bool is_space(char c) noexcept {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// A scratch copy of (part of) the text: on the stack when short, else on the heap.
class Scratch {
  public:
    // data() is null when the heap allocation failed.
    explicit Scratch(Py_ssize_t chars) noexcept
        : data_(chars <= kStackChars ? stack_ : static_cast<char*>(PyMem_Malloc(chars + 1))) {}
    ~Scratch() {
        if (data_ != stack_) PyMem_Free(data_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    char* data() const noexcept { return data_; }

  private:
    char stack_[kStackChars + 1];
    char* data_;
};

// Whether [p, p + n) is `word` (lower case) in any case.  For ASCII input, c | 0x20 equals a
// lower-case letter only when c is that letter in either case.
bool spells(const char* p, Py_ssize_t n, std::string_view word) noexcept {
    if (static_cast<size_t>(n) != word.size()) return false;
    for (Py_ssize_t i = 0; i < n; ++i) {
        if ((p[i] | 0x20) != word[i]) return false;
    }
    return true;
}

// inf, infinity or nan; [p, q) is what follows the sign.
Fast parse_word(const char* p, const char* q, bool negative, double* out) noexcept {
    const Py_ssize_t n = q - p;
    if (spells(p, n, "inf") || spells(p, n, "infinity")) {
        constexpr double inf = std::numeric_limits<double>::infinity();
        *out = negative ? -inf : inf;
        return Fast::number;
    }
    if (spells(p, n, "nan")) {
        *out = std::bit_cast<double>(negative ? kNanBits | kSignBit : kNanBits);
        return Fast::number;
    }
    return Fast::not_a_number;
}

// Consumes digits in which each '_' sits between two digits, the only place float() allows one.
// Returns the number of digits; counts the underscores into *underscores.
Py_ssize_t scan_digits(const char*& p, const char* q, Py_ssize_t* underscores) noexcept {
    const char* const start = p;
    Py_ssize_t skipped = 0;
    for (;;) {
        while (p < q && is_digit(*p)) ++p;
        // After the run, p[-1] is a digit unless the run was empty.
        if (p == start || q - p < 2 || *p != '_' || !is_digit(p[1])) break;
        ++p;
        ++skipped;
    }
    *underscores += skipped;
    return (p - start) - skipped;
}

// (digits [. digits*] | . digits) [(e|E) [sign] digits] over all of [p, q): the texts float()
// reads as a decimal once the underscores are gone.
bool is_decimal(const char* p, const char* q, Py_ssize_t* underscores) noexcept {
    Py_ssize_t mantissa = scan_digits(p, q, underscores);
    if (p < q && *p == '.') {
        ++p;
        mantissa += scan_digits(p, q, underscores);
    }
    if (mantissa == 0) return false;
    if (p < q && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < q && (*p == '+' || *p == '-')) ++p;
        if (scan_digits(p, q, underscores) == 0) return false;
    }
    return p == q;
}

// A decimal beyond the range of double: float() gives an infinity, zero or a subnormal, which
// the interpreter's parser computes (it raises no overflow error without an exception type).
// The byte at q (a space or the NUL) stops the parser, so the text needs no terminated copy.
QUENFOLD_COLD Fast convert_out_of_range(const char* p, const char* q, double* out) noexcept {
    char* end = nullptr;
    const double x = PyOS_string_to_double(p, &end, nullptr);
    if (x == -1.0 && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_ValueError)) return Fast::error;
        // A decimal the parser refuses (too many digits for it) is float()'s to judge.
        PyErr_Clear();
        return Fast::unsure;
    }
    if (end != q) return Fast::unsure;
    *out = x;
    return Fast::number;
}

// Reads [p, q), which starts with a digit or '.' (the sign is gone), as a decimal: digits with
// an optional point and exponent, the form float() reads once underscores are gone.  *q is a
// space or the NUL.  unsure: the text is not such a decimal (or the interpreter's parser
// refused it).  The sign is applied after rounding, which is exact: rounding to nearest is
// symmetric.
Fast convert(const char* p, const char* q, bool negative, double* out) noexcept {
    double x;
    const auto [end, ec] = std::from_chars(p, q, x, std::chars_format::general);
    if (end != q) return Fast::unsure;
    if (ec == std::errc::result_out_of_range) {
        const Fast verdict = convert_out_of_range(p, q, &x);
        if (verdict != Fast::number) return verdict;
    } else if (ec != std::errc{}) {
        return Fast::unsure;
    }
    *out = negative ? -x : x;
    return Fast::number;
}

Fast convert_without_underscores(const char* p, const char* q, Py_ssize_t underscores,
                                 bool negative, double* out) noexcept {
    Scratch scratch((q - p) - underscores);
    char* copy = scratch.data();
    if (!copy) return Fast::unsure;
    char* w = copy;
    for (; p < q; ++p) {
        if (*p != '_') *w++ = *p;
    }
    *w = '\0';
    return convert(copy, w, negative, out);
}

// float() of the ASCII text [p, q), with *q == '\0'.
Fast parse_ascii(const char* p, const char* q, double* out) noexcept {
    while (p < q && is_space(*p)) ++p;
    while (q > p && is_space(q[-1])) --q;
    const bool negative = p < q && *p == '-';
    if (p < q && (*p == '+' || *p == '-')) ++p;
    if (p == q) return Fast::not_a_number;
    if (!is_digit(*p) && *p != '.') return parse_word(p, q, negative, out);
    // Most numbers are plain decimals, which from_chars settles in one pass.
    const Fast plain = convert(p, q, negative, out);
    if (plain != Fast::unsure) return plain;
    Py_ssize_t underscores = 0;
    if (!is_decimal(p, q, &underscores)) return Fast::not_a_number;
    if (underscores == 0) return Fast::unsure;  // a decimal that from_chars did not settle
    return convert_without_underscores(p, q, underscores, negative, out);
}

// float() first rewrites a non-ASCII text: code points below 127 stay, other whitespace becomes
// ' ', a decimal digit becomes its ASCII digit, and anything else makes the text invalid.  The
// rewritten text then follows the ASCII rules, underscores between mapped digits included.
Fast parse_non_ascii(PyObject* text, double* out) noexcept {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    const int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    Scratch scratch(n);
    char* mapped = scratch.data();
    if (!mapped) return Fast::unsure;
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        if (ch < 127) {
            mapped[i] = static_cast<char>(ch);
        } else if (Py_UNICODE_ISSPACE(ch)) {
            mapped[i] = ' ';
        } else {
            const int digit = Py_UNICODE_TODECIMAL(ch);
            if (digit < 0) return Fast::not_a_number;
            mapped[i] = static_cast<char>('0' + digit);
        }
    }
    mapped[n] = '\0';
    return parse_ascii(mapped, mapped + n, out);
}

Fast parse_str(PyObject* text, double* out) noexcept {
    if (PyUnicode_IS_ASCII(text)) {
        const char* p = static_cast<const char*>(PyUnicode_DATA(text));
        return parse_ascii(p, p + PyUnicode_GET_LENGTH(text), out);
    }
    return parse_non_ascii(text, out);
}

// float()'s parser, for a text the fast path does not settle and for float()'s ValueError.
FloatResult parse_with_float(PyObject* text, double* out, NotANumber report) noexcept {
    Ref number = Ref::steal(PyFloat_FromString(text));
    if (number) {
        *out = PyFloat_AS_DOUBLE(number.get());
        return FloatResult::number;
    }
    if (report == NotANumber::value_error || !PyErr_ExceptionMatches(PyExc_ValueError)) {
        return FloatResult::error;
    }
    PyErr_Clear();
    return FloatResult::not_a_number;
}

}  // namespace

FloatResult parse_float(PyObject* text, double* out, NotANumber report) noexcept {
    if (!PyUnicode_Check(text)) {
        PyErr_Format(PyExc_TypeError, "float() argument must be a string or a number, not '%.200s'",
                     Py_TYPE(text)->tp_name);
        return FloatResult::error;
    }
    switch (parse_str(text, out)) {
        case Fast::number:
            return FloatResult::number;
        case Fast::error:
            return FloatResult::error;
        case Fast::not_a_number:
            // float() raises its own ValueError, message and all.
            if (report == NotANumber::value_error) break;
            return FloatResult::not_a_number;
        case Fast::unsure:
            break;
    }
    return parse_with_float(text, out, report);
}

}  // namespace quenfold::frame
