#include "function.hpp"

#include <cstddef>

#include "ref.hpp"
#include "state.hpp"
#include "typed_column.hpp"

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
// The typed column type, one for both modules, is recorded beside them; its own
// name is public (quenfold.TypedColumn), where a pickle finds it.
constexpr const char* kColumnTypeName = "quenfold_typed_column";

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
    // The typed column objects and the data they share, which either library reads.
    tag.add("; typed columns of ");
    tag.add(sizeof(ColumnObject));
    tag.add(" bytes over data of ");
    tag.add(sizeof(ColumnData));
    return tag;
}

// The registry records it as the name of a capsule (the tag) that holds the
// types it was made with: only C code makes a capsule, so no Python object
// stands in for it by accident, and a module reuses only the types of a tag
// whose name is exactly its own.
constexpr LayoutTag kLayoutTag = make_layout_tag();

FunctionObject* as_function(PyObject* self) {
    return reinterpret_cast<FunctionObject*>(self);
}

// A cleared object (tp_clear during garbage collection) reads as None.
PyObject* new_ref_or_none(PyObject* value) {
    return Py_NewRef(value ? value : Py_None);
}

// The getter of one field.
template <PyObject* FunctionObject::* field>
PyObject* get_field(PyObject* self, void*) noexcept {
    return new_ref_or_none(as_function(self)->*field);
}

// The setter of a field that only a str may fill; `refusal` (the getset's
// closure) is the message for anything else.
template <PyObject* FunctionObject::* field>
int set_text_field(PyObject* self, PyObject* value, void* refusal) noexcept {
    if (!value || !PyUnicode_Check(value)) {
        PyErr_SetString(PyExc_TypeError, static_cast<const char*>(refusal));
        return -1;
    }
    Py_XSETREF(as_function(self)->*field, Py_NewRef(value));
    return 0;
}

int set_doc(PyObject* self, PyObject* value, void*) noexcept {
    Py_XSETREF(as_function(self)->doc, Py_NewRef(value ? value : Py_None));
    return 0;
}

PyObject* get_none(PyObject*, void*) noexcept {
    Py_RETURN_NONE;
}

// The defaults of the keyword-only parameters, None when there are none.  The
// names are the code object's: the row may be another library's, whose string
// ids are not this one's.
PyObject* get_kwdefaults(PyObject* self, void*) noexcept {
    FunctionObject* f = as_function(self);
    const FunctionRow& row = *f->row;
    if (row.positional == row.param_count || !f->code) Py_RETURN_NONE;
    Ref names = Ref::steal(PyCode_GetVarnames(reinterpret_cast<PyCodeObject*>(f->code)));
    Ref defaults = names ? Ref::steal(PyDict_New()) : Ref();
    if (!defaults) return nullptr;
    for (int i = row.positional; i < row.param_count; ++i) {
        PyObject* value = row.defaults[i] == Default::true_ ? Py_True : Py_False;
        if (PyDict_SetItem(defaults.get(), PyTuple_GET_ITEM(names.get(), i), value) < 0)
            return nullptr;
    }
    return defaults.release();
}

PyObject* get_annotations(PyObject* self, void*) noexcept {
    FunctionObject* f = as_function(self);
    if (!f->annotations && !(f->annotations = PyDict_New())) return nullptr;
    return Py_NewRef(f->annotations);
}

