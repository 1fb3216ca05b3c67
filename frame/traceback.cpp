#include "traceback.hpp"

#include <frameobject.h>

namespace quenfold::frame {

namespace {

// A new code object for an entry naming `name` at `line`.
Owned<PyCodeObject> new_entry_code(StringId name, int line) {
    const char* file = PyUnicode_AsUTF8(str(s::source_path));
    const char* func = PyUnicode_AsUTF8(str(name));
    if (!file || !func) return Owned<PyCodeObject>();
    return Owned<PyCodeObject>::steal(PyCode_NewEmpty(file, func, line));
}

// The code object of function `row`'s entry at its line `slot`.  The cache is
// indexed by the row itself, so one function's entry never stands for another's.
Owned<PyCodeObject> function_entry_code(const FunctionRow& row, int slot) {
    Kept<PyCodeObject>& cached = state.entry_codes[&row - info.functions][slot];
    if (cached) return cached.new_ref();
    Owned<PyCodeObject> code = new_entry_code(row.qualified_name, row.lines[slot]);
    // Making it may have let another thread fill the slot; keep the first.
    if (code && !cached) cached.keep(Owned<PyCodeObject>::borrow(code.get()));
    return code;
}

// Adds an entry with the code object `make_code()` gives (null with an
// exception set when it cannot be made).  Making it runs with the reported
// exception set aside: the frame constructor, for one, takes any pending error
// for its own failure.
template <typename MakeCode>
void add_entry(MakeCode make_code) {
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    Owned<PyCodeObject> code = make_code();
    auto frame = Owned<PyFrameObject>::steal(
        code ? PyFrame_New(PyThreadState_Get(), code.get(), state.namespace_dict, nullptr)
             : nullptr);
    // The error raised while making the entry, if any, stands in its place.
    if (!frame && PyErr_Occurred()) return;
    PyErr_SetRaisedException(pending.release());
    if (frame) PyTraceBack_Here(frame.get());
}

}  // namespace

void add_function_traceback(const FunctionRow& row, int slot) {
    add_entry([&] { return function_entry_code(row, slot); });
}

void add_init_traceback(int line) {
    add_entry([&] { return new_entry_code(s::init_name, line); });
}

}  // namespace quenfold::frame
