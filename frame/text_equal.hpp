// Equality of texts: exact (settled as far as possible without reading the
// text data), and of ASCII texts ignoring case.
#pragma once

#include <Python.h>

#include <algorithm>
#include <cstring>

#include "compiler.hpp"

namespace quenfold::frame {

// The hash a str has cached, -1 while none has been computed.  Reading it never
// computes one.
inline Py_hash_t cached_hash(PyObject* text) {
    return reinterpret_cast<PyASCIIObject*>(text)->hash;
}

// `a == b` for two values that are each an exact str or None.  Unequal pairs
// are mostly told apart by identity, length, cached hashes, storage kind and
// first code unit; only then is the data compared, in one memcmp.
inline bool texts_equal(PyObject* a, PyObject* b) {
    if (a == b) return true;
    if (a == Py_None || b == Py_None) return false;
    const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    if (length != PyUnicode_GET_LENGTH(b)) return false;
    const Py_hash_t hash_b = cached_hash(b);
    if (hash_b != -1) {
        const Py_hash_t hash_a = cached_hash(a);
        if (hash_a != -1 && hash_a != hash_b) return false;
    }
    const int kind = PyUnicode_KIND(a);
    if (kind != PyUnicode_KIND(b)) return false;
    const void* data_a = PyUnicode_DATA(a);
    const void* data_b = PyUnicode_DATA(b);
    // Index 0 of an empty text is its terminating zero, so this is safe.
    if (PyUnicode_READ(kind, data_a, 0) != PyUnicode_READ(kind, data_b, 0)) return false;
    if (length == 1) return true;
    return std::memcmp(data_a, data_b, static_cast<size_t>(length) * kind) == 0;
}

// str.lower of an ASCII character.
inline unsigned char ascii_lower(unsigned char c) {
    // Branch-free, so that loops over it vectorise.
    return static_cast<unsigned char>(c | (static_cast<unsigned char>(c - 'A') < 26u) << 5);
}

// Whether `length` code units of two ASCII texts are equal ignoring case, in
// blocks without an early exit inside, so the compiler can vectorise them; a
// difference ends the comparison at the end of its block.  Out of line, so the
// short path below stays small where it is inlined.
QUENFOLD_NOINLINE inline bool ascii_units_equal_ignoring_case(const unsigned char* x,
                                                              const unsigned char* y,
                                                              Py_ssize_t length) {
    constexpr Py_ssize_t kBlock = 256;
    for (Py_ssize_t start = 0; start < length; start += kBlock) {
        const Py_ssize_t stop = std::min(length, start + kBlock);
        unsigned difference = 0;
        for (Py_ssize_t i = start; i < stop; ++i) {
            difference |= ascii_lower(x[i]) ^ ascii_lower(y[i]);
        }
        if (difference) return false;
    }
    return true;
}

// `a.lower() == b.lower()` for two ASCII str, without lowered copies: for an
// ASCII text str.lower maps A-Z and nothing else.  With kSecondIsLowerWord, `b`
// is a short lower-case word (of the module's table): only `a` is lowered, unit
// by unit, which is what such a word wants.
template <bool kSecondIsLowerWord = false>
inline bool ascii_equal_ignoring_case(PyObject* a, PyObject* b) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(a);
    if (length != PyUnicode_GET_LENGTH(b)) return false;
    const auto* x = static_cast<const unsigned char*>(PyUnicode_DATA(a));
    const auto* y = static_cast<const unsigned char*>(PyUnicode_DATA(b));
    // Short texts are settled unit by unit, stopping at the first difference,
    // before a vector loop would pay for itself.
    constexpr Py_ssize_t kShort = 16;
    if (!kSecondIsLowerWord && length >= kShort) {
        return ascii_units_equal_ignoring_case(x, y, length);
    }
    for (Py_ssize_t i = 0; i < length; ++i) {
        if (ascii_lower(x[i]) != (kSecondIsLowerWord ? y[i] : ascii_lower(y[i]))) return false;
    }
    return true;
}

}  // namespace quenfold::frame
