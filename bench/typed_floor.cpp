// The floor of the typed columns' goals: a bare loop that reads each text of a
// column where it lies (a list of str, or an Arrow stream of string, large_string
// or string_view) and parses it with fast_float into a buffer of doubles
// (std::from_chars into int32 for integers), with no grammar beyond theirs: no
// whitespace, underscores or other digits, no validity, no error but a count.
// bench/typed.py builds it as a module of its own (typed_floor) and times it
// beside the column forms.
#include <Python.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fast_float/fast_float.h>

#include "../frame/arrow_abi.hpp"

namespace {

// What a loop does with one text: `kind` 0 parses a double, 1 an int32, 2 tells
// whether it is a double (is_num).
struct Sink {
    int kind;
    char* out;
    int64_t index = 0;
    int64_t refused = 0;

    void take(const char* p, const char* q) {
        if (kind == 1) {
            int32_t value;
            auto done = std::from_chars(p, q, value);
            refused += done.ec != std::errc();
            reinterpret_cast<int32_t*>(out)[index++] = value;
            return;
        }
        double value;
        auto done = fast_float::from_chars(p, q, value);
        const bool ok = done.ec == std::errc() && done.ptr == q;
        refused += !ok;
        if (kind == 0) {
            reinterpret_cast<double*>(out)[index++] = value;
        } else {
            reinterpret_cast<bool*>(out)[index++] = ok;
        }
    }
};

size_t element_size(int kind) {
    return kind == 0 ? 8 : kind == 1 ? 4 : 1;
}

PyObject* from_list(PyObject*, PyObject* args) {
    PyObject* list;
    int kind;
    if (!PyArg_ParseTuple(args, "O!i", &PyList_Type, &list, &kind)) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(list);
    Sink sink{kind, static_cast<char*>(std::malloc(n * element_size(kind) + 1))};
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* text = PyList_GET_ITEM(list, i);
        const char* p = static_cast<const char*>(PyUnicode_DATA(text));
        sink.take(p, p + PyUnicode_GET_LENGTH(text));
    }
    std::free(sink.out);
    return PyLong_FromLongLong(sink.refused);
}

void read_chunk(const ArrowArray& a, const char* format, Sink& sink) {
    if (std::strcmp(format, "vu") == 0) {
        const char* views = static_cast<const char*>(a.buffers[1]) + 16 * a.offset;
        for (int64_t i = 0; i < a.length; ++i) {
            const char* view = views + 16 * i;
            int32_t size, buffer, offset;
            std::memcpy(&size, view, 4);
            const char* p = view + 4;
            if (size > 12) {
                std::memcpy(&buffer, view + 8, 4);
                std::memcpy(&offset, view + 12, 4);
                p = static_cast<const char*>(a.buffers[2 + buffer]) + offset;
            }
            sink.take(p, p + size);
        }
        return;
    }
    const char* data = static_cast<const char*>(a.buffers[2]);
    if (std::strcmp(format, "u") == 0) {
        const int32_t* offsets = static_cast<const int32_t*>(a.buffers[1]) + a.offset;
        for (int64_t i = 0; i < a.length; ++i) sink.take(data + offsets[i], data + offsets[i + 1]);
    } else {
        const int64_t* offsets = static_cast<const int64_t*>(a.buffers[1]) + a.offset;
        for (int64_t i = 0; i < a.length; ++i) sink.take(data + offsets[i], data + offsets[i + 1]);
    }
}

// The chunks of an Arrow stream (a capsule), each parsed as it comes, into one
// buffer grown as the column form's is not: the floor knows nothing of lengths.
PyObject* from_stream(PyObject*, PyObject* args) {
    PyObject* capsule;
    int kind;
    if (!PyArg_ParseTuple(args, "Oi", &capsule, &kind)) return nullptr;
    auto* held =
        static_cast<ArrowArrayStream*>(PyCapsule_GetPointer(capsule, "arrow_array_stream"));
    if (!held) return nullptr;
    ArrowArrayStream stream = quenfold::frame::arrow::moved(held);
    ArrowSchema schema;
    stream.get_schema(&stream, &schema);
    char format[8] = {};
    std::strncpy(format, schema.format, sizeof format - 1);
    schema.release(&schema);
    ArrowArray chunks[256];
    int count = 0;
    int64_t total = 0;
    while (count < 256 && stream.get_next(&stream, &chunks[count]) == 0 && chunks[count].release) {
        total += chunks[count++].length;
    }
    Sink sink{kind, static_cast<char*>(std::malloc(total * element_size(kind) + 1))};
    for (int c = 0; c < count; ++c) {
        read_chunk(chunks[c], format, sink);
        chunks[c].release(&chunks[c]);
    }
    stream.release(&stream);
    std::free(sink.out);
    return PyLong_FromLongLong(sink.refused);
}

// One Arrow array, given as its schema and array capsules.
PyObject* from_array(PyObject*, PyObject* args) {
    PyObject *schema_capsule, *array_capsule;
    int kind;
    if (!PyArg_ParseTuple(args, "(OO)i", &schema_capsule, &array_capsule, &kind)) return nullptr;
    auto* schema = static_cast<ArrowSchema*>(PyCapsule_GetPointer(schema_capsule, "arrow_schema"));
    auto* held = static_cast<ArrowArray*>(PyCapsule_GetPointer(array_capsule, "arrow_array"));
    if (!schema || !held) return nullptr;
    ArrowArray array = quenfold::frame::arrow::moved(held);
    Sink sink{kind, static_cast<char*>(std::malloc(array.length * element_size(kind) + 1))};
    read_chunk(array, schema->format, sink);
    array.release(&array);
    std::free(sink.out);
    return PyLong_FromLongLong(sink.refused);
}

PyMethodDef methods[] = {
    {"from_array", from_array, METH_VARARGS, nullptr},
    {"from_list", from_list, METH_VARARGS, nullptr},
    {"from_stream", from_stream, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "typed_floor", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_typed_floor() {
    return PyModule_Create(&definition);
}
