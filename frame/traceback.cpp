#include "traceback.hpp"

#include <frameobject.h>

namespace quenfold::frame {

namespace {

// The code object of an entry, made once per (name, line).  Within a module a
// line belongs to one function, so two slots per line suffice: one for the
// function that owns the line, one for the initialisation.
Ref entry_code(StringId name, int line) {
    bool init = name == s::init_name;
    PyObject** cached =
        line >= 0 && line < kCachedEntryLines ? &state.entry_codes[line][init] : nullptr;
    if (cached && *cached) return Ref::borrow(*cached);
    const char* file = PyUnicode_AsUTF8(str(s::source_path));
    const char* func = PyUnicode_AsUTF8(str(name));
    Ref code = Ref::steal(
        file && func ? reinterpret_cast<PyObject*>(PyCode_NewEmpty(file, func, line)) : nullptr);
    // Making it may have let another thread fill the slot; keep the first.
    if (code && cached && !*cached) *cached = Ref::borrow(code.get()).release();
    return code;
}

}  // namespace

void add_traceback(StringId name, int line) {
    // Making the entry runs with the reported exception set aside: the frame
    // constructor, for one, takes any pending error for its own failure.
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    Ref code = entry_code(name, line);
    Ref frame =
        Ref::steal(code ? reinterpret_cast<PyObject*>(PyFrame_New(
                              PyThreadState_Get(), reinterpret_cast<PyCodeObject*>(code.get()),
                              state.namespace_dict, nullptr))
                        : nullptr);
    // The error raised while making the entry, if any, stands in its place.
    if (!frame && PyErr_Occurred()) return;
    PyErr_SetRaisedException(pending.release());
    if (frame) PyTraceBack_Here(reinterpret_cast<PyFrameObject*>(frame.get()));
}

}  // namespace quenfold::frame