int set_annotations(PyObject* self, PyObject* value, void*) noexcept {
    if (value && value != Py_None && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XSETREF(as_function(self)->annotations, value == Py_None ? nullptr : Py_XNewRef(value));
    return 0;
}

PyGetSetDef getsets[] = {
    {"__name__", get_field<&FunctionObject::name>, set_text_field<&FunctionObject::name>, nullptr,
     const_cast<char*>("__name__ must be set to a string object")},
    {"__qualname__", get_field<&FunctionObject::qualname>,
     set_text_field<&FunctionObject::qualname>, nullptr,
     const_cast<char*>("__qualname__ must be set to a string object")},
    {"__doc__", get_field<&FunctionObject::doc>, set_doc, nullptr, nullptr},
    {"__code__", get_field<&FunctionObject::code>, nullptr, nullptr, nullptr},
    {"__globals__", get_field<&FunctionObject::globals>, nullptr, nullptr, nullptr},
    {"__closure__", get_none, nullptr, nullptr, nullptr},
    {"__defaults__", get_none, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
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
PyObject* reduce(PyObject* self, PyObject*) noexcept {
    return new_ref_or_none(as_function(self)->qualname);
}

PyMethodDef methods[] = {
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Read through an instance, the function binds like a Python function.
PyObject* descr_get(PyObject* self, PyObject* obj, PyObject*) noexcept {
    if (!obj || obj == Py_None) return Py_NewRef(self);
    return PyMethod_New(self, obj);
}

PyObject* repr(PyObject* self) noexcept {
    PyObject* qualname = as_function(self)->qualname;
    if (!qualname) return PyUnicode_FromFormat("<quenfold function at %p>", self);
    return PyUnicode_FromFormat("<quenfold function %U at %p>", qualname, self);
}

// The members that hold a reference, listed once: what the collector visits
// and what clear() drops.
constexpr PyObject* FunctionObject::* kHeldMembers[] = {
    &FunctionObject::dict,    &FunctionObject::name,        &FunctionObject::qualname,
    &FunctionObject::module,  &FunctionObject::doc,         &FunctionObject::code,
    &FunctionObject::globals, &FunctionObject::annotations,
};

int traverse(PyObject* self, visitproc visit, void* arg) noexcept {
    FunctionObject* f = as_function(self);
    Py_VISIT(Py_TYPE(self));
    for (PyObject* FunctionObject::* member : kHeldMembers) Py_VISIT(f->*member);
    return 0;
}

int clear(PyObject* self) noexcept {
    FunctionObject* f = as_function(self);
    for (PyObject* FunctionObject::* member : kHeldMembers) Py_CLEAR(f->*member);
    return 0;
}

void dealloc(PyObject* self) noexcept {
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

// The tag holds the types it was made with, as strong references that go
// with it.
struct TaggedTypes {
    PyObject* metatype;
    PyObject* function_type;
    PyObject* column_type;
};

void release_tagged_types(PyObject* tag) noexcept {
    auto* held = static_cast<TaggedTypes*>(PyCapsule_GetPointer(tag, PyCapsule_GetName(tag)));
    if (!held) return;
    Py_XDECREF(held->metatype);
    Py_XDECREF(held->function_type);
    Py_XDECREF(held->column_type);
    PyMem_RawFree(held);
}

struct SharedTypes {
    Owned<PyTypeObject> metatype;
    Owned<PyTypeObject> type;
    Owned<PyTypeObject> column_type;
};

// The types of this build's tag in the registry; none when the registry has no
// tag, or another build's.  Returns -1 with an exception set.
int tagged_types(PyObject* registry, SharedTypes& tagged) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(registry, kTagName, &found) < 0) return -1;
    Ref tag = Ref::steal(found);
    if (!tag || !PyCapsule_IsValid(tag.get(), kLayoutTag.text)) return 0;
    const auto* held = static_cast<TaggedTypes*>(PyCapsule_GetPointer(tag.get(), kLayoutTag.text));
    tagged.metatype = Owned<PyTypeObject>::borrow(reinterpret_cast<PyTypeObject*>(held->metatype));
    tagged.type = Owned<PyTypeObject>::borrow(reinterpret_cast<PyTypeObject*>(held->function_type));
    tagged.column_type =
        Owned<PyTypeObject>::borrow(reinterpret_cast<PyTypeObject*>(held->column_type));
    return 0;
}

// The type recorded under `name` (null when there is none), checked before it
// is reused: it must be the very type `tagged` that this build's tag holds.
// Neither the size nor a tag of the right name alone proves the layout: a type
// of another build, or any class, may have the size.  Returns -1 with an
// exception set.
int recorded_type(PyObject* registry, const char* name, Py_ssize_t expected_size,
                  const PyTypeObject* tagged, Owned<PyTypeObject>& recorded) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttrString(registry, name, &found) < 0) return -1;
    Ref attribute = Ref::steal(found);
    if (!attribute) return 0;
    if (!PyType_Check(attribute.get())) {
        PyErr_Format(PyExc_TypeError, "shared type '%.200s' is not a type object", name);
        return -1;
    }
    recorded = owned_as<PyTypeObject>(std::move(attribute));
    if (expected_size && recorded.get()->tp_basicsize != expected_size) {
        PyErr_Format(PyExc_TypeError, "shared type '%.200s' has the wrong size; rebuild the module",
                     name);
        return -1;
    }
    if (recorded.get() != tagged) {
        PyErr_Format(PyExc_TypeError,
                     "shared type '%.200s' was not made by this build of quenfold; rebuild the "
                     "module",
                     name);
        return -1;
    }
    return 0;
}

// A new type from the interpreter's type constructors.
Owned<PyTypeObject> made_type(PyObject* made) {
    // CPython 3.13 returns null without an exception when it cannot allocate
    // the copy of the type's name; that is a lack of memory too.
    if (!made && !PyErr_Occurred()) PyErr_NoMemory();
    return owned_as<PyTypeObject>(Ref::steal(made));
}

// Makes the types and this build's tag holding them, and records the tag.
// Returns -1 with an exception set.
int make_and_tag_types(PyObject* registry, SharedTypes& made) {
    made.metatype = made_type(
        PyType_FromSpecWithBases(&metatype_spec, reinterpret_cast<PyObject*>(&PyType_Type)));
    if (!made.metatype) return -1;
    made.type =
        made_type(PyType_FromMetaclass(made.metatype.get(), nullptr, &function_spec, nullptr));
    if (!made.type) return -1;
    made.column_type = made_type(reinterpret_cast<PyObject*>(make_typed_column_type()));
    if (!made.column_type) return -1;
    auto* held = static_cast<TaggedTypes*>(PyMem_RawMalloc(sizeof(TaggedTypes)));
    if (!held) {
        PyErr_NoMemory();
        return -1;
    }
    *held = TaggedTypes{made.metatype.object(), made.type.object(), made.column_type.object()};
    Ref tag = Ref::steal(PyCapsule_New(held, kLayoutTag.text, release_tagged_types));
    if (!tag) {
        PyMem_RawFree(held);
        return -1;
    }
    Py_INCREF(held->metatype);
    Py_INCREF(held->function_type);
    Py_INCREF(held->column_type);
    return PyObject_SetAttrString(registry, kTagName, tag.get());
}

}  // namespace

