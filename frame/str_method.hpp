// Calls of the str methods that bodies use, as `str.<name>(receiver)`.
#pragma once

#include <Python.h>

#include "ref.hpp"
#include "state.hpp"

namespace quenfold::frame {

// Every other case of call_str_method: the first call, receivers that are not
// exactly str, and methods without a direct implementation.
Ref call_str_method_through_lookup(StringId name, PyObject* receiver);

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
