#include "function.hpp"

#include <cstddef>

#include "ref.hpp"
#include "state.hpp"

namespace quenfold::frame {

namespace {

// The types are recorded in the registry under their short names.  The dotted
// spec names put the registry's name in the types' repr and in the metatype's
// __module__; the function type's own __module__ is the descriptor of its
// instances' __module__ member (type(f).__module__ is not a string).
constexpr const char* kRegistryName = "_quenfold_shared";
constexpr const char* kTypeName = "quenfold_function";
constexpr const char* kMetatypeName = "quenfold_function_meta";
constexpr const char* kTypeSpecName = "_quenfold_shared.quenfold_function";
constexpr const char* kMetatypeSpecName = "_quenfold_shared.quenfold_function_meta";
constexpr const char* kTagName = "quenfold_function_layout";

// The text that identifies this build's function objects: the package version
// and where each field of FunctionObject lies.  A field renamed or dropped
// fails to compile here, one added changes the size.
struct LayoutTag {
    char text[200] = {};
    int length = 0;

    constexpr void add(const char* part) {
        while (*part) text[length++] = *part++;
    }
    constexpr void add(size_t number) {
        char digits[20] = {};
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number);
        while (count) text[length++] = digits[--count];
    }
};

constexpr LayoutTag make_layout_tag() {
    LayoutTag tag;
    tag.add("quenfold " QUENFOLD_VERSION " function objects of ");
    tag.add(sizeof(FunctionObject));
    tag.add(" bytes, fields at");
    for (size_t offset : {offsetof(FunctionObject, vectorcall), offsetof(FunctionObject, dict),
                          offsetof(FunctionObject, weakrefs), offsetof(FunctionObject, name),
                          offsetof(FunctionObject, qualname), offsetof(FunctionObject, module),
                          offsetof(FunctionObject, doc), offsetof(FunctionObject, code),
                          offsetof(FunctionObject, globals), offsetof(FunctionObject, annotations),
                          offsetof(FunctionObject, row)}) {
        tag.add(" ");
        tag.add(offset);
    }
    return tag;
}

// The registry records it as the name of a capsule: only C code makes one, so
// no Python object stands in for it by accident, and a module reuses the
// recorded types only when the name is exactly its own.
constexpr LayoutTag kLayoutTag = make_layout_tag();

FunctionObject* as_function(PyObject* self) {
    return reinterpret_cast<FunctionObject*>(self);
}

// A cleared object (tp_clear during garbage collection) reads as None.
PyObject* new_ref_or_none(PyObject* value) {
    return Py_NewRef(value ? value : Py_None);
}

PyObject* get_name(PyObject* self, void*) {
    return new_ref_or_none(as_function(self)->name);
}

int set_name(PyObject* self, PyObject* value, void*) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__name__ must be set to a string object");
        return -1;
    }
    Py_XSETREF(as_function(self)->name, Py_NewRef(value));
    return 0;
}

PyObject* get_qualname(PyObject* self, void*) {
    return new_ref_or_none(as_function(self)->qualname);
}

int set_qualname(PyObject* self, PyObject* value, void*) {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__qualname__ must be set to a string object");
        return -1;
    }
    Py_XSETREF(as_function(self)->qualname, Py_NewRef(value));
    return 0;
}

PyObject* get_doc(PyObject* self, void*) {
    return new_ref_or_none(as_function(self)->doc);
}

int set_doc(PyObject* self, PyObject* value, void*) {
    Py_XSETREF(as_function(self)->doc, Py_NewRef(value ? value : Py_None));
    return 0;
}

PyObject* get_code(PyObject* self, void*) {
    return new_ref_or_none(as_function(self)->code);
}
PyObject* get_globals(PyObject* self, void*) {
    return new_ref_or_none(as_function(self)->globals);
}
PyObject* get_none(PyObject*, void*) {
    Py_RETURN_NONE;
}

PyObject* get_annotations(PyObject* self, void*) {
    FunctionObject* f = as_function(self);
    if (!f->annotations && !(f->annotations = PyDict_New())) return nullptr;
    return Py_NewRef(f->annotations);
}

