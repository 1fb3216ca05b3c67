// float(text) for str, decided in place for the texts that are plainly a number or plainly not
// one, and left to PyFloat_FromString only when that cannot be told for certain.  Deciding
// "not a number" never creates an exception, which keeps number tests on arbitrary text cheap.
#include "float_parse.hpp"

#include <bit>
#include <cstdint>
#include <limits>
#include <string_view>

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
inline bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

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
Fast parse_word(const char* p, const char* q, bool negative, double* out) {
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
Py_ssize_t scan_digits(const char*& p, const char* q, Py_ssize_t* underscores) {
    Py_ssize_t digits = 0;
    while (p < q) {
        if (is_digit(*p)) {
            ++digits;
        } else if (*p == '_' && digits > 0 && p + 1 < q && is_digit(p[1])) {
            ++*underscores;
        } else {
            break;
        }
        ++p;
    }
    return digits;
}

// (digits [. digits*] | . digits) [(e|E) [sign] digits] over all of [p, q): the texts
// PyOS_string_to_double reads to their end once the underscores are gone, short of digit counts
// beyond its limit, which convert() notices.
bool is_decimal(const char* p, const char* q, Py_ssize_t* underscores) {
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

// Converts the checked decimal [p, q); the byte at q (a space or the NUL) stops the parser, so
// the text needs no terminated copy.
Fast convert(const char* p, const char* q, double* out) {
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

Fast convert_without_underscores(const char* p, const char* q, Py_ssize_t underscores,
                                 double* out) {
    Scratch scratch((q - p) - underscores);
    char* copy = scratch.data();
    if (!copy) return Fast::unsure;
    char* w = copy;
    for (; p < q; ++p) {
        if (*p != '_') *w++ = *p;
    }
    *w = '\0';
    return convert(copy, w, out);
}

// float() of the ASCII text [p, q), with *q == '\0'.
Fast parse_ascii(const char* p, const char* q, double* out) {
    while (p < q && is_space(*p)) ++p;
    while (q > p && is_space(q[-1])) --q;
    const char* const number = p;
    const bool negative = p < q && *p == '-';
    if (p < q && (*p == '+' || *p == '-')) ++p;
    if (p == q) return Fast::not_a_number;
    if (!is_digit(*p) && *p != '.') return parse_word(p, q, negative, out);
    Py_ssize_t underscores = 0;
    if (!is_decimal(p, q, &underscores)) return Fast::not_a_number;
    if (underscores == 0) return convert(number, q, out);
    return convert_without_underscores(number, q, underscores, out);
}

// float() first rewrites a non-ASCII text: code points below 127 stay, other whitespace becomes
// ' ', a decimal digit becomes its ASCII digit, and anything else makes the text invalid.  The
// rewritten text then follows the ASCII rules, underscores between mapped digits included.
Fast parse_non_ascii(PyObject* text, double* out) {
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

Fast parse_str(PyObject* text, double* out) {
    if (PyUnicode_IS_ASCII(text)) {
        const char* p = static_cast<const char*>(PyUnicode_DATA(text));
        return parse_ascii(p, p + PyUnicode_GET_LENGTH(text), out);
    }
    return parse_non_ascii(text, out);
}

void raise_not_a_string(PyObject* text) {
    PyErr_Format(PyExc_TypeError, "float() argument must be a string or a number, not '%.200s'",
                 Py_TYPE(text)->tp_name);
}

FloatResult parse_with_float(PyObject* text, double* out) {
    Ref number = Ref::steal(PyFloat_FromString(text));
    if (number) {
        *out = PyFloat_AS_DOUBLE(number.get());
        return FloatResult::number;
    }
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) return FloatResult::error;
    PyErr_Clear();
    return FloatResult::not_a_number;
}

}  // namespace

FloatResult parse_float(PyObject* text, double* out) {
    if (!PyUnicode_Check(text)) {
        raise_not_a_string(text);
        return FloatResult::error;
    }
    switch (parse_str(text, out)) {
        case Fast::number:
            return FloatResult::number;
        case Fast::not_a_number:
            return FloatResult::not_a_number;
        case Fast::error:
            return FloatResult::error;
        case Fast::unsure:
            break;
    }
    return parse_with_float(text, out);
}

double text_to_double(PyObject* text) {
    if (!PyUnicode_Check(text)) {
        raise_not_a_string(text);
        return -1.0;
    }
    double x = -1.0;
    switch (parse_str(text, &x)) {
        case Fast::number:
            return x;
        case Fast::error:
            return -1.0;
        case Fast::not_a_number:  // float() raises its own ValueError, message and all
        case Fast::unsure:
            break;
    }
    Ref number = Ref::steal(PyFloat_FromString(text));
    return number ? PyFloat_AS_DOUBLE(number.get()) : -1.0;
}

}  // namespace quenfold::frame
