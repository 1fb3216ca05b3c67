#include "typed_result.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "arrow_abi.hpp"
#include "compiler.hpp"
#include "state.hpp"

namespace quenfold::frame {

namespace {

struct ColumnObject {
    PyObject_HEAD ColumnData* data;
    // What a buffer view of the column describes: one dimension of values.
    Py_ssize_t shape;
    Py_ssize_t stride;
};

ColumnObject* as_column(PyObject* self) {
    return reinterpret_cast<ColumnObject*>(self);
}

constexpr int64_t kBytesPerBitmap = 8;  // a bitmap is allocated in whole words

// The most values a column holds: its bytes (8 a value at most) and its
// bitmap's, and a capacity grown by half again, are then all computed without
// overflow.
constexpr int64_t kMaxValues = PTRDIFF_MAX / 8 / 2;

int64_t bitmap_bytes(int64_t values) {
    return (values + 63) / 64 * kBytesPerBitmap;
}

// The names of the element types, as the column's repr and its pickle give them.
const char* element_name(Element element) {
    switch (element) {
        case Element::float64:
            return "float64";
        case Element::int32:
            return "int32";
        case Element::boolean:
            return "bool";
    }
    return "";
}

// Arrow's format string and the buffer protocol's format of each element type.
const char* arrow_format(Element element) {
    return element == Element::float64 ? "g" : element == Element::int32 ? "i" : "b";
}
char* buffer_format(Element element) {
    static char formats[][2] = {"d", "i", "?"};
    return formats[static_cast<int>(element)];
}

// A large result is written once, front to back: on Linux, huge pages for it take one fault per
// 2 MiB instead of one per 4 KiB page (where the system leaves huge pages to each mapping).
void advise_huge_pages(void* buffer, int64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    if (bytes < static_cast<int64_t>(2 * kHuge)) return;
    const auto first = (reinterpret_cast<uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
    const auto last = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

}  // namespace

ColumnData* ColumnData::make(Element element, int64_t capacity) {
    if (capacity > kMaxValues) return nullptr;
    auto* data = static_cast<ColumnData*>(std::malloc(sizeof(ColumnData)));
    if (!data) return nullptr;
    new (data)
        ColumnData{{1}, element, 0, capacity < 1 ? 1 : capacity, 0, nullptr, nullptr, nullptr};
    data->values = std::malloc(data->capacity * data->value_size());
    if (!data->values) {
        data->let_go();
        return nullptr;
    }
    advise_huge_pages(data->values, data->capacity * data->value_size());
    return data;
}

void ColumnData::let_go() {
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::free(values);
    std::free(validity);
    std::free(packed);
    this->~ColumnData();
    std::free(this);
}

QUENFOLD_COLD int grow_column(ColumnData* data, int64_t needed) {
    if (needed > kMaxValues) {
        PyErr_NoMemory();
        return -1;
    }
    int64_t capacity = data->capacity;
    while (capacity < needed) capacity += capacity / 2 + 8;
    if (capacity > kMaxValues) capacity = kMaxValues;
    void* values = std::realloc(data->values, capacity * data->value_size());
    if (!values) {
        PyErr_NoMemory();
        return -1;
    }
    data->values = values;
    if (data->validity) {
        auto* validity =
            static_cast<uint8_t*>(std::realloc(data->validity, bitmap_bytes(capacity)));
        if (!validity) {
            PyErr_NoMemory();
            return -1;
        }
        const int64_t had = bitmap_bytes(data->capacity);
        std::memset(validity + had, 0xff, bitmap_bytes(capacity) - had);
        data->validity = validity;
    }
    data->capacity = capacity;
    return 0;
}

// The bitmap is made on the first missing value, every value present until then.
QUENFOLD_COLD int mark_missing(ColumnData* data, int64_t index) {
    if (!data->validity) {
        const int64_t bytes = bitmap_bytes(data->capacity);
        data->validity = static_cast<uint8_t*>(std::malloc(bytes));
        if (!data->validity) {
            PyErr_NoMemory();
            return -1;
        }
        std::memset(data->validity, 0xff, bytes);
    }
    data->validity[index >> 3] &= static_cast<uint8_t>(~(1u << (index & 7)));
    ++data->missing;
    return 0;
}

namespace {

// Value `i` as a Python object, None where it is missing.
PyObject* item_object(const ColumnData* data, int64_t i) {
    if (!data->present(i)) Py_RETURN_NONE;
    switch (data->element) {
        case Element::float64:
            return PyFloat_FromDouble(static_cast<const double*>(data->values)[i]);
        case Element::int32:
            return PyLong_FromLong(static_cast<const int32_t*>(data->values)[i]);
        case Element::boolean:
            return Py_NewRef(static_cast<const bool*>(data->values)[i] ? Py_True : Py_False);
    }
    return nullptr;
}

void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    as_column(self)->data->let_go();
    type->tp_free(self);
    Py_DECREF(type);
}

Py_ssize_t length(PyObject* self) noexcept {
    return as_column(self)->data->length;
}

PyObject* item(PyObject* self, Py_ssize_t i) noexcept {
    const ColumnData* data = as_column(self)->data;
    if (i < 0 || i >= data->length) {
        PyErr_SetString(PyExc_IndexError, "typed column index out of range");
        return nullptr;
    }
    return item_object(data, i);
}

PyObject* tolist(PyObject* self, PyObject*) noexcept {
    const ColumnData* data = as_column(self)->data;
    // Filled in full before it is returned: a half-made list is never seen.
    Ref list = Ref::steal(PyList_New(data->length));
    if (!list) return nullptr;
    for (int64_t i = 0; i < data->length; ++i) {
        PyObject* value = item_object(data, i);
        if (!value) return nullptr;
        PyList_SET_ITEM(list.get(), i, value);
    }
    return list.release();
}

PyObject* repr(PyObject* self) noexcept {
    const ColumnData* data = as_column(self)->data;
    return PyUnicode_FromFormat("<TypedColumn of %lld %s values, %lld missing>",
                                static_cast<long long>(data->length), element_name(data->element),
                                static_cast<long long>(data->missing));
}

PyObject* get_null_count(PyObject* self, void*) noexcept {
    return PyLong_FromLongLong(as_column(self)->data->missing);
}

PyObject* get_element(PyObject* self, void*) noexcept {
    return PyUnicode_FromString(element_name(as_column(self)->data->element));
}

// numpy reads the values in place; a column with missing values has no buffer
// of its own values alone, so numpy then reads it as a sequence (None where a
// value is missing).
int get_buffer(PyObject* self, Py_buffer* view, int flags) noexcept {
    ColumnObject* column = as_column(self);
    ColumnData* data = column->data;
    if (data->missing) {
        PyErr_Format(PyExc_BufferError,
                     "a typed column with %lld missing values has no buffer of its values "
                     "alone; its Arrow export (__arrow_c_array__) holds them with their validity",
                     static_cast<long long>(data->missing));
        return -1;
    }
    if (PyBuffer_FillInfo(view, self, data->values, data->length * data->value_size(), 1, flags) <
        0) {
        return -1;
    }
    view->itemsize = data->value_size();
    view->format = (flags & PyBUF_FORMAT) ? buffer_format(data->element) : nullptr;
    column->shape = data->length;
    column->stride = data->value_size();
    view->ndim = 1;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &column->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &column->stride : nullptr;
    return 0;
}

// --- the Arrow export ---

void release_schema(ArrowSchema* schema) {
    schema->release = nullptr;
}

struct Exported {
    ColumnData* data;
    const void* buffers[2];
};

// Called by the consumer, on any thread, with or without the interpreter.
void release_array(ArrowArray* array) {
    auto* exported = static_cast<Exported*>(array->private_data);
    exported->data->let_go();
    std::free(exported);
    array->release = nullptr;
}

template <typename T, const char* name>
void free_capsule(PyObject* capsule) noexcept {
    auto* held = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
    if (!held) {
        PyErr_WriteUnraisable(capsule);
        return;
    }
    if (held->release) held->release(held);
    std::free(held);
}

Ref schema_capsule(Element element) {
    auto* schema = static_cast<ArrowSchema*>(std::malloc(sizeof(ArrowSchema)));
    if (!schema) return Ref::steal(PyErr_NoMemory());
    *schema = ArrowSchema{
        arrow_format(element), "",     nullptr, ARROW_FLAG_NULLABLE, 0, nullptr, nullptr,
        release_schema,        nullptr};
    Ref capsule = Ref::steal(PyCapsule_New(schema, arrow::kSchemaCapsule,
                                           free_capsule<ArrowSchema, arrow::kSchemaCapsule>));
    if (!capsule) std::free(schema);
    return capsule;
}

// A boolean column's values as Arrow's bitmap, made once.
int pack_booleans(ColumnData* data) {
    if (data->packed) return 0;
    const int64_t bytes = bitmap_bytes(data->length);
    data->packed = static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1));
    if (!data->packed) {
        PyErr_NoMemory();
        return -1;
    }
    const bool* values = data->values_of<bool>();
    for (int64_t i = 0; i < data->length; ++i) {
        data->packed[i >> 3] |= static_cast<uint8_t>(values[i] << (i & 7));
    }
    return 0;
}

Ref array_capsule(ColumnData* data) {
    if (data->element == Element::boolean && pack_booleans(data) < 0) return Ref();
    auto* array = static_cast<ArrowArray*>(std::malloc(sizeof(ArrowArray)));
    auto* exported = static_cast<Exported*>(std::malloc(sizeof(Exported)));
    if (!array || !exported) {
        std::free(array);
        std::free(exported);
        return Ref::steal(PyErr_NoMemory());
    }
    data->hold();
    *exported = Exported{
        data, {data->validity, data->element == Element::boolean ? data->packed : data->values}};
    *array = ArrowArray{data->length, data->missing, 0,       2, 0, exported->buffers, nullptr,
                        nullptr,      release_array, exported};
    Ref capsule = Ref::steal(
        PyCapsule_New(array, arrow::kArrayCapsule, free_capsule<ArrowArray, arrow::kArrayCapsule>));
    if (!capsule) {
        release_array(array);
        std::free(array);
    }
    return capsule;
}

PyObject* arrow_c_schema(PyObject* self, PyObject*) noexcept {
    return schema_capsule(as_column(self)->data->element).release();
}

// A requested schema is a request the producer may decline (the interface's
// words): the column is exported as it is.
PyObject* arrow_c_array(PyObject* self, PyObject* const*, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    const Py_ssize_t given = nargs + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    if (given > 1) {
        PyErr_Format(PyExc_TypeError, "__arrow_c_array__() takes at most 1 argument (%zd given)",
                     given);
        return nullptr;
    }
    ColumnData* data = as_column(self)->data;
    Ref schema = schema_capsule(data->element);
    Ref array = schema ? array_capsule(data) : Ref();
    if (!array) return nullptr;
    return PyTuple_Pack(2, schema.get(), array.get());
}

// Pickled as its element type, length, values and validity, which the type's
// constructor takes back.
PyObject* reduce(PyObject* self, PyObject*) noexcept {
    const ColumnData* data = as_column(self)->data;
    Ref values = Ref::steal(PyBytes_FromStringAndSize(static_cast<const char*>(data->values),
                                                      data->length * data->value_size()));
    Ref validity = data->validity
                       ? Ref::steal(PyBytes_FromStringAndSize(
                             reinterpret_cast<const char*>(data->validity), (data->length + 7) / 8))
                       : Ref::borrow(Py_None);
    if (!values || !validity) return nullptr;
    return Py_BuildValue("O(sLOO)", Py_TYPE(self), element_name(data->element),
                         static_cast<long long>(data->length), values.get(), validity.get());
}

int64_t count_missing(const uint8_t* validity, int64_t length) {
    int64_t present = 0;
    for (int64_t i = 0; i < length; ++i) present += (validity[i >> 3] >> (i & 7)) & 1;
    return length - present;
}

// Whether every byte is 0 or 1, the only bytes a bool may hold: any other would
// be read as True by one view of the column and as False by another.
bool holds_booleans(const Py_buffer& values) {
    const auto* bytes = static_cast<const unsigned char*>(values.buf);
    for (Py_ssize_t i = 0; i < values.len; ++i) {
        if (bytes[i] > 1) return false;
    }
    return true;
}

// TypedColumn(element, length, values, validity): the column its pickle holds.
PyObject* column_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    static const char* keywords[] = {"element", "length", "values", "validity", nullptr};
    const char* name;
    long long length;
    Py_buffer values;
    PyObject* validity;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "sLy*O:TypedColumn",
                                     const_cast<char**>(keywords), &name, &length, &values,
                                     &validity)) {
        return nullptr;
    }
    Element element = Element::float64;
    bool known = false;
    for (Element e : {Element::float64, Element::int32, Element::boolean}) {
        if (std::strcmp(name, element_name(e)) == 0) element = e, known = true;
    }
    // The length is checked against the values' bytes by a division, which
    // cannot wrap as length * size could.
    const int64_t value_size = element_size(element);
    const char* problem = !known       ? "an element type float64, int32 or bool"
                          : length < 0 ? "a length of at least 0"
                          : values.len % value_size != 0 || values.len / value_size != length
                              ? "values of length * the element's size bytes"
                          : element == Element::boolean && !holds_booleans(values)
                              ? "bool values of bytes 0 and 1 only"
                              : nullptr;
    ColumnData* data = problem ? nullptr : ColumnData::make(element, length);
    const int64_t size = values.len;
    if (data && !problem && validity != Py_None) {
        char* bits;
        Py_ssize_t bits_size;
        if (!PyBytes_Check(validity) || PyBytes_AsStringAndSize(validity, &bits, &bits_size) < 0 ||
            bits_size != (length + 7) / 8) {
            problem = "a validity of None or bytes of (length + 7) // 8 bytes";
        } else if ((data->validity =
                        static_cast<uint8_t*>(std::calloc(bitmap_bytes(data->capacity), 1)))) {
            std::memcpy(data->validity, bits, bits_size);
            data->missing = count_missing(data->validity, length);
        }
    }
    if (data && !problem) {
        std::memcpy(data->values, values.buf, size);
        data->length = length;
    }
    PyBuffer_Release(&values);
    if (problem) {
        if (data) data->let_go();
        PyErr_Format(PyExc_ValueError, "TypedColumn() takes %s", problem);
        return nullptr;
    }
    if (!data || (validity != Py_None && !data->validity)) {
        if (data) data->let_go();
        return PyErr_NoMemory();
    }
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) {
        data->let_go();
        return nullptr;
    }
    as_column(self)->data = data;
    return self;
}