int set_annotations(PyObject* self, PyObject* value, void*) {
    if (value && value != Py_None && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(as_function(self)->annotations, value == Py_None ? nullptr : Py_XNewRef(value));
    return 0;
}

PyGetSetDef getsets[] = {
    {"__name__", get_name, set_name, nullptr, nullptr},
    {"__qualname__", get_qualname, set_qualname, nullptr, nullptr},
    {"__doc__", get_doc, set_doc, nullptr, nullptr},
    {"__code__", get_code, nullptr, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {"__closure__", get_none, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_none, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__dict__", PyObject_GenericGetDict, PyObject_GenericSetDict, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMemberDef members[] = {
    {"__module__", Py_T_OBJECT_EX, offsetof(FunctionObject, module), 0, nullptr},
    {"__dictoffset__", Py_T_PYSSIZET, offsetof(FunctionObject, dict), Py_READONLY, nullptr},
    {"__weaklistoffset__", Py_T_PYSSIZET, offsetof(FunctionObject, weakrefs), Py_READONLY, nullptr},
    {"__vectorcalloffset__", Py_T_PYSSIZET, offsetof(FunctionObject, vectorcall), Py_READONLY,
     nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// pickle stores a reference to the module attribute; copy returns the object.
PyObject* reduce(PyObject* self, PyObject*) {
    return new_ref_or_none(as_function(self)->qualname);
}

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Read through an instance, the function binds like a Python function.
PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) {
    if (!obj || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* repr(PyObject* self) {
    PyObject* qualname = as_function(self)->qualname;
    if (!qualname) return PyUnicode_FromFormat("<quenfold function at %p>", self);
    return PyUnicode_FromFormat("<quenfold function %U at %p>", qualname, self);
}

int traverse(PyObject* self, visitproc visit, void* arg) {
    FunctionObject* f = as_function(self);
    Py_VISIT(Py_TYPE(self));
    Py_VISIT(f->dict);
    Py_VISIT(f->name);
    Py_VISIT(f->qualname);
    Py_VISIT(f->module);
    Py_VISIT(f->doc);
    Py_VISIT(f->code);
    Py_VISIT(f->globals);
    Py_VISIT(f->annotations);
    return 0;
}

int clear(PyObject* self) {
    FunctionObject* f = as_function(self);
    Py_CLEAR(f->dict);
    Py_CLEAR(f->name);
    Py_CLEAR(f->qualname);
    Py_CLEAR(f->module);
    Py_CLEAR(f->doc);
    Py_CLEAR(f->code);
    Py_CLEAR(f->globals);
    Py_CLEAR(f->annotations);
    return 0;
}

void dealloc(PyObject* self) {
    PyTypeObject* type = Py_TYPE(self);
    PyObject_GC_UnTrack(self);
    if (as_function(self)->weakrefs) PyObject_ClearWeakRefs(self);
    clear(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot function_slots[] = {
    {Py_tp_getset, getsets},
    {Py_tp_members, members},
    {Py_tp_methods, methods},
    {Py_tp_descr_get, reinterpret_cast<void*>(descr_get)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_call, reinterpret_cast<void*>(PyVectorcall_Call)},
    {Py_tp_traverse, reinterpret_cast<void*>(traverse)},
    {Py_tp_clear, reinterpret_cast<void*>(clear)},
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {0, nullptr},
};

PyType_Spec function_spec = {
    kTypeSpecName,
    sizeof(FunctionObject),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
        Py_TPFLAGS_METHOD_DESCRIPTOR | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    function_slots,
};

PyType_Slot metatype_slots[] = {{0, nullptr}};

PyType_Spec metatype_spec = {
    kMetatypeSpecName, 0, 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, metatype_slots,
};

// Whether the registry's tag is this build's.  Returns 1 or 0, or -1 with an
// exception set.
int tag_matches(PyObject* registry) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(registry, kTagName, &found) < 0) return -1;
    Ref tag = Ref::steal(found);
    return tag && PyCapsule_IsValid(tag.get(), kLayoutTag.text);
}

// The type recorded under `name` by the module that initialised first, checked
// before it is reused; null without an exception when there is none.
Ref recorded_type(PyObject* registry, const char* name, Py_ssize_t expected_size) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(registry, name, &found) <= 0) return Ref();
    Ref recorded = Ref::steal(found);
    if (!PyType_Check(recorded.get())) {
        PyErr_Format(PyExc_TypeError, "shared type '%.200s' is not a type object", name);
        return Ref();
    }
    if (expected_size &&
        reinterpret_cast<PyTypeObject*>(recorded.get())->tp_basicsize != expected_size) {
        PyErr_Format(PyExc_TypeError, "shared type '%.200s' has the wrong size; rebuild the module",
                     name);
        return Ref();
    }
    // The same size is no proof of the same layout: a type of another build,
    // or any class, may have it.
    int matches = tag_matches(registry);
    if (matches < 0) return Ref();
    if (!matches) {
        PyErr_Format(PyExc_TypeError,
                     "shared type '%.200s' was not made by this build of quenfold; rebuild the "
                     "module",
                     name);
        return Ref();
    }
    return recorded;
}

// Records this build's tag, before any type it makes, so that the registry
// never holds a type of this build without it.
int record_tag(PyObject* registry) {
    int matches = tag_matches(registry);
    if (matches != 0) return matches < 0 ? -1 : 0;
    Ref tag =
        Ref::steal(PyCapsule_New(const_cast<char*>(kLayoutTag.text), kLayoutTag.text, nullptr));
    return tag ? PyObject_SetAttrString(registry, kTagName, tag.get()) : -1;
}

// A new type, recorded for the modules that come later.
Ref record_new_type(PyObject* registry, const char* name, Ref made) {
    if (!made) {
        // CPython 3.13 returns null without an exception when it cannot
        // allocate the copy of the type's name; that is a lack of memory too.
        if (!PyErr_Occurred()) PyErr_NoMemory();
        return Ref();
    }
    if (PyObject_SetAttrString(registry, name, made.get()) < 0) return Ref();
    return made;
}

Ref make_metatype() {
    PyObject* base = reinterpret_cast<PyObject*>(&PyType_Type);
    return Ref::steal(PyType_FromSpecWithBases(&metatype_spec, base));
}

Ref make_function_type() {
    return Ref::steal(
        PyType_FromMetaclass(state.function_metatype, nullptr, &function_spec, nullptr));
}

}  // namespace

int obtain_function_type() {
    Ref registry = Ref::steal(PyImport_AddModuleRef(kRegistryName));
    if (!registry) return -1;
    // Both recorded types are checked before anything is made or recorded.
    Ref metatype = recorded_type(registry.get(), kMetatypeName, 0);
    if (!metatype && PyErr_Occurred()) return -1;
    Ref type = recorded_type(registry.get(), kTypeName, sizeof(FunctionObject));
    if (!type && PyErr_Occurred()) return -1;
    if ((!metatype || !type) && record_tag(registry.get()) < 0) return -1;
    if (!metatype) {
        metatype = record_new_type(registry.get(), kMetatypeName, make_metatype());
        if (!metatype) return -1;
    }
    Py_XSETREF(state.function_metatype, reinterpret_cast<PyTypeObject*>(metatype.release()));
    if (!type) {
        type = record_new_type(registry.get(), kTypeName, make_function_type());
        if (!type) return -1;
    }
    Py_XSETREF(state.function_type, reinterpret_cast<PyTypeObject*>(type.release()));
    return 0;
}

PyObject* new_function(const FunctionRow& row, PyObject* code, vectorcallfunc entry) {
    FunctionObject* f = PyObject_GC_New(FunctionObject, state.function_type);
    if (!f) return nullptr;
    f->vectorcall = entry;
    f->dict = nullptr;
    f->weakrefs = nullptr;
    f->name = Py_NewRef(str(row.name));
    f->qualname = Py_NewRef(str(row.name));
    f->module = Py_NewRef(str(s::module_name));
    f->doc = Py_NewRef(Py_None);
    f->code = Py_NewRef(code);
    f->globals = Py_NewRef(state.namespace_dict);
    f->annotations = nullptr;
    f->row = &row;
    PyObject_GC_Track(f);
    return reinterpret_cast<PyObject*>(f);
}

}  // namespace quenfold::frame
