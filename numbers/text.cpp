#include "text.hpp"

#include "ascii.hpp"
#include "compiler.hpp"
#include "scratch.hpp"

namespace quenfold::numbers {

namespace {

// float() and int() first rewrite a non-ASCII text: code points below 127 stay, other
// whitespace becomes ' ', a decimal digit becomes its ASCII digit, and anything else makes the
// text invalid.  The rewritten text then follows the ASCII rules, underscores between mapped
// digits included.  False: a code point that is none of these.
template <class Unit>
bool map_to_ascii(const Unit* units, Py_ssize_t n, char* mapped) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Py_UCS4 ch = units[i];
        if (ch < 127) {
            mapped[i] = static_cast<char>(ch);
        } else if (Py_UNICODE_ISSPACE(ch)) {
            mapped[i] = ' ';
        } else {
            const int digit = Py_UNICODE_TODECIMAL(ch);
            if (digit < 0) return false;
            mapped[i] = static_cast<char>('0' + digit);
        }
    }
    mapped[n] = '\0';
    return true;
}

// read(p, q) on the ASCII text that the non-ASCII str `text` maps to.
template <class Read>
QUENFOLD_NOINLINE Reading read_mapped(PyObject* text, Read read) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
    const void* data = PyUnicode_DATA(text);
    Scratch scratch(n);
    char* const mapped = scratch.data();
    if (!mapped) return Reading::undecided;
    bool mapped_all;
    switch (PyUnicode_KIND(text)) {
        case PyUnicode_1BYTE_KIND:
            mapped_all = map_to_ascii(static_cast<const Py_UCS1*>(data), n, mapped);
            break;
        case PyUnicode_2BYTE_KIND:
            mapped_all = map_to_ascii(static_cast<const Py_UCS2*>(data), n, mapped);
            break;
        default:
            mapped_all = map_to_ascii(static_cast<const Py_UCS4*>(data), n, mapped);
            break;
    }
    if (!mapped_all) return Reading::not_a_number;
    return read(mapped, mapped + n);
}

// read(p, q) on the ASCII text [p, q) that `text` reads as, whose byte at q is a NUL.
template <class Read>
QUENFOLD_ALWAYS_INLINE inline Reading read_text(PyObject* text, Read read) {
    if (PyUnicode_IS_ASCII(text)) [[likely]] {
        const char* p = static_cast<const char*>(PyUnicode_DATA(text));
        return read(p, p + PyUnicode_GET_LENGTH(text));
    }
    return read_mapped(text, read);
}

}  // namespace

Reading read_double(PyObject* text, double* out) {
    return read_text(
        text, [out](const char* p, const char* q) { return read_double_terminated(p, q, out); });
}

Reading test_double(PyObject* text) {
    return read_text(text, test_double_terminated);
}

Reading read_int32(PyObject* text, int32_t* out) {
    return read_text(
        text, [out](const char* p, const char* q) { return read_int32_terminated(p, q, out); });
}

}  // namespace quenfold::numbers
