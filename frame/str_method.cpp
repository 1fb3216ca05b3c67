/*
 * Resolves a str method by name on first use and keeps its descriptor in state.str_methods. The
 * slot also gets the C function when its calling convention allows a direct call. Once that is
 * there, calls on an exact str no longer need to come here.
 */
#include "str_method.hpp"

#include "state.hpp"

namespace quenfold::frame {

namespace {

constexpr int kCallFlags = METH_VARARGS | METH_NOARGS | METH_O | METH_FASTCALL | METH_KEYWORDS;

PyCFunction direct_implementation(PyObject* descriptor, int* flags) {
    if (!Py_IS_TYPE(descriptor, &PyMethodDescr_Type)) return nullptr;
    PyMethodDef* def = reinterpret_cast<PyMethodDescrObject*>(descriptor)->d_method;
    *flags = def->ml_flags & kCallFlags;
    // A METH_O method such as str.join needs an argument that these calls never pass, so it gets
    // null here and calling its descriptor raises the TypeError.
    switch (*flags) {
        case METH_NOARGS:
        case METH_FASTCALL:
        case METH_FASTCALL | METH_KEYWORDS:
            return def->ml_meth;
        default:
            return nullptr;
    }
}

const StrMethod* look_up_str_method(StringId name) {
    StrMethod& method = state.str_methods[name];
    if (method.descriptor) return &method;
    Ref descriptor =
        Ref::steal(PyObject_GetAttr(reinterpret_cast<PyObject*>(&PyUnicode_Type), str(name)));
    if (!descriptor) return nullptr;
    // The lookup may have let another thread fill the slot; keep the first.
    if (method.descriptor) return &method;
    method.implementation = direct_implementation(descriptor.get(), &method.flags);
    method.descriptor.keep(std::move(descriptor));
    return &method;
}

}  // namespace

Ref call_str_method_through_lookup(StringId name, PyObject* receiver) {
    const StrMethod* method = look_up_str_method(name);
    if (!method) return Ref();
    // The first call for a name arrives with its slot only just filled, so the direct path is
    // tested again here.
    if (method->implementation && PyUnicode_CheckExact(receiver)) {
        return call_implementation(*method, receiver);
    }
    return Ref::steal(PyObject_Vectorcall(method->descriptor, &receiver, 1, nullptr));
}

}  // namespace quenfold::frame
