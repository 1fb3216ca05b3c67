// Whether two texts share a code point, in time linear in their lengths.
#pragma once

#include <Python.h>

namespace quenfold::glyphwork {

enum class Shared { yes, no, no_memory };

// Marks the code points of s2 in a table (a byte per code point when no code point both texts
// may hold lies above U+00FF, else a bit per code point), then looks up those of s1 in order
// and stops at the first that is marked.  Both are exact str.  no_memory: the table
// for code points beyond U+FFFF could not be allocated; no exception is set.
Shared shares_code_point(PyObject* s1, PyObject* s2);

}  // namespace quenfold::glyphwork
