// The vectorcall of an exported function: binding its arguments, then its
// body.  One vectorcall is instantiated per function (vectorcalls.cpp), so the body
// is called directly (and can be inlined) rather than through the row.
#pragma once

#include <Python.h>

#include <iterator>

#include "function.hpp"
#include "int32.hpp"
#include "table.hpp"

namespace quenfold::frame {

// The rare paths, out of line in binding.cpp.
PyObject* binding_failed(const FunctionRow& row);
PyObject* count_error(const FunctionRow& row, Py_ssize_t given);
int bind_keywords(const FunctionRow& row, PyObject* const* args, Py_ssize_t positional,
                  PyObject* kwnames, PyObject** slots);
PyObject* wrong_type(const FunctionRow& row, int param, PyObject* value);
PyObject* body_failed(const FunctionRow& row, int slot);

// What only the frame sees of a Call: making one from the bound arguments,
// the slots of the converted integers, and the line the body failed at.
struct CallAccess {
    template <typename F>
    static Call<F> bound(PyObject* const* args) {
        return Call<F>(args);
    }
    template <typename F>
    static int32_t* ints(Call<F>& call) {
        return call.ints_;
    }
    template <typename F>
    static int failed_slot(const Call<F>& call) {
        return call.failed_slot_;
    }
};

// The number of parameters of function F.
template <typename F>
inline constexpr int kParamCount = static_cast<int>(std::size(F::kinds));

// What a str parameter takes: exactly a str, or None.
inline bool is_text(PyObject* value) {
    return value == Py_None || PyUnicode_CheckExact(value);
}

// A keyword-only parameter's default, as the binding fills its slot.
inline PyObject* default_value(Default d) {
    return d == Default::true_ ? Py_True : Py_False;
}

// The parameter kinds are constants of F, so the checks of a function's
// parameters compile to straight code for that function.
template <typename F, Body<F> body>
PyObject* run(const FunctionRow& row, PyObject* const* bound) {
    constexpr const Kind* kind_of = F::kinds;
    Call<F> call = CallAccess::bound<F>(bound);
    for (int i = 0; i < kParamCount<F>; ++i) {
        if (kind_of[i] == Kind::int32 && to_int32(bound[i], &CallAccess::ints(call)[i]) < 0) {
            return binding_failed(row);
        }
    }
    for (int i = 0; i < kParamCount<F>; ++i) {
        PyObject* value = bound[i];
        if (kind_of[i] == Kind::str && !is_text(value)) {
            return wrong_type(row, i, value);
        }
    }
    Ref result = body(call);
    if (!result) return body_failed(row, CallAccess::failed_slot(call));
    return result.release();
}

// `noexcept` marks the functions the interpreter calls, and nothing else: this
// vectorcall, the module's create and exec steps (module.cpp), the function type's
// slots and the registry tag's destructor (function.cpp), the exit callback
// forget_state and PyInit_<Module>.  The libraries are built with
// -fno-exceptions; should anything ever throw, it ends the process there
// rather than unwinding through the interpreter's C frames.
template <typename F, Body<F> body>
PyObject* vectorcall(PyObject* self, PyObject* const* args, size_t nargsf,
                     PyObject* kwnames) noexcept {
    constexpr Py_ssize_t count = kParamCount<F>;
    const FunctionRow& row = *reinterpret_cast<FunctionObject*>(self)->row;
    Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
    if (!kwnames || PyTuple_GET_SIZE(kwnames) == 0) {
        if (positional != F::positional) return count_error(row, positional);
        if constexpr (F::positional == count) {
            return run<F, body>(row, args);
        } else {
            PyObject* slots[count];
            for (int i = 0; i < count; ++i)
                slots[i] = i < F::positional ? args[i] : default_value(F::defaults[i]);
            return run<F, body>(row, slots);
        }
    }
    PyObject* slots[count];
    if (bind_keywords(row, args, positional, kwnames, slots) < 0) return nullptr;
    return run<F, body>(row, slots);
}

}  // namespace quenfold::frame
