#include "column.hpp"

#include "compiler.hpp"

namespace quenfold::frame {

QUENFOLD_COLD void refuse_single_text(PyObject* texts) {
    PyErr_Format(PyExc_TypeError, "a column of texts is expected, not a single %.200s",
                 Py_TYPE(texts)->tp_name);
}

QUENFOLD_COLD bool is_refusal() {
    return PyErr_ExceptionMatches(PyExc_ValueError) || PyErr_ExceptionMatches(PyExc_TypeError) ||
           PyErr_ExceptionMatches(PyExc_OverflowError);
}

QUENFOLD_COLD void malformed_value(const char* what, int64_t index) {
    PyErr_Format(PyExc_ValueError, "a malformed Arrow array: %s", what);
    note_index(index);
}

QUENFOLD_COLD void note_index(Py_ssize_t index) {
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    Ref note = Ref::steal(PyUnicode_FromFormat("at index %zd of the column", index));
    Ref noted;
    if (note)
        noted = Ref::steal(PyObject_CallMethodOneArg(exc.get(), str(s::add_note), note.get()));
    if (!noted) {
        // The exception of the failed note is raised instead, the text's own as its context.
        Ref failure = Ref::steal(PyErr_GetRaisedException());
        PyException_SetContext(failure.get(), exc.release());
        PyErr_SetRaisedException(failure.release());
        return;
    }
    PyErr_SetRaisedException(exc.release());
}

}  // namespace quenfold::frame
