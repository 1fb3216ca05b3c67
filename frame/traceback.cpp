#include "traceback.hpp"

#include <frameobject.h>

namespace quenfold::frame {

namespace {

constexpr int kMaxLine = 128;
// An entry's code object depends on its name and line only; within a module a
// line belongs to one function, so two slots per line suffice: one for the
// function that owns the line, one for the initialisation.
PyCodeObject* entry_codes[kMaxLine][2] = {};

// A new reference to the code object of an entry, made once per (name, line).
PyCodeObject* entry_code(StringId name, int line) {
    bool init = name == s::init_name;
    bool cacheable = line >= 0 && line < kMaxLine;
    if (cacheable && entry_codes[line][init]) {
        Py_INCREF(entry_codes[line][init]);
        return entry_codes[line][init];
    }
    const char* file = PyUnicode_AsUTF8(str(s::source_path));
    const char* func = PyUnicode_AsUTF8(str(name));
    PyCodeObject* code = file && func ? PyCode_NewEmpty(file, func, line) : nullptr;
    if (code && cacheable) {
        Py_INCREF(code);
        entry_codes[line][init] = code;  // kept for later entries
    }
    return code;
}

}  // namespace

void add_traceback(StringId name, int line) {
    // Making the entry runs with the reported exception set aside: the frame
    // constructor, for one, takes any pending error for its own failure.
    PyObject* pending = PyErr_GetRaisedException();
    PyCodeObject* code = entry_code(name, line);
    PyFrameObject* frame =
        code ? PyFrame_New(PyThreadState_Get(), code, state.namespace_dict, nullptr) : nullptr;
    Py_XDECREF(code);
    if (!frame && PyErr_Occurred()) {
        Py_XDECREF(pending);  // the error raised while making the entry stands in its place
        return;
    }
    PyErr_SetRaisedException(pending);
    if (frame) {
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
    }
}

}  // namespace quenfold::frame
