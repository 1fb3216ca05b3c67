// The typed column object (TypedColumn), as the files of its type share it: a
// view of `length` values of a ColumnData from `offset` on.  A slice is another
// view of the same data, which the last of its holders frees.
#pragma once

#include <Python.h>

#include <cstdint>

#include "ref.hpp"
#include "typed_result.hpp"

namespace quenfold::frame {

struct ColumnObject {
    PyObject_HEAD ColumnData* data;
    int64_t offset;   // of the first value, in the data
    int64_t length;   // of the values seen
    int64_t missing;  // of those
    // What a buffer view of the column describes: one dimension of values.
    Py_ssize_t shape;
    Py_ssize_t stride;
    // Set while a fresh result, whose data nothing else holds, is made into an
    // engine's own column (result_kind.cpp): its buffer is then exported
    // writable, for the engine's array to own without a copy, whatever is
    // missing (a float64 column with NaN there).  Clear whenever the column
    // reaches the caller.
    bool handed_over;

    bool present(int64_t i) const { return data->present(offset + i); }
    template <typename T>
    const T* values() const {
        return static_cast<const T*>(data->values) + offset;
    }
};

// Sets bit i of the zeroed bitmap `bits` where value i of `c` is present: the
// validity of a column from its own first value (a slice's from its offset).
inline void pack_validity(const ColumnObject* c, uint8_t* bits) {
    for (int64_t i = 0; i < c->length; ++i) {
        bits[i >> 3] |= static_cast<uint8_t>(c->present(i) << (i & 7));
    }
}

inline ColumnObject* as_column(PyObject* self) {
    return reinterpret_cast<ColumnObject*>(self);
}

// A new TypedColumn type (one for both modules, which the shared registry holds:
// function.cpp), or null with an exception set.
PyTypeObject* make_typed_column_type();

// A column object of `length` values of `data` from `offset` on, taking over
// one hold of `data` (released on failure).
Ref column_view(ColumnData* data, int64_t offset, int64_t length);

// Arrow's format string of each element type.
constexpr const char* arrow_format(Element element) {
    return element == Element::float64 ? "g" : element == Element::int32 ? "i" : "b";
}

// The Arrow export (typed_arrow.cpp): __arrow_c_schema__ and __arrow_c_array__.
PyObject* arrow_c_schema(PyObject* self, PyObject*) noexcept;
PyObject* arrow_c_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept;

}  // namespace quenfold::frame
