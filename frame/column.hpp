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

// The rare path, out of line in column.cpp (the others: typed_loop.hpp).
// Releases the list of a column's results left unfinished by a failure.
void release_unfinished(PyObject* list);

// The list of a column's results while the loop fills it, slot by slot from
// the first.  The collector does not track it until it is whole, and nothing
// else refers to it, so no Python code that a body or an iterator runs (a
// collector callback, another thread walking gc.get_objects(), a profile hook)
// can reach it while slots are empty, nor keep it past a failure.
class ResultList {
  public:
    explicit ResultList(Py_ssize_t size) : list_(Ref::steal(PyList_New(size))) {
        if (list_) PyObject_GC_UnTrack(list_.get());
    }
    ResultList(const ResultList&) = delete;
    ResultList& operator=(const ResultList&) = delete;
    // Left unfinished (a failure), the list is released with the results it holds.
    ~ResultList() {
        if (list_) release_unfinished(list_.release());
    }
    explicit operator bool() const { return static_cast<bool>(list_); }
    Py_ssize_t size() const { return PyList_GET_SIZE(list_.get()); }
    // Fills the empty slot `index`, taking the reference.
    void set(Py_ssize_t index, PyObject* value) { PyList_SET_ITEM(list_.get(), index, value); }
    // Appends a result, taking the reference.
    int append(PyObject* value) {
        Ref held = Ref::steal(value);
        return PyList_Append(list_.get(), value);
    }
    // The whole list of the first `filled` results (the slots a shrunken
    // column left empty are cut off), tracked again; null with the exception
    // set when the cut fails.
    Ref finish(Py_ssize_t filled) {
        if (filled < size() && PyList_SetSlice(list_.get(), filled, size(), nullptr) < 0) {
            return Ref();
        }
        PyObject_GC_Track(list_.get());
        return std::move(list_);
    }

  private:
    Ref list_;
};

// Flattened: the single function's checks, body and text reading are inlined
// into the loop, which then pays no call per text (a quarter of the cost of
// is_num_each on short decimals).
template <typename C, typename F, Body<F> body, typename Typed>
QUENFOLD_FLATTEN Ref column(Call<C>& call) {
    static_assert(kParamCount<F> == 1 && F::kinds[0] == Kind::str,
                  "a column form runs a function of one str parameter");
    static_assert(row_of<F>() >= 0 && row_of<C>() >= 0, "both functions have their rows");
    const FunctionRow& single = info.functions[row_of<F>()];
    PyObject* texts = call[C::texts];
    Py_ssize_t index = 0;
    // A text's failure: the single function's exception, noted, at the text line.
    auto failed_at = [&](Py_ssize_t at, PyObject* text) {
        note_place(info.functions[row_of<C>()], at, text);
        return call.fail(C::text);
    };
    // A signal handler's exception (KeyboardInterrupt), raised between two
    // texts: noted with the index of the next, at the line reading the column.
    auto interrupted = [&]() {
        if ((index & (kTextsPerSignalCheck - 1)) != 0 || index == 0) [[likely]]
            return false;
        if (PyErr_CheckSignals() == 0) return false;
        note_place(info.functions[row_of<C>()], index, nullptr);
        return true;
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
        ResultList results(size);
        if (!results) return call.fail(C::definition);
        for (; index < size; ++index) {
            if (interrupted()) return call.fail(C::column);
            PyObject* value = run<F, body>(single, &items[index]);
            if (!value) return failed_at(index, items[index]);
            results.set(index, value);
        }
        return results.finish(index);
    }

    if (PyList_CheckExact(texts)) {
        ResultList results(PyList_GET_SIZE(texts));
        if (!results) return call.fail(C::definition);
        // A signal handler (or a body that lets other code run) may change the
        // list under the loop: the size is read again for each text, after the
        // signal check, and each text is held while it is read, so the list is
        // read as a for loop reads it.
        for (;; ++index) {
            if (interrupted()) return call.fail(C::column);
            if (index >= PyList_GET_SIZE(texts)) break;
            Ref text = Ref::borrow(PyList_GET_ITEM(texts, index));
            PyObject* item = text.get();
            PyObject* value = run<F, body>(single, &item);
            if (!value) return failed_at(index, item);
            if (index < results.size()) [[likely]] {
                results.set(index, value);
            } else if (results.append(value) < 0) {
                return call.fail(C::definition);
            }
        }
        Ref whole = results.finish(index);
        if (!whole) return call.fail(C::definition);
        return whole;
    }

    if (std::optional<Ref> done = in_place_column<C, F, body, Typed>(call, texts, true)) {
        return std::move(*done);
    }
    Ref iterator = Ref::steal(PyObject_GetIter(texts));
    if (!iterator) return call.fail(C::column);
    ResultList results(0);
    if (!results) return call.fail(C::definition);
    for (;; ++index) {
        if (interrupted()) return call.fail(C::column);
        Ref text = Ref::steal(PyIter_Next(iterator.get()));
        if (!text) {
            if (PyErr_Occurred()) return call.fail(C::column);
            return results.finish(index);
        }
        PyObject* item = text.get();
        PyObject* value = run<F, body>(single, &item);
        if (!value) return failed_at(index, item);
        if (results.append(value) < 0) return call.fail(C::definition);
    }
}

}  // namespace quenfold::frame
