// int(text) in base 10 for the plain texts, read without the interpreter's parser.
#pragma once

#include <Python.h>

#include <cstdint>

namespace quenfold::transmute {

// Whether the exact str `text` is a plain ASCII decimal whose value fits in 32 bits, and then
// its value in *out: optional surrounding whitespace, an optional sign, digits with single
// underscores between them, as int() reads them.  False for every other text (also for a
// number beyond 32 bits), which is the interpreter's to judge; *out is then unspecified.
bool read_decimal_int32(PyObject* text, int32_t* out);
// The same for the ASCII text [p, q).
bool read_decimal_int32(const char* p, const char* q, int32_t* out);

}  // namespace quenfold::transmute
