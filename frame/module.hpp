// The module definition and its two initialisation steps.
#pragma once

#include <Python.h>

namespace quenfold::frame {

PyObject* module_init();

// What one module adds to the frame's exec step, for objects and imports that
// are that module's own.  Each module defines `module_policy` in its own code
// (modules/<module>/<Module>.cpp); a member left null adds nothing.  Each
// function returns 0, or -1 with an exception set.
struct ModulePolicy {
    // Makes the module's own constants, once the module is in sys.modules and
    // before the code objects are made; a failure names line 1.
    int (*make_constants)() = nullptr;
    // Binds what the module imports in its namespace, after the code objects
    // are made and before the functions are bound; a failure names
    // `imports_line`.
    int (*bind_imports)() = nullptr;
    int imports_line = 1;
    // Forgets what make_constants made without releasing it, as forget_state()
    // does the frame's objects (state.hpp); the exec step hands it to the state.
    void (*forget)() = nullptr;
};

extern const ModulePolicy module_policy;

}  // namespace quenfold::frame

// The entry point the import system calls by name, PyInit_<NAME>.
#define QUENFOLD_MODULE_ENTRY(NAME)            \
    PyMODINIT_FUNC PyInit_##NAME() noexcept {  \
        return quenfold::frame::module_init(); \
    }
