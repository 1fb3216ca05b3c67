// Process-wide state of one module library.  Each library compiles the frame
// with its own generated table, so each has its own instance of all of this.
#pragma once

#include <Python.h>

#include <cstdint>

#include "module_table.hpp"
#include "str_method.hpp"

namespace quenfold::frame {

inline constexpr const ModuleInfo& info = generated::module_info;
inline constexpr int kStringCount = sizeof generated::string_lengths / sizeof(uint32_t);
inline constexpr int kLineTableCount = sizeof generated::line_table_lengths / sizeof(uint32_t);
inline constexpr int kFunctionCount = sizeof generated::functions / sizeof(FunctionRow);

struct State {
    PyObject* module = nullptr;
    int64_t first_interpreter = -1;
    PyObject* namespace_dict = nullptr;
    PyObject* builtins = nullptr;
    PyObject* empty_tuple = nullptr;
    PyObject* empty_bytes = nullptr;
    PyObject* empty_str = nullptr;
    PyObject* strings[kStringCount] = {};
    PyObject* line_tables[kLineTableCount] = {};
    PyObject* minus_one = nullptr;
    PyObject* not_found = nullptr;  // (-1, -1)
    PyObject* code_objects[kFunctionCount] = {};
    PyTypeObject* function_type = nullptr;
    PyTypeObject* function_metatype = nullptr;
    StrMethod str_methods[kStringCount];  // by method name, filled on first use
};

extern State state;

// A string of the module's table (borrowed; lives as long as the process).
inline PyObject* str(StringId id) {
    return state.strings[id];
}

// The C implementation of a str method called on an exact str.
inline Ref call_implementation(const StrMethod& method, PyObject* receiver) {
    switch (method.flags) {
        case METH_NOARGS:
            return Ref::steal(method.implementation(receiver, nullptr));
        case METH_FASTCALL:
            return Ref::steal(reinterpret_cast<PyCFunctionFast>(
                reinterpret_cast<void (*)()>(method.implementation))(receiver, nullptr, 0));
        default:
            return Ref::steal(reinterpret_cast<PyCFunctionFastWithKeywords>(
                reinterpret_cast<void (*)()>(method.implementation))(receiver, nullptr, 0,
                                                                     nullptr));
    }
}

// `str.<name>(receiver)` with no further arguments.  An exact str goes straight
// to the method's C implementation; anything else goes through the descriptor,
// whose receiver check raises the interpreter's own TypeError (e.g. for None).
inline Ref call_str_method(StringId name, PyObject* receiver) {
    const StrMethod& method = state.str_methods[name];
    if (method.implementation && PyUnicode_CheckExact(receiver)) {
        return call_implementation(method, receiver);
    }
    return call_str_method_through_lookup(name, receiver);
}

}  // namespace quenfold::frame
