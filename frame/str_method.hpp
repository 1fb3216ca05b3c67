// Calls of the str methods that bodies use, as `str.<name>(receiver)`.
#pragma once

#include <Python.h>

#include "ref.hpp"
#include "table.hpp"

namespace quenfold::frame {

// One str method, looked up on first use and kept for the life of the process.
struct StrMethod {
    PyObject* descriptor = nullptr;
    PyCFunction implementation = nullptr;  // set when it can be called without arguments
    int flags = 0;
};

const StrMethod* look_up_str_method(StringId name);

// The unbound method object `str.<name>`.
PyObject* str_method(StringId name);

// `str.<name>(receiver)` with no further arguments.  An exact str goes straight
// to the method's C implementation; anything else goes through the descriptor,
// whose receiver check raises the interpreter's own TypeError (e.g. for None).
Ref call_str_method(StringId name, PyObject* receiver);

}  // namespace quenfold::frame