PyMethodDef methods[] = {
    {"tolist", tolist, METH_NOARGS, "The values as a list, None where a value is missing."},
    {"__arrow_c_schema__", arrow_c_schema, METH_NOARGS, "The column's Arrow type, as a capsule."},
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(arrow_c_array)),
     METH_FASTCALL | METH_KEYWORDS,
     "The column as an Arrow array (schema and array capsules), without a copy."},
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getsets[] = {
    {"null_count", get_null_count, nullptr, "The number of missing values.", nullptr},
    {"element", get_element, nullptr, "The element type: float64, int32 or bool.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_new, reinterpret_cast<void*>(column_new)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getsets},
    {Py_sq_length, reinterpret_cast<void*>(length)},
    {Py_sq_item, reinterpret_cast<void*>(item)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_buffer)},
    {Py_tp_doc, const_cast<char*>(
                    "A typed column: float64, int32 or bool values, each possibly missing, read "
                    "by numpy (buffer protocol) and Arrow engines (__arrow_c_array__) in place.")},
    {0, nullptr},
};

}  // namespace

namespace {

// The type is made on first use, not by the module's initialisation: CPython
// 3.13.0's type creation does not survive an allocation failure while it fills
// the new type's dict (dict.setdefault reports no failed resize), and every
// single allocation failure of an initialisation must be survived.  It is then
// bound in the module as TypedColumn, where a pickle finds it by name; until
// then the module's __getattr__ makes it.
PyTypeObject* typed_column_type() {
    if (state.typed_column_type) return state.typed_column_type;
    // The type's name lives as long as the type.
    static char name[96];
    std::snprintf(name, sizeof name, "%s.TypedColumn", info.qualified_name);
    PyType_Spec spec = {name, sizeof(ColumnObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_SEQUENCE, slots};
    Ref type = Ref::steal(PyType_FromModuleAndSpec(state.module, &spec, nullptr));
    if (type && state.typed_column_type) return state.typed_column_type;
    if (!type || PyObject_SetAttrString(state.module, "TypedColumn", type.get()) < 0) {
        return nullptr;
    }
    state.typed_column_type.keep(owned_as<PyTypeObject>(std::move(type)));
    return state.typed_column_type;
}

// The module's __getattr__ (PEP 562): TypedColumn before its first use.
PyObject* module_getattr(PyObject*, PyObject* name) noexcept {
    if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "TypedColumn") == 0) {
        return Py_XNewRef(reinterpret_cast<PyObject*>(typed_column_type()));
    }
    PyErr_Format(PyExc_AttributeError, "module '%s' has no attribute '%U'", info.qualified_name,
                 name);
    return nullptr;
}

PyMethodDef getattr_method = {"__getattr__", module_getattr, METH_O, nullptr};

}  // namespace

Ref new_typed_column(ColumnData* data) {
    PyTypeObject* type = typed_column_type();
    PyObject* self = type ? type->tp_alloc(type, 0) : nullptr;
    if (!self) {
        data->let_go();
        return Ref();
    }
    as_column(self)->data = data;
    return Ref::steal(self);
}

int bind_typed_column_getattr(PyObject* module) {
    Ref getattr = Ref::steal(PyCFunction_NewEx(&getattr_method, module, nullptr));
    return getattr ? PyObject_SetAttrString(module, "__getattr__", getattr.get()) : -1;
}

}  // namespace quenfold::frame
