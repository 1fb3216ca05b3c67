#include "traceback.hpp"

#include <frameobject.h>

namespace quenfold::frame {

namespace {

constexpr int kMaxLine = 128;
// An entry's code object depends on its name and line only; within a module a
// line belongs to one function, so two slots per line suffice: one for the
// function that owns the line, one for the initialisation.
PyCodeObject* entry_codes[kMaxLine][2] = {};

PyCodeObject* entry_code(StringId name, int line) {
    bool init = name == s::init_name;
    bool cacheable = line >= 0 && line < kMaxLine;
    if (cacheable && entry_codes[line][init]) return entry_codes[line][init];

    PyObject* pending = PyErr_GetRaisedException();
    const char* file = PyUnicode_AsUTF8(str(s::source_path));
    const char* func = PyUnicode_AsUTF8(str(name));
    PyCodeObject* code = file && func ? PyCode_NewEmpty(file, func, line) : nullptr;
    if (!code) {
        Py_XDECREF(pending);  // the new error stands in its place
        return nullptr;
    }
    PyErr_SetRaisedException(pending);
    if (cacheable) entry_codes[line][init] = code;  // kept for later entries
    return code;
}

}  // namespace

void add_traceback(StringId name, int line) {
    PyCodeObject* code = entry_code(name, line);
    if (!code) return;
    bool owned = !(line >= 0 && line < kMaxLine);
    PyFrameObject* frame = PyFrame_New(PyThreadState_Get(), code, state.namespace_dict, nullptr);
    if (owned) Py_DECREF(code);
    if (!frame) return;
    PyTraceBack_Here(frame);
    Py_DECREF(frame);
}

}  // namespace quenfold::frame
