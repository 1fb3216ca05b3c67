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

// The unbound method object `str.<name>`.
PyObject* str_method(StringId name);

// Every other case of call_str_method: the first call, receivers that are not
// exactly str, and methods without a direct implementation.
Ref call_str_method_through_lookup(StringId name, PyObject* receiver);

}  // namespace quenfold::frame
