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
// float() of [p, q), stripped and without its sign, when it is no common form (or one past the
// exact steps): the grammar's walk, for every form.  The byte at q is a NUL.
Reading read_number(const char* p, const char* q, bool negative, double* out);
// float() of [p, q) with more whitespace around it than a space at either end.
Reading read_spaced(const char* p, const char* q, double* out);
// Whether [p, q) reads as a number, past the plain decimals.
Reading test_double_past_plain(const char* p, const char* q);
// float() of [p, q), past an unsigned shortest decimal (ascii.cpp): a sign or a space at
// either end, a repr's 17 digits, then every form.
Reading read_double_past_shortest(const char* p, const char* q, double* out);

// The commonest texts are told here, inlined into the caller, which then makes no call for
// them: a short decimal with neither sign nor whitespace by a word's test and one exact
// division.  Every other text is one call away, so that the caller's own path stays short
// and keeps few registers.
QUENFOLD_ALWAYS_INLINE inline Reading read_double_terminated(const char* p, const char* q,
                                                             double* out) {
    // 1 to 8 bytes: the whole length, so that an empty text (or one of 2**32 bytes) is none.
    if (static_cast<size_t>(q - p) - 1 < 8 && read_shortest_decimal(p, q, false, out)) {
        return Reading::number;
    }
    return read_double_past_shortest(p, q, out);
}

QUENFOLD_ALWAYS_INLINE inline Reading test_double_terminated(const char* p, const char* q) {
    // The commonest texts, up to 8 bytes with neither whitespace nor sign, are told before the
    // strip; a padded column's, a space at either end, right after, reached only from a space.
    // Longer plain decimals are one call away, which keeps the caller's registers few.  The NUL
    // at q ends an empty text.
    if (is_short_plain_decimal(p, q)) return Reading::number;
    if (*p == ' ' && q - p >= 2 && q[-1] == ' ' && is_short_plain_decimal(p + 1, q - 1)) {
        return Reading::number;
    }
    return test_double_past_plain(p, q);
}

Reading read_int32_terminated(const char* p, const char* q, int32_t* out);

}  // namespace quenfold::numbers
