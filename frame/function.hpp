// The function-object type of the exported functions, shared by both modules
// of a process through a registry module in sys.modules.
#pragma once

#include <Python.h>

#include "ref.hpp"
#include "table.hpp"

namespace quenfold::frame {

// The layout both libraries agree on; the registry's tag names it (function.cpp).
struct FunctionObject {
    PyObject_HEAD vectorcallfunc vectorcall;
    PyObject* dict;
    PyObject* weakrefs;
    PyObject* name;
    PyObject* qualname;
    PyObject* module;
    PyObject* doc;
    PyObject* code;
    PyObject* globals;
    PyObject* annotations;  // made on first access
    const FunctionRow* row;
};

// Fills state.function_type, state.function_metatype and
// state.typed_column_type, from the registry when another module made them
// first (both modules share them).  Returns -1 with an exception set.
int obtain_function_type();

// A new function object for `row`, called through `vectorcall`.
Ref new_function(const FunctionRow& row, PyObject* code, vectorcallfunc vectorcall);

}  // namespace quenfold::frame
