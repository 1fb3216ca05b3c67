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
};

extern State state;

// A string of the module's table (borrowed; lives as long as the process).
inline PyObject* str(StringId id) {
    return state.strings[id];
}

}  // namespace quenfold::frame
