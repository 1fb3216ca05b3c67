#include "column.hpp"

#include "compiler.hpp"

namespace quenfold::frame {

namespace {

// Whether nothing but the caller's reference holds `exc`: only then is it the
// call's own.  The interpreter hands out objects of its own again and again
// (when memory is out, its one preallocated MemoryError), and Python code may
// raise an exception that it keeps; a note or context written onto such an
// object would show in failures that have nothing to do with this call.
bool is_own(PyObject* exc) {
    return Py_REFCNT(exc) == 1;
}

// The text of the note: the one place it is made.  `held` is named when the
// single function's binding refused its type (what vectorcall.hpp's is_text refuses).
Ref note_text(const FunctionRow& row, Py_ssize_t index, PyObject* held) {
    PyObject* column = str(row.params[0]);
    if (held != nullptr && !is_text(held)) {
        // A str subclass (numpy.str_ from iterating a numpy array) is pointed to
        // the column of str it came from, the fix that keeps its data.
        const char* fix = PyUnicode_Check(held)
                              ? "a subclass of str, not a str; pass the column of str it came "
                                "from (a numpy array itself, or its .tolist())"
                              : "not a str; strict=False makes such a value missing";
        return Ref::steal(
            PyUnicode_FromFormat("at index %zd of the column (%U), which holds a %.200s, %s", index,
                                 column, Py_TYPE(held)->tp_name, fix));
    }
    return Ref::steal(PyUnicode_FromFormat("at index %zd of the column (%U)", index, column));
}

}  // namespace

QUENFOLD_COLD int refuse_not_bool(const char* keyword, PyObject* value) {
    PyErr_Format(PyExc_TypeError, "%s takes a bool (True or False), not %.200s", keyword,
                 Py_TYPE(value)->tp_name);
    return -1;
}

QUENFOLD_COLD QUENFOLD_NOINLINE void refuse_single_text(PyObject* texts) {
    PyErr_Format(PyExc_TypeError, "a column of texts is expected, not a single %.200s",
                 Py_TYPE(texts)->tp_name);
}

QUENFOLD_COLD bool is_refusal() {
    return PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_TypeError) ||
           PyErr_ExceptionMatches(PyExc_OverflowError);
}

QUENFOLD_COLD void malformed_value(const FunctionRow& row, const char* what, int64_t index) {
    PyErr_Format(PyExc_ValueError, "a malformed Arrow array: %s", what);
    note_place(row, index, nullptr);
}

QUENFOLD_COLD QUENFOLD_NOINLINE void note_place(const FunctionRow& row, Py_ssize_t index,
                                                PyObject* held) {
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    if (!is_own(exc.get())) {
        PyErr_SetRaisedException(exc.release());  // passed on as it is, without a note
        return;
    }
    Ref note = note_text(row, index, held);
    Ref noted;
    if (note)
        noted = Ref::steal(PyObject_CallMethodOneArg(exc.get(), str(s::add_note), note.get()));
    if (!noted) {
        // The exception of the failed note is raised instead, the text's own as
        // its context when that exception is this call's own too.
        Ref failure = Ref::steal(PyErr_GetRaisedException());
        if (is_own(failure.get())) PyException_SetContext(failure.get(), exc.release());
        PyErr_SetRaisedException(failure.release());
        return;
    }
    PyErr_SetRaisedException(exc.release());
}

// The empty slots are cut off first, so that releasing the list of a long
// column stopped early walks only the slots filled (a prefix: the loop fills
// them in order, and keeps no count of them, which would cost it per text).
QUENFOLD_COLD QUENFOLD_NOINLINE void release_unfinished(PyObject* list) {
    Ref held = Ref::steal(list);
    Py_ssize_t filled = 0;
    while (filled < PyList_GET_SIZE(list) && PyList_GET_ITEM(list, filled)) ++filled;
    Py_SET_SIZE(list, filled);
}

}  // namespace quenfold::frame
