#include "column_input.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "compiler.hpp"
#include "ref.hpp"
#include "state.hpp"

namespace quenfold::frame {

namespace {

// The Arrow formats of texts, and the layout each is read by.
struct TextFormat {
    const char* format;
    const char* type;
    TextChunk::Layout layout;
};
constexpr TextFormat kTextFormats[] = {
    {"u", "string", TextChunk::Layout::offsets32},
    {"U", "large_string", TextChunk::Layout::offsets64},
    {"vu", "string_view", TextChunk::Layout::views},
};

// The Arrow types by the formats of the C data interface, as their users name
// them, and what turns a column of each into texts.
struct TypeName {
    const char* prefix;  // of the format
    const char* name;
    const char* fix;
};
constexpr const char* kCastToString =
    "cast it to string first (pyarrow: pc.cast(column, pa.string()); polars: "
    "series.cast(pl.String); pandas: series.astype(\"str\"))";
constexpr TypeName kTypeNames[] = {
    {"n", "null", kCastToString},
    {"b", "bool", kCastToString},
    {"c", "int8", kCastToString},
    {"C", "uint8", kCastToString},
    {"s", "int16", kCastToString},
    {"S", "uint16", kCastToString},
    {"i", "int32", kCastToString},
    {"I", "uint32", kCastToString},
    {"l", "int64", kCastToString},
    {"L", "uint64", kCastToString},
    {"e", "float16", kCastToString},
    {"f", "float32", kCastToString},
    {"g", "double (float64)", kCastToString},
    {"z", "binary", kCastToString},
    {"Z", "large_binary", kCastToString},
    {"vz", "binary_view", kCastToString},
    {"w:", "fixed_size_binary", kCastToString},
    {"d:", "decimal", kCastToString},
    {"td", "date", kCastToString},
    {"tt", "time", kCastToString},
    {"ts", "timestamp", kCastToString},
    {"tD", "duration", kCastToString},
    {"ti", "interval", kCastToString},
    {"+s", "struct",
     "a table or a DataFrame is a struct of columns: pass one column of texts (table[\"t\"], "
     "df[\"t\"])"},
    {"+l", "list", "pass a column of texts, one text per value"},
    {"+L", "large_list", "pass a column of texts, one text per value"},
    {"+vl", "list_view", "pass a column of texts, one text per value"},
    {"+w:", "fixed_size_list", "pass a column of texts, one text per value"},
    {"+m", "map", "pass a column of texts, one text per value"},
    {"+u", "union", kCastToString},
    {"+r", "run_end_encoded", "decode it first (pc.run_end_decode(column))"},
};

QUENFOLD_COLD int refuse_format(const ArrowSchema& schema) {
    const char* format = schema.format ? schema.format : "";
    if (schema.dictionary) {
        PyErr_Format(PyExc_TypeError,
                     "a dictionary-encoded column (format '%.40s' with a dictionary) cannot be "
                     "read as texts: decode it first (pyarrow: column.dictionary_decode(); "
                     "polars: series.cast(pl.String); pandas: series.astype(\"str\"))",
                     format);
        return -1;
    }
    const TypeName* known = nullptr;
    for (const TypeName& t : kTypeNames) {
        if (std::strncmp(format, t.prefix, std::strlen(t.prefix)) == 0) known = &t;
    }
    PyErr_Format(PyExc_TypeError,
                 "a column of Arrow type %s (format '%.40s') cannot be read as texts: the column "
                 "forms read Arrow 'u' (string), 'U' (large_string) and 'vu' (string_view); %s",
                 known ? known->name : "unknown", format, known ? known->fix : kCastToString);
    return -1;
}

// The layout of the texts a schema describes; -1 with TypeError for any other.
int layout_of(const ArrowSchema& schema, TextChunk::Layout* layout) {
    if (schema.format && !schema.dictionary && schema.n_children == 0) {
        for (const TextFormat& f : kTextFormats) {
            if (std::strcmp(schema.format, f.format) == 0) {
                *layout = f.layout;
                return 0;
            }
        }
    }
    return refuse_format(schema);
}

// The data of a chunk whose data buffer is null: its values are all empty.
constexpr char kNoBytes[1] = {};

QUENFOLD_COLD int malformed(const char* what) {
    PyErr_Format(PyExc_ValueError, "a malformed Arrow array: %s", what);
    return -1;
}

QUENFOLD_COLD int stream_failed(ArrowArrayStream* stream, int code) {
    const char* message = stream->get_last_error ? stream->get_last_error(stream) : nullptr;
    Ref args = Ref::steal(Py_BuildValue("(is)", code, message ? message : "(no message)"));
    if (args) PyErr_SetObject(PyExc_OSError, args.get());
    return -1;
}

// A producer's release callback (or a capsule's destructor) may run code of its
// own, which must not meet an exception pending from the error it is released
// on: the pending one is set aside while it runs, and stays the one reported.
class ErrorSetAside {
  public:
    ErrorSetAside() : pending_(PyErr_GetRaisedException()) {}
    ~ErrorSetAside() {
        if (pending_) PyErr_SetRaisedException(pending_);
    }
    ErrorSetAside(const ErrorSetAside&) = delete;
    ErrorSetAside& operator=(const ErrorSetAside&) = delete;

