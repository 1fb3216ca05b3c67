// The not-found result (-1, -1) of the search functions: one tuple for the
// module, made by its exec step (Glyphwork.cpp) and returned by every search
// that finds nothing.
#pragma once

#include <Python.h>

#include "ref.hpp"

namespace quenfold::glyphwork {

extern Kept<> not_found_span;

// A new reference to the not-found span.
inline Ref not_found() {
    return Ref::borrow(not_found_span);
}

}  // namespace quenfold::glyphwork
