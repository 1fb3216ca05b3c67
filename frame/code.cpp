#include "code.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include <opcode.h>

#include "ref.hpp"
#include "state.hpp"

namespace quenfold::frame {

namespace {

Ref parameter_names(const FunctionRow& row) {
    Ref names = Ref::steal(PyTuple_New(row.param_count));
    if (!names) return Ref();
    for (int i = 0; i < row.param_count; ++i) {
        PyTuple_SET_ITEM(names.get(), i, Py_NewRef(str(row.params[i])));
    }
    return names;
}

// The bytecode length a line table of `table_bytes` bytes asks for.
constexpr Py_ssize_t bytecode_length(Py_ssize_t table_bytes) {
    return (2 * table_bytes) / 4 * 4 + 4;
}

// Bytecode just long enough for the line table.  The functions never run it,
// but Python code can (types.FunctionType(f.__code__, {})), and all-zero code
// units would abort the interpreter; so it opens with instructions that raise
// AssertionError, and the rest stays zero.
Ref bytecode_for(PyObject* line_table) {
    Py_ssize_t length = bytecode_length(PyBytes_GET_SIZE(line_table));
    Ref code = Ref::steal(PyBytes_FromStringAndSize(nullptr, length));
    if (!code) return Ref();
    unsigned char* units = reinterpret_cast<unsigned char*>(PyBytes_AS_STRING(code.get()));
    memset(units, 0, length);
    constexpr unsigned char guard[] = {RESUME, 0, LOAD_ASSERTION_ERROR, 0, RAISE_VARARGS, 1};
    // std::min_element, as libc++ 14 has no std::ranges::min_element.
    static_assert(
        sizeof guard <= bytecode_length(*std::min_element(std::begin(generated::line_table_lengths),
                                                          std::end(generated::line_table_lengths))),
        "the bytecode of the shortest line table holds the guard");
    memcpy(units, guard, sizeof guard);
    return code;
}

Owned<PyCodeObject> code_object(const FunctionRow& row) {
    PyObject* line_table = state.line_tables[row.line_table];
    Ref names = parameter_names(row);
    Ref bytecode = names ? bytecode_for(line_table) : Ref();
    if (!bytecode) return Owned<PyCodeObject>();
    PyObject* name = str(row.name);
    return Owned<PyCodeObject>::steal(PyUnstable_Code_NewWithPosOnlyArgs(
        row.positional, 0, row.param_count - row.positional, row.param_count, 0,
        CO_OPTIMIZED | CO_NEWLOCALS, bytecode.get(), state.empty_tuple, state.empty_tuple,
        names.get(), state.empty_tuple, state.empty_tuple, str(s::source_path), name, name,
        row.definition_line(), line_table, state.empty_bytes));
}

}  // namespace

int build_code_objects() {
    for (int i = 0; i < kFunctionCount; ++i) {
        Ref code = code_object(info.functions[i]);
        if (!code) return -1;
        state.code_objects[i].keep(std::move(code));
    }
    return 0;
}

}  // namespace quenfold::frame
