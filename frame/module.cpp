#include "module.hpp"

#include <cstdint>
#include <cstdio>

#include "code.hpp"
#include "function.hpp"
#include "ref.hpp"
#include "state.hpp"
#include "strings.hpp"
#include "traceback.hpp"
#include "typed_result.hpp"
#include "vectorcalls.hpp"

// An embedding program sets this before the import to run the module as __main__.
// Its name is the library's own (quenfold_glyphwork_main_module, ...; see
// CMakeLists.txt).
extern "C" {
Py_EXPORTED_SYMBOL int32_t QUENFOLD_MAIN_MODULE_FLAG = 0;
}

namespace quenfold::frame {

namespace {

constexpr int kMajor = 3;
constexpr int kMinor = 13;

// Copies one attribute of the import spec; a missing one is skipped.  Returns
// -1 with an exception set.
int copy_spec_attribute(PyObject* spec, const char* from, PyObject* module, const char* to,
                        bool skip_none) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(spec, from, &found) < 0) return -1;
    Ref value = Ref::steal(found);
    if (!value || (skip_none && value.get() == Py_None)) return 0;
    return PyObject_SetAttrString(module, to, value.get());
}

// Everything the state holds belongs to the runtime that made it.  When that
// runtime is finalised (Py_FinalizeEx), the state is forgotten, not released,
// so that a runtime started later in the process (Py_Initialize again)
// initialises the module afresh instead of meeting a dead one.  The callbacks
// of Py_AtExit run once and are dropped, so each runtime gets its own.
int forget_state_at_finalisation() {
    if (Py_AtExit(forget_state) == 0) return 0;
    PyErr_Format(PyExc_ImportError,
                 "module '%s' cannot be loaded: its state must be forgotten when the runtime is "
                 "finalised, and Py_AtExit takes no more functions",
                 info.qualified_name);
    return -1;
}

PyObject* create(PyObject* spec, PyModuleDef*) noexcept {
    int64_t interpreter = PyInterpreterState_GetID(PyInterpreterState_Get());
    if (interpreter == -1) return nullptr;
    if (state.first_interpreter == -1) {
        if (forget_state_at_finalisation() < 0) return nullptr;
        state.first_interpreter = interpreter;
    } else if (state.first_interpreter != interpreter) {
        PyErr_SetString(PyExc_ImportError,
                        "Interpreter change detected - this module can only be loaded into one "
                        "interpreter per process.");
        return nullptr;
    }
    if (state.module) return state.module.new_ref().release();

    Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
    Ref module = name ? Ref::steal(PyModule_NewObject(name.get())) : Ref();
    if (!module) return nullptr;
    if (copy_spec_attribute(spec, "loader", module.get(), "__loader__", false) < 0 ||
        copy_spec_attribute(spec, "origin", module.get(), "__file__", false) < 0 ||
        copy_spec_attribute(spec, "parent", module.get(), "__package__", false) < 0 ||
        copy_spec_attribute(spec, "submodule_search_locations", module.get(), "__path__", true) <
            0) {
        return nullptr;
    }
    return module.release();
}

int warn_on_version_mismatch() {
    int major = static_cast<int>(Py_Version >> 24);
    int minor = static_cast<int>((Py_Version >> 16) & 0xff);
    if (major == kMajor && minor == kMinor) return 0;
    char message[200];
    std::snprintf(message, sizeof message,
                  "compile time Python version %d.%d of module '%.100s' %s runtime version %d.%d",
                  kMajor, kMinor, info.qualified_name, "does not match", major, minor);
    return PyErr_WarnEx(PyExc_RuntimeWarning, message, 1);
}

// Adds the module under its qualified name unless that entry exists.  Returns
// 1 when it placed the entry, 0 when it left an existing one, -1 on failure.
int register_in_sys_modules(PyObject* module) {
    PyObject* modules = PyImport_GetModuleDict();
    int present = PyDict_Contains(modules, str(s::module_name));
    if (present != 0) return present < 0 ? -1 : 0;
    return PyDict_SetItem(modules, str(s::module_name), module) < 0 ? -1 : 1;
}

