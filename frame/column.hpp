// The column form of a one-text function: the single function's binding
// checks and body run over each text of a column, into a new list.  Each text
// goes through run<F, body>, as the argument of its own call would, so every
// result, error and traceback entry is the single function's; a failure then
// gets a note naming the text's index and the column's own entries.
#pragma once

#include <Python.h>

#include "column_input.hpp"
#include "compiler.hpp"
#include "state.hpp"
#include "typed_loop.hpp"
#include "vectorcall.hpp"

namespace quenfold::frame {

// The rare paths, out of line in column.cpp.
// Refuses a str or bytes given as the column: iterating it would convert its
// characters (or byte values) one by one.
void refuse_single_text(PyObject* texts);
// Adds the note "at index <index> of the column" to the pending exception.
void note_index(Py_ssize_t index);

// Flattened: the single function's checks, body and text reading are inlined
// into the loop, which then pays no call per text (a quarter of the cost of
// is_num_each on short decimals).
template <typename C, typename F, Body<F> body, typename Typed>
QUENFOLD_FLATTEN Ref column(Call<C>& call) {
    static_assert(kParamCount<F> == 1 && F::kinds[0] == Kind::str,
                  "a column form runs a function of one str parameter");
    const FunctionRow& single = info.functions[C::single];
    PyObject* texts = call[C::texts];
    Py_ssize_t index = 0;
    auto failed_at = [&](Py_ssize_t at) {
        note_index(at);
        return call.fail(C::text);
    };
    // A call that asks for a typed column or for strict=False is the typed
    // loop's (typed_loop.hpp), as is a column read in place, below.
    if (call[C::strict] != Py_True || call[C::typed] != Py_False) {
        return typed_column<C, F, body, Typed>(call);
    }

    if (PyTuple_CheckExact(texts)) {
        // A tuple cannot change while it is read, and holds its texts for us.
        const Py_ssize_t size = PyTuple_GET_SIZE(texts);
        PyObject* const* items = reinterpret_cast<PyTupleObject*>(texts)->ob_item;
        Ref results = Ref::steal(PyList_New(size));
        if (!results) return call.fail(C::definition);
        for (; index < size; ++index) {
            PyObject* value = run<F, body>(single, &items[index]);
            if (!value) return failed_at(index);
            PyList_SET_ITEM(results.get(), index, value);
        }
        return results;
    }

    if (PyList_CheckExact(texts)) {
        Ref results = Ref::steal(PyList_New(PyList_GET_SIZE(texts)));
        if (!results) return call.fail(C::definition);
        // Should a body ever let other code run, the list may change under the
        // loop: each text is held while it is read, and the size is read again
        // for each, so the list is read as a for loop reads it.
        for (; index < PyList_GET_SIZE(texts); ++index) {
            Ref text = Ref::borrow(PyList_GET_ITEM(texts, index));
            PyObject* item = text.get();
            Ref value = Ref::steal(run<F, body>(single, &item));
            if (!value) return failed_at(index);
            if (index < PyList_GET_SIZE(results.get())) [[likely]] {
                PyList_SET_ITEM(results.get(), index, value.release());
            } else if (PyList_Append(results.get(), value.get()) < 0) {
                return call.fail(C::definition);
            }
        }
        if (index < PyList_GET_SIZE(results.get()) &&
            PyList_SetSlice(results.get(), index, PyList_GET_SIZE(results.get()), nullptr) < 0) {
            return call.fail(C::definition);
        }
        return results;
    }

    if (PyUnicode_Check(texts) || PyBytes_Check(texts)) {
        refuse_single_text(texts);
        return call.fail(C::column);
    }
    {
        ColumnInput input;
        const int in_place = input.open(texts);
        if (in_place < 0) return call.fail(C::column);
        if (in_place) return typed_from_input<C, F, body, Typed>(call, input, true);
    }
    Ref iterator = Ref::steal(PyObject_GetIter(texts));
    if (!iterator) return call.fail(C::column);
    Ref results = Ref::steal(PyList_New(0));
    if (!results) return call.fail(C::definition);
    for (;; ++index) {
        Ref text = Ref::steal(PyIter_Next(iterator.get()));
        if (!text) {
            if (PyErr_Occurred()) return call.fail(C::column);
            return results;
        }
        PyObject* item = text.get();
        Ref value = Ref::steal(run<F, body>(single, &item));
        if (!value) return failed_at(index);
        if (PyList_Append(results.get(), value.get()) < 0) return call.fail(C::definition);
    }
}

}  // namespace quenfold::frame
