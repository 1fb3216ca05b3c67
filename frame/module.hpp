// The module definition and its two initialisation steps.
#pragma once

#include <Python.h>

namespace quenfold::frame {

PyObject* module_init();

}  // namespace quenfold::frame

// The entry point the import system calls by name, PyInit_<NAME>.
#define QUENFOLD_MODULE_ENTRY(NAME)            \
    PyMODINIT_FUNC PyInit_##NAME() noexcept {  \
        return quenfold::frame::module_init(); \
    }