// Takes back the entry register_in_sys_modules placed, while it still holds
// this module, so that a failed initialisation leaves no half-built module for
// a later import to find.  The reported exception stays as it is.
void unregister_from_sys_modules(PyObject* module) {
    Ref pending = Ref::steal(PyErr_GetRaisedException());
    PyObject* modules = PyImport_GetModuleDict();
    PyObject* found = nullptr;
    int present = PyDict_GetItemRef(modules, str(s::module_name), &found);
    Ref held = Ref::steal(found);
    if (present > 0 && held.get() == module) PyDict_DelItem(modules, str(s::module_name));
    // Neither lookup nor deletion of an interned str key fails in practice;
    // should one, the initialisation's own error is the one to report.
    PyErr_Clear();
    PyErr_SetRaisedException(pending.release());
}

// How far the exec steps got: what the failure exit reports and takes back.
struct Progress {
    int line = 0;             // of the failed step's traceback entry (0 for none)
    bool registered = false;  // the entry in sys.modules was placed by this step
};

// Binds each function at its definition line.  Returns -1 with an exception
// set and `progress` at the failed function's line.
int bind_functions(Progress& progress) {
    for (int i = 0; i < kFunctionCount; ++i) {
        const FunctionRow& row = info.functions[i];
        progress.line = row.definition_line();
        Ref function = new_function(row, state.code_objects[i], function_vectorcalls[i]);
        if (!function || PyDict_SetItem(state.namespace_dict, str(row.name), function.get()) < 0) {
            return -1;
        }
    }
    return 0;
}

// The exec steps in order.  Returns 0, or -1 with `progress` telling how far
// they got.
int run_exec_steps(PyObject* module, Progress& progress) {
    state.namespace_dict.keep(Ref::borrow(PyModule_GetDict(module)));
    state.builtins.keep(Ref::steal(PyImport_AddModuleRef("builtins")));
    if (!state.builtins || PyObject_SetAttrString(module, "__builtins__", state.builtins) < 0) {
        return -1;
    }
    if (warn_on_version_mismatch() < 0) return -1;
    state.empty_tuple.keep(Ref::steal(PyTuple_New(0)));
    state.empty_bytes.keep(Ref::steal(PyBytes_FromStringAndSize(nullptr, 0)));
    state.empty_str.keep(Ref::steal(PyUnicode_New(0, 0)));
    if (!state.empty_tuple || !state.empty_bytes || !state.empty_str) return -1;
    if (build_string_table() < 0) return -1;

    progress.line = 1;  // from here on a failure names the initialisation
    if (obtain_function_type() < 0) return -1;
    if (QUENFOLD_MAIN_MODULE_FLAG &&
        PyObject_SetAttr(module, str(s::dunder_name), str(s::dunder_main)) < 0) {
        return -1;
    }
    int registered = register_in_sys_modules(module);
    if (registered < 0) return -1;
    progress.registered = registered > 0;
    // What the module makes is forgotten with the state, by the module's hook.
    state.forget_module_objects = module_policy.forget;
    // The str methods the bodies call are looked up on their first use.
    if (module_policy.make_constants && module_policy.make_constants() < 0) return -1;
    if (build_code_objects() < 0) return -1;
    if (module_policy.bind_imports) {
        progress.line = module_policy.imports_line;
        if (module_policy.bind_imports() < 0) return -1;
    }
    if (bind_functions(progress) < 0) return -1;
    progress.line = 1;
    if (PyObject_SetAttrString(module, "TypedColumn",
                               reinterpret_cast<PyObject*>(state.typed_column_type.get())) < 0) {
        return -1;
    }
    Ref test = Ref::steal(PyDict_New());
    if (!test || PyDict_SetItem(state.namespace_dict, str(s::dunder_test), test.get()) < 0) {
        return -1;
    }
    return 0;
}

int exec(PyObject* module) noexcept {
    if (state.module) {
        if (state.module == module) return 0;
        PyErr_Format(PyExc_RuntimeError,
                     "Module '%s' has already been imported. Re-initialisation is not supported.",
                     info.short_name);
        return -1;
    }
    state.module.keep(Ref::borrow(module));
    Progress progress;
    if (run_exec_steps(module, progress) == 0) return 0;
    if (progress.line) add_init_traceback(progress.line);
    if (progress.registered) unregister_from_sys_modules(module);
    state.module.reset();
    return -1;
}

PyModuleDef_Slot slots[] = {
    {Py_mod_create, reinterpret_cast<void*>(create)},
    {Py_mod_exec, reinterpret_cast<void*>(exec)},
    {0, nullptr},
};

PyMethodDef no_methods[] = {{nullptr, nullptr, 0, nullptr}};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT,
    info.short_name,
    nullptr,
    0,
    no_methods,
    slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyObject* module_init() {
    return PyModuleDef_Init(&definition);
}

}  // namespace quenfold::frame
