// The bench's floors of the column forms: bare loops that read each text of a
// column where it lies and parse it with fast_float (std::from_chars for
// integers), with no grammar beyond theirs: no underscores or other digits, no
// validity.
// - from_list, from_array, from_stream: the typed columns' floor.  A list of str,
//   or an Arrow array or stream of string, large_string or string_view, into a
//   buffer of doubles (int32 for integers, bytes for is_num); no error but a count.
// - start_instrumentation: for the counting children (below).
// - to_list: the list forms' floor.  A list of ASCII str into a new list of float,
//   int or bool objects, the list the column form builds; the ASCII blanks at
//   either end are skipped, so that padded texts give the same list too.
// bench/native.py builds it as a module of its own (typed_floor).
#include <Python.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <fast_float/fast_float.h>

#include "../frame/arrow_abi.hpp"

// Under valgrind's callgrind, the counting children of bench/typed.py start the
// instrumentation just before the calls they count, so that start-up, imports
// and the making of the input run at the uninstrumented speed.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define QUENFOLD_BENCH_CALLGRIND 1
#endif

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
            int32_t value = 0;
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

bool blank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// One text's result as a new object, or NULL with an exception set.
PyObject* object_of(const char* p, const char* q, int kind) {
    while (p < q && blank(*p)) ++p;
    while (q > p && blank(q[-1])) --q;
    if (kind == 1) {
        long long value;
        auto done = std::from_chars(p, q, value);
        if (done.ec != std::errc() || done.ptr != q) {
            PyErr_SetString(PyExc_ValueError, "not an integer the floor reads");
            return nullptr;
        }
        return PyLong_FromLongLong(value);
    }
    double value;
    auto done = fast_float::from_chars(p, q, value);
    const bool ok = done.ec == std::errc() && done.ptr == q;
    if (kind == 2) return PyBool_FromLong(ok);
    if (!ok) {
        PyErr_SetString(PyExc_ValueError, "not a number the floor reads");
        return nullptr;
    }
    return PyFloat_FromDouble(value);
}

PyObject* to_list(PyObject*, PyObject* args) {
    PyObject* texts;
    int kind;
    if (!PyArg_ParseTuple(args, "O!i", &PyList_Type, &texts, &kind)) return nullptr;
    const Py_ssize_t n = PyList_GET_SIZE(texts);
    PyObject* list = PyList_New(n);
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* text = PyList_GET_ITEM(texts, i);
        if (!PyUnicode_Check(text) || !PyUnicode_IS_ASCII(text)) {
            Py_DECREF(list);
            PyErr_SetString(PyExc_TypeError, "the floor reads ASCII str only");
            return nullptr;
        }
        const char* p = static_cast<const char*>(PyUnicode_DATA(text));
        PyObject* item = object_of(p, p + PyUnicode_GET_LENGTH(text), kind);
        if (!item) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, i, item);
    }
    return list;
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

// Starts callgrind's instrumentation; False where the build has no callgrind
// header (the counting child then runs instrumented from its start).
PyObject* start_instrumentation(PyObject*, PyObject*) {
#ifdef QUENFOLD_BENCH_CALLGRIND
    CALLGRIND_START_INSTRUMENTATION;
    Py_RETURN_TRUE;
#else
    Py_RETURN_FALSE;
#endif
}

PyMethodDef methods[] = {
    {"from_array", from_array, METH_VARARGS, nullptr},
    {"from_list", from_list, METH_VARARGS, nullptr},
    {"from_stream", from_stream, METH_VARARGS, nullptr},
    {"start_instrumentation", start_instrumentation, METH_NOARGS, nullptr},
    {"to_list", to_list, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition = {
    PyModuleDef_HEAD_INIT, "typed_floor", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_typed_floor() {
    return PyModule_Create(&definition);
}
