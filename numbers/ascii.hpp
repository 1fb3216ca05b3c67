// The readings of read.hpp for an ASCII text [p, q) whose byte at q is a NUL (a str's data, or
// a copy), which the grammar's walk needs to end its runs without a bounds check.  text.cpp
// reads a str's data through them.
#pragma once

#include <cstdint>

#include "common_forms.hpp"
#include "compiler.hpp"
#include "grammar.hpp"
#include "read.hpp"

namespace quenfold::numbers {

// The paths past the commonest texts, out of line in read.cpp.  float() of [p, q), whitespace
// and sign gone (`negative` telling the sign), past the shortest decimals: the other common
// forms, then every form.
Reading read_stripped(const char* p, const char* q, bool negative, double* out);
// float() of [p, q) with more whitespace around it than a space at either end.
Reading read_spaced(const char* p, const char* q, double* out);
// Whether [p, q) reads as a number, past the plain decimals.
Reading test_double_past_plain(const char* p, const char* q);

// The commonest texts are told here, inlined into the caller, which then makes no call for
// them: a short decimal (with a space at either end at most) by a word's test and one exact
// division.
QUENFOLD_ALWAYS_INLINE inline Reading read_double_terminated(const char* p, const char* q,
                                                             double* out) {
    const char* s = p;
    const char* t = q;
    bool negative;
    if (!strip_sign_short(s, t, &negative)) return read_spaced(p, q, out);
    if (read_shortest_decimal(s, t, negative, out)) return Reading::number;
    return read_stripped(s, t, negative, out);
}

QUENFOLD_ALWAYS_INLINE inline Reading test_double_terminated(const char* p, const char* q) {
    // The commonest texts, with neither whitespace nor sign, are told before the strip, and so
    // are a padded column's, a space at either end.  The NUL at q ends an empty text.
    if (*p == ' ' && q - p >= 2 && q[-1] == ' ' && is_plain_decimal(p + 1, q - 1)) {
        return Reading::number;
    }
    if (is_plain_decimal(p, q)) return Reading::number;
    return test_double_past_plain(p, q);
}

Reading read_int32_terminated(const char* p, const char* q, int32_t* out);

}  // namespace quenfold::numbers