  private:
    PyObject* pending_;
};

template <typename T>
void release(T* held) {
    ErrorSetAside aside;
    held->release(held);
}

void drop(Ref object) {
    ErrorSetAside aside;
    object.reset();
}

// The struct of a capsule of the interface, moved out of it.
template <typename T>
int take_capsule(PyObject* capsule, const char* name, T* out) {
    auto* held = static_cast<T*>(PyCapsule_GetPointer(capsule, name));
    if (!held) return -1;
    if (!held->release) {
        PyErr_Format(PyExc_ValueError, "the %s capsule holds a released struct", name);
        return -1;
    }
    *out = arrow::moved(held);
    return 0;
}

// The schema's layout, the schema released at once.
int take_layout(ArrowSchema* schema, TextChunk::Layout* layout) {
    const int done = layout_of(*schema, layout);
    release(schema);
    return done;
}

}  // namespace

ColumnInput::~ColumnInput() {
    for (int64_t i = 0; i < count_; ++i) {
        if (arrays_[i].release) release(&arrays_[i]);
    }
    PyMem_Free(arrays_);
    PyMem_Free(chunks_);
    if (stream_.release) release(&stream_);
    if (has_view_) PyBuffer_Release(&view_);
}

int ColumnInput::grow() {
    const int64_t capacity = capacity_ ? 2 * capacity_ : 4;
    auto* arrays = PyMem_Realloc(arrays_, capacity * sizeof(ArrowArray));
    if (arrays) arrays_ = static_cast<ArrowArray*>(arrays);
    auto* chunks = arrays ? PyMem_Realloc(chunks_, capacity * sizeof(TextChunk)) : nullptr;
    if (chunks) chunks_ = static_cast<TextChunk*>(chunks);
    if (!chunks) {
        PyErr_NoMemory();
        return -1;
    }
    capacity_ = capacity;
    return 0;
}

// Checks what can be checked of an array before its values are read: its
// buffers' count, the ones it must have, its first offset.  Its data buffers'
// sizes are not given (but for string_view's), so the offsets are trusted to
// lie within them only as far as they rise from a first one of at least 0,
// which the loop checks value by value.
int ColumnInput::add_array(ArrowArray* array, TextChunk::Layout layout) {
    if (count_ == capacity_ && grow() < 0) {
        release(array);
        return -1;
    }
    ArrowArray& a = arrays_[count_] = arrow::moved(array);
    ++count_;
    TextChunk& chunk = chunks_[count_ - 1];
    chunk =
        TextChunk{layout, a.length, a.offset, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0};
    const bool views = layout == TextChunk::Layout::views;
    const bool wide = layout == TextChunk::Layout::offsets64;
    if (a.length < 0 || a.offset < 0 || a.null_count < -1) {
        return malformed("a negative length, offset or null count");
    }
    // The loop addresses an offset, a view or a validity bit from offset +
    // length, in bytes of the index buffer's entries: (offset + length + 1) *
    // entry must be computed without overflow, and the chunks' lengths added up.
    const int64_t entry = views ? 16 : wide ? 8 : 4;
    if (a.offset > INT64_MAX / entry - 1 - a.length || a.length > INT64_MAX - total_) {
        return malformed("an offset or length beyond what can be addressed");
    }
    total_ += a.length;
    if (a.n_children != 0 || a.dictionary) return malformed("children or a dictionary");
    if (views ? a.n_buffers < 3 : a.n_buffers != 3) {
        return malformed(views ? "a string_view array has at least 3 buffers"
                               : "a string array has 3 buffers");
    }
    if (!a.buffers) return malformed("no buffers");
    chunk.validity = static_cast<const uint8_t*>(a.buffers[0]);
    if (!chunk.validity && a.null_count > 0) return malformed("nulls without a validity buffer");
    if (a.null_count == 0) chunk.validity = nullptr;
    chunk.index = a.buffers[1];
    if (a.length == 0) return 0;
    if (!chunk.index) return malformed(views ? "no views buffer" : "no offsets buffer");
    if (views) {
        chunk.buffer_count = a.n_buffers - 3;
        chunk.buffers = reinterpret_cast<const char* const*>(a.buffers + 2);
        chunk.buffer_sizes = a.buffers[a.n_buffers - 1];
        if (chunk.buffer_count > 0 && !chunk.buffer_sizes) {
            return malformed("no buffer of the data buffers' sizes");
        }
        for (int64_t b = 0; b < chunk.buffer_count; ++b) {
            const int64_t size = load<int64_t>(chunk.buffer_sizes, b);
            if (size < 0 || (!chunk.buffers[b] && size > 0)) {
                return malformed("a data buffer of a negative size, or missing");
            }
        }
        return 0;
    }
    chunk.data = static_cast<const char*>(a.buffers[2]);
    auto offset_at = [&](int64_t i) {
        return wide ? load<int64_t>(chunk.index, a.offset + i)
                    : int64_t{load<int32_t>(chunk.index, a.offset + i)};
    };
    if (offset_at(0) < 0) return malformed("a negative offset");
    if (!chunk.data) {
        // A null data buffer is one of no bytes (the interface allows null for
        // a buffer of size 0): every offset is then 0, which is checked here,
        // since the loop checks an offset only against the one before it.
        for (int64_t i = 0; i <= a.length; ++i) {
            if (offset_at(i) != 0) return malformed("no data buffer");
        }
        chunk.data = kNoBytes;
    }
    return 0;
}

int ColumnInput::open_stream(PyObject* capsule) {
    if (take_capsule(capsule, arrow::kStreamCapsule, &stream_) < 0) return -1;
    ArrowSchema schema;
    int code = stream_.get_schema(&stream_, &schema);
    if (code != 0) return stream_failed(&stream_, code);
    if (!schema.release) {
        PyErr_SetString(PyExc_ValueError, "the arrow_array_stream gave a released schema");
        return -1;
    }
    TextChunk::Layout layout;
    if (take_layout(&schema, &layout) < 0) return -1;
    for (;;) {
        ArrowArray array;
        code = stream_.get_next(&stream_, &array);
        if (code != 0) return stream_failed(&stream_, code);
        if (!array.release) return 0;  // the end of the stream
        if (add_array(&array, layout) < 0) return -1;
    }
}

int ColumnInput::open_array(PyObject* pair) {
    if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
        PyErr_SetString(PyExc_TypeError,
                        "__arrow_c_array__() returned no pair of a schema and an array capsule");
        return -1;
    }
    ArrowSchema schema;
    if (take_capsule(PyTuple_GET_ITEM(pair, 0), arrow::kSchemaCapsule, &schema) < 0) return -1;
    TextChunk::Layout layout;
    if (take_layout(&schema, &layout) < 0) return -1;
    ArrowArray array;
    if (take_capsule(PyTuple_GET_ITEM(pair, 1), arrow::kArrayCapsule, &array) < 0) return -1;
    return add_array(&array, layout);
}

