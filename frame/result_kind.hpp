// The column forms' typed result in the kind of column the caller handed in:
// a pandas Series, a polars Series, a pyarrow array or chunked array for one of
// those, the typed column itself for any other (the package's
// quenfold/_result_kinds.py says how each engine builds its own).
#pragma once

#include <Python.h>

#include "ref.hpp"

namespace quenfold::frame {

// `column`, the typed column of the values of `texts`, in the kind of `texts`;
// null with an exception set.
Ref in_callers_kind(PyObject* texts, Ref column);

}  // namespace quenfold::frame