int obtain_function_type() {
    Ref registry = Ref::steal(PyImport_AddModuleRef(kRegistryName));
    if (!registry) return -1;
    // Both recorded types are checked before anything is made or recorded.
    SharedTypes tagged;
    Owned<PyTypeObject> metatype;
    Owned<PyTypeObject> type;
    Owned<PyTypeObject> column_type;
    if (tagged_types(registry.get(), tagged) < 0 ||
        recorded_type(registry.get(), kMetatypeName, 0, tagged.metatype.get(), metatype) < 0 ||
        recorded_type(registry.get(), kTypeName, sizeof(FunctionObject), tagged.type.get(), type) <
            0 ||
        recorded_type(registry.get(), kColumnTypeName, sizeof(ColumnObject),
                      tagged.column_type.get(), column_type) < 0) {
        return -1;
    }
    // Without this build's tag no type is recorded (one would have been
    // refused above), so this module is the first.  The tag is recorded
    // before the types' names, which a later module restores from the tag
    // when an initialisation failed between the two.
    if (!tagged.type && make_and_tag_types(registry.get(), tagged) < 0) return -1;
    if ((!metatype &&
         PyObject_SetAttrString(registry.get(), kMetatypeName, tagged.metatype.object()) < 0) ||
        (!type && PyObject_SetAttrString(registry.get(), kTypeName, tagged.type.object()) < 0) ||
        (!column_type && PyObject_SetAttrString(registry.get(), kColumnTypeName,
                                                tagged.column_type.object()) < 0)) {
        return -1;
    }
    state.function_metatype.keep(std::move(tagged.metatype));
    state.function_type.keep(std::move(tagged.type));
    state.typed_column_type.keep(std::move(tagged.column_type));
    return 0;
}

Ref new_function(const FunctionRow& row, PyObject* code, vectorcallfunc vectorcall) {
    FunctionObject* f = PyObject_GC_New(FunctionObject, state.function_type);
    if (!f) return Ref();
    f->vectorcall = vectorcall;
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
    return Owned<FunctionObject>::steal(f);
}

}  // namespace quenfold::frame