// A numpy array of fixed-width texts exports a buffer of format "<n>w" (its
// code units in the machine's order, which a prefix may say again).
int ColumnInput::open_numpy(PyObject* texts) {
    if (PyObject_GetBuffer(texts, &view_, PyBUF_FORMAT | PyBUF_STRIDES) < 0) {
        // Not a buffer of texts: an iterable as any other.
        PyErr_Clear();
        return 0;
    }
    has_view_ = true;
    const char* format = view_.format ? view_.format : "B";
    constexpr char native = std::endian::native == std::endian::little ? '<' : '>';
    if (*format == '@' || *format == '=' || *format == native) ++format;
    while (*format >= '0' && *format <= '9') ++format;
    if (std::strcmp(format, "w") != 0 || view_.itemsize % 4 != 0) return 0;
    if (view_.ndim != 1) {
        PyErr_Format(PyExc_TypeError,
                     "a column of texts has one dimension, not %d (a numpy array of texts)",
                     view_.ndim);
        return -1;
    }
    if (count_ == capacity_ && grow() < 0) return -1;
    arrays_[count_].release = nullptr;
    total_ = view_.shape[0];
    chunks_[count_++] = TextChunk{TextChunk::Layout::ucs4,
                                  view_.shape[0],
                                  0,
                                  nullptr,
                                  view_.buf,
                                  nullptr,
                                  nullptr,
                                  nullptr,
                                  0,
                                  view_.strides ? view_.strides[0] : view_.itemsize,
                                  view_.itemsize / 4};
    return 1;
}

int ColumnInput::open(PyObject* texts) {
    PyObject* found = nullptr;
    if (PyObject_GetOptionalAttr(texts, str(s::dunder_arrow_c_stream), &found) < 0) return -1;
    Ref method = Ref::steal(found);
    if (method) {
        Ref capsule = Ref::steal(PyObject_CallNoArgs(method.get()));
        const int done = capsule && open_stream(capsule.get()) == 0 ? 1 : -1;
        drop(std::move(capsule));
        return done;
    }
    if (PyObject_GetOptionalAttr(texts, str(s::dunder_arrow_c_array), &found) < 0) return -1;
    method = Ref::steal(found);
    if (method) {
        Ref pair = Ref::steal(PyObject_CallNoArgs(method.get()));
        const int done = pair && open_array(pair.get()) == 0 ? 1 : -1;
        drop(std::move(pair));
        return done;
    }
    if (PyObject_CheckBuffer(texts)) return open_numpy(texts);
    return 0;
}

}  // namespace quenfold::frame
