// The typed column's Arrow export (the PyCapsule interface): its own type
// without a copy, or a type the consumer asks for (requested_schema) where a
// lossless or standard cast reaches it, in buffers of the export's own.
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "arrow_abi.hpp"
#include "compiler.hpp"
#include "typed_column.hpp"

namespace quenfold::frame {

namespace {

void release_schema(ArrowSchema* schema) {
    schema->release = nullptr;
}

// What an exported array holds: a hold of the column's data, or buffers of its
// own (a cast), freed by the array's release.
struct Exported {
    ColumnData* data;
    void* values;    // a cast's values, or null
    void* validity;  // a cast's validity, or null
    const void* buffers[2];
};

// Called by the consumer, on any thread, with or without the interpreter.
void release_array(ArrowArray* array) {
    auto* exported = static_cast<Exported*>(array->private_data);
    if (exported->data) exported->data->let_go();
    std::free(exported->values);
    std::free(exported->validity);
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

Ref schema_capsule(const char* format) {
    auto* schema = static_cast<ArrowSchema*>(std::malloc(sizeof(ArrowSchema)));
    if (!schema) return Ref::steal(PyErr_NoMemory());
    *schema = ArrowSchema{format,         "",     nullptr, ARROW_FLAG_NULLABLE, 0, nullptr, nullptr,
                          release_schema, nullptr};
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
    // Eight values (bytes of 0 or 1, value k in byte k of a little-endian
    // word) at a time: the product gathers byte k's bit into bit 56 + k, each
    // term at a place of its own, so no carry reaches them.
    const int64_t whole = std::endian::native == std::endian::little ? data->length / 8 : 0;
    for (int64_t b = 0; b < whole; ++b) {
        uint64_t word;
        std::memcpy(&word, values + 8 * b, 8);
        data->packed[b] = static_cast<uint8_t>((word * 0x0102040810204080u) >> 56);
    }
    for (int64_t i = 8 * whole; i < data->length; ++i) {
        data->packed[i >> 3] |= static_cast<uint8_t>(values[i] << (i & 7));
    }
    return 0;
}

// The casts a requested type may ask for, by the Arrow formats of the element
// type and of the request: to a wider type without loss (int32 to int64 or
// float64; bool to a number, 0 or 1), and float64 or int32 to float32, the
// standard cast that rounds to the nearest float32.
enum class Cast : uint8_t { none, to_float32, to_float64, to_int64, to_int32, to_int8 };

// Each cast's Arrow format and value size.
struct CastTarget {
    Cast cast;
    const char* format;
    int64_t size;
};
constexpr CastTarget kCastTargets[] = {
    {Cast::to_float32, "f", 4}, {Cast::to_float64, "g", 8}, {Cast::to_int64, "l", 8},
    {Cast::to_int32, "i", 4},   {Cast::to_int8, "c", 1},
};

constexpr const CastTarget& target_of(Cast cast) {
    return kCastTargets[static_cast<int>(cast) - 1];
}

// Whether `element` reaches `cast`: float32 from float64 or int32; a wider type
// from int32 (int64, float64) or from bool (any number).
constexpr bool reaches(Element element, Cast cast) {
    switch (cast) {
        case Cast::to_float32:
            return element != Element::boolean;
        case Cast::to_float64:
        case Cast::to_int64:
            return element != Element::float64;
        case Cast::to_int32:
        case Cast::to_int8:
            return element == Element::boolean;
        case Cast::none:
            break;
    }
    return false;
}

Cast cast_to(Element element, const char* format) {
    for (const CastTarget& target : kCastTargets) {
        if (std::strcmp(format, target.format) == 0 && reaches(element, target.cast)) {
            return target.cast;
        }
    }
    return Cast::none;
}

template <typename To>
void cast_values(const ColumnObject* c, To* out) {
    for (int64_t i = 0; i < c->length; ++i) {
        switch (c->data->element) {
            case Element::float64:
                out[i] = static_cast<To>(c->values<double>()[i]);
                break;
            case Element::int32:
                out[i] = static_cast<To>(c->values<int32_t>()[i]);
                break;
            case Element::boolean:
                out[i] = static_cast<To>(c->values<bool>()[i] ? 1 : 0);
                break;
        }
    }
}

// The column's values in the type of `cast`, from its first value on, and its
// validity from there (null while nothing is missing), into `exported`.
int fill_cast(const ColumnObject* c, Cast cast, Exported* exported) {
    const int64_t size = target_of(cast).size;
    exported->values = std::malloc(c->length ? size * c->length : 1);
    if (c->missing) exported->validity = std::calloc(bitmap_bytes(c->length), 1);
    if (!exported->values || (c->missing && !exported->validity)) {
        PyErr_NoMemory();
        return -1;
    }
    switch (cast) {
        case Cast::to_float32:
            cast_values(c, static_cast<float*>(exported->values));
            break;
        case Cast::to_float64:
            cast_values(c, static_cast<double*>(exported->values));
            break;
        case Cast::to_int64:
            cast_values(c, static_cast<int64_t*>(exported->values));
            break;
        case Cast::to_int32:
            cast_values(c, static_cast<int32_t*>(exported->values));
            break;
        case Cast::to_int8:
            cast_values(c, static_cast<int8_t*>(exported->values));
            break;
        case Cast::none:
            break;
    }
    if (exported->validity) pack_validity(c, static_cast<uint8_t*>(exported->validity));
    return 0;
}

// The array capsule of the column, in its own type (cast none: its buffers,
// held) or cast.
Ref array_capsule(const ColumnObject* c, Cast cast) {
    ColumnData* data = c->data;
    if (cast == Cast::none && data->element == Element::boolean && pack_booleans(data) < 0) {
        return Ref();
    }
    auto* array = static_cast<ArrowArray*>(std::malloc(sizeof(ArrowArray)));
    auto* exported = static_cast<Exported*>(std::calloc(1, sizeof(Exported)));
    if (!array || !exported) {
        std::free(array);
        std::free(exported);
        return Ref::steal(PyErr_NoMemory());
    }
    int64_t offset = 0;
    if (cast == Cast::none) {
        data->hold();
        exported->data = data;
        exported->buffers[0] = c->missing ? data->validity : nullptr;
        exported->buffers[1] = data->element == Element::boolean ? data->packed : data->values;
        offset = c->offset;
    } else {
        if (fill_cast(c, cast, exported) < 0) {
            std::free(exported->values);
            std::free(exported->validity);
            std::free(exported);
            std::free(array);
            return Ref();
        }
        exported->buffers[0] = exported->validity;
        exported->buffers[1] = exported->values;
    }
    *array = ArrowArray{c->length, c->missing, offset,        2,       0, exported->buffers,
                        nullptr,   nullptr,    release_array, exported};
    Ref capsule = Ref::steal(
        PyCapsule_New(array, arrow::kArrayCapsule, free_capsule<ArrowArray, arrow::kArrayCapsule>));
    if (!capsule) {
        release_array(array);
        std::free(array);
    }
    return capsule;
}

// The Arrow format of the type a requested schema capsule asks for; null with
// an exception set when it is no schema capsule.
const char* requested_format(PyObject* requested) {
    auto* schema =
        static_cast<ArrowSchema*>(PyCapsule_GetPointer(requested, arrow::kSchemaCapsule));
    if (!schema) return nullptr;
    if (!schema->release || !schema->format) {
        PyErr_SetString(PyExc_ValueError, "the requested schema is a released struct");
        return nullptr;
    }
    return schema->format;
}

}  // namespace

PyObject* arrow_c_schema(PyObject* self, PyObject*) noexcept {
    return schema_capsule(arrow_format(as_column(self)->data->element)).release();
}

// __arrow_c_array__(requested_schema=None): the column in its own type, or in
// the requested type where a cast reaches it; a request that none reaches is
// refused with the types that are.
PyObject* arrow_c_array(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) noexcept {
    const Py_ssize_t given = nargs + (kwnames ? PyTuple_GET_SIZE(kwnames) : 0);
    if (given > 1 ||
        (kwnames && PyTuple_GET_SIZE(kwnames) == 1 &&
         PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(kwnames, 0), "requested_schema") != 0)) {
        PyErr_Format(PyExc_TypeError,
                     "__arrow_c_array__() takes at most 1 argument, requested_schema (%zd given)",
                     given);
        return nullptr;
    }
    const ColumnObject* c = as_column(self);
    const Element element = c->data->element;
    const char* format = arrow_format(element);
    Cast cast = Cast::none;
    if (given == 1 && args[0] != Py_None) {
        const char* wanted = requested_format(args[0]);
        if (!wanted) return nullptr;
        if (std::strcmp(wanted, format) != 0) {
            cast = cast_to(element, wanted);
            if (cast == Cast::none) {
                PyErr_Format(PyExc_TypeError,
                             "a typed column of %s values is no Arrow array of format '%.40s': "
                             "it is exported as '%s'%s",
                             element_name(element), wanted, format,
                             element == Element::float64 ? " or 'f' (float32)"
                             : element == Element::int32 ? ", 'l' (int64), 'g' (float64) or 'f' "
                                                           "(float32)"
                                                         : ", 'c', 'i', 'l' (int8, int32, int64)");
                return nullptr;
            }
        }
    }
    Ref schema = schema_capsule(cast == Cast::none ? format : target_of(cast).format);
    Ref array = schema ? array_capsule(c, cast) : Ref();
    if (!array) return nullptr;
    return PyTuple_Pack(2, schema.get(), array.get());
}

}  // namespace quenfold::frame
