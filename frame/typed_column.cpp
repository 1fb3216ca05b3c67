// The typed column's Python type (TypedColumn): a sequence of its values (None
// where one is missing) that slices without a copy, compares by value, shows
// its first values, gives numpy an array (NaN where a float is missing) and
// pickles; its Arrow export is typed_arrow.cpp's.
#include <cmath>
#include <cstring>
#include <limits>

#include "compiler.hpp"
#include "state.hpp"
#include "typed_column.hpp"

namespace quenfold::frame {

namespace {

// Value `i` of a column as a Python object, None where it is missing.
PyObject* item_object(const ColumnObject* c, int64_t i) {
    if (!c->present(i)) Py_RETURN_NONE;
    switch (c->data->element) {
        case Element::float64:
            return PyFloat_FromDouble(c->values<double>()[i]);
        case Element::int32:
            return PyLong_FromLong(c->values<int32_t>()[i]);
        case Element::boolean:
            return Py_NewRef(c->values<bool>()[i] ? Py_True : Py_False);
    }
    return nullptr;
}

// Value `i`, present, as a double (numpy's float64 array of a column).
double as_double(const ColumnObject* c, int64_t i) {
    switch (c->data->element) {
        case Element::float64:
            return c->values<double>()[i];
        case Element::int32:
            return c->values<int32_t>()[i];
        case Element::boolean:
            return c->values<bool>()[i] ? 1.0 : 0.0;
    }
    return 0.0;
}

void dealloc(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    as_column(self)->data->let_go();
    type->tp_free(self);
    Py_DECREF(type);
}

Py_ssize_t length(PyObject* self) noexcept {
    return as_column(self)->length;
}

PyObject* item(PyObject* self, Py_ssize_t i) noexcept {
    const ColumnObject* c = as_column(self);
    if (i < 0 || i >= c->length) {
        PyErr_SetString(PyExc_IndexError, "typed column index out of range");
        return nullptr;
    }
    return item_object(c, i);
}

// The values at start, start + step, ... (`count` of them) as a column of their own.
Ref copied_selection(const ColumnObject* c, Py_ssize_t start, Py_ssize_t step, Py_ssize_t count) {
    ColumnData* data = ColumnData::make(c->data->element, count);
    if (!data) return Ref::steal(PyErr_NoMemory());
    const int64_t size = data->value_size();
    const char* from = static_cast<const char*>(c->data->values) + size * c->offset;
    for (Py_ssize_t k = 0; k < count; ++k) {
        const int64_t i = start + k * step;
        std::memcpy(static_cast<char*>(data->values) + size * k, from + size * i, size);
        if (!c->present(i) && mark_missing(data, k) < 0) {
            data->let_go();
            return Ref();
        }
    }
    data->length = count;
    return new_typed_column(data);
}

// c[i] is a value, c[a:b] a column of those values over the same data (no
// copy), and a slice with another step a column of its own.
PyObject* subscript(PyObject* self, PyObject* key) noexcept {
    const ColumnObject* c = as_column(self);
    if (PyIndex_Check(key)) {
        Py_ssize_t i = PyNumber_AsSsize_t(key, PyExc_IndexError);
        if (i == -1 && PyErr_Occurred()) return nullptr;
        return item(self, i < 0 ? i + c->length : i);
    }
    if (PySlice_Check(key)) {
        Py_ssize_t start, stop, step;
        if (PySlice_Unpack(key, &start, &stop, &step) < 0) return nullptr;
        const Py_ssize_t count = PySlice_AdjustIndices(c->length, &start, &stop, step);
        if (step != 1) return copied_selection(c, start, step, count).release();
        c->data->hold();
        return column_view(c->data, c->offset + start, count).release();
    }
    PyErr_Format(PyExc_TypeError, "typed column indices must be integers or slices, not %.200s",
                 Py_TYPE(key)->tp_name);
    return nullptr;
}

PyObject* iterate(PyObject* self) noexcept {
    return PySeqIter_New(self);
}

// A list of the first `count` values, filled in full before it is returned: a
// half-made list is never seen.
Ref values_list(const ColumnObject* c, int64_t count) {
    Ref list = Ref::steal(PyList_New(count));
    if (!list) return list;
    for (int64_t i = 0; i < count; ++i) {
        PyObject* value = item_object(c, i);
        if (!value) return Ref();
        PyList_SET_ITEM(list.get(), i, value);
    }
    return list;
}

PyObject* tolist(PyObject* self, PyObject*) noexcept {
    const ColumnObject* c = as_column(self);
    return values_list(c, c->length).release();
}

// How many values a repr shows, as numpy and pyarrow show the first of a long column.
constexpr int64_t kShownValues = 10;

PyObject* repr(PyObject* self) noexcept {
    const ColumnObject* c = as_column(self);
    const int64_t shown = c->length < kShownValues ? c->length : kShownValues;
    Ref first = values_list(c, shown);
    Ref values = first ? Ref::steal(PyObject_Repr(first.get())) : Ref();
    if (values && shown < c->length) {
        // "[a, b, ..., j]" becomes "[a, b, ..., j, ...]".
        Ref open = Ref::steal(
            PyUnicode_Substring(values.get(), 0, PyUnicode_GET_LENGTH(values.get()) - 1));
        values = open ? Ref::steal(PyUnicode_FromFormat("%U, ...]", open.get())) : Ref();
    }
    if (!values) return nullptr;
    return PyUnicode_FromFormat("<TypedColumn %s, %lld values, %lld missing: %U>",
                                element_name(c->data->element), static_cast<long long>(c->length),
                                static_cast<long long>(c->missing), values.get());
}

// Two columns are equal when their element types, lengths and missing values
// agree and so does each value present (a NaN equal to a NaN, as the same data
// in each); a column is no other object's equal.
bool equal_columns(const ColumnObject* a, const ColumnObject* b) {
    if (a->data->element != b->data->element || a->length != b->length ||
        a->missing != b->missing) {
        return false;
    }
    for (int64_t i = 0; i < a->length; ++i) {
        if (a->present(i) != b->present(i)) return false;
        if (!a->present(i)) continue;
        switch (a->data->element) {
            case Element::float64: {
                const double x = a->values<double>()[i], y = b->values<double>()[i];
                if (x != y && !(std::isnan(x) && std::isnan(y))) return false;
                break;
            }
            case Element::int32:
                if (a->values<int32_t>()[i] != b->values<int32_t>()[i]) return false;
                break;
            case Element::boolean:
                if (a->values<bool>()[i] != b->values<bool>()[i]) return false;
                break;
        }
    }
    return true;
}

PyObject* compare(PyObject* self, PyObject* other, int op) noexcept {
    if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
    const bool equal = equal_columns(as_column(self), as_column(other));
    return Py_NewRef(equal == (op == Py_EQ) ? Py_True : Py_False);
}

PyObject* get_null_count(PyObject* self, void*) noexcept {
    return PyLong_FromLongLong(as_column(self)->missing);
}

PyObject* get_element(PyObject* self, void*) noexcept {
    return PyUnicode_FromString(element_name(as_column(self)->data->element));
}

// The buffer protocol's format of each element type.
char* buffer_format(Element element) {
    static char formats[][2] = {"d", "i", "?"};
    return formats[static_cast<int>(element)];
}

// numpy reads the values in place; a column with missing values has no buffer
// of its values alone (numpy then asks __array__).
int get_buffer(PyObject* self, Py_buffer* view, int flags) noexcept {
    ColumnObject* c = as_column(self);
    if (c->handed_over && c->missing && c->data->element == Element::float64) {
        // The engine's float64 column has NaN where a value is missing.
        double* values = c->data->values_of<double>() + c->offset;
        for (int64_t i = 0; i < c->length; ++i) {
            if (!c->present(i)) values[i] = std::numeric_limits<double>::quiet_NaN();
        }
    }
    if (c->missing && !c->handed_over) {
        PyErr_Format(PyExc_BufferError,
                     "a typed column with %lld missing values has no buffer of its values "
                     "alone; its Arrow export (__arrow_c_array__) holds them with their validity",
                     static_cast<long long>(c->missing));
        return -1;
    }
    const int64_t size = c->data->value_size();
    void* values = static_cast<char*>(c->data->values) + size * c->offset;
    if (PyBuffer_FillInfo(view, self, values, c->length * size, c->handed_over ? 0 : 1, flags) < 0)
        return -1;
    view->itemsize = size;
    view->format = (flags & PyBUF_FORMAT) ? buffer_format(c->data->element) : nullptr;
    c->shape = c->length;
    c->stride = size;
    view->ndim = 1;
    view->shape = (flags & PyBUF_ND) == PyBUF_ND ? &c->shape : nullptr;
    view->strides = (flags & PyBUF_STRIDES) == PyBUF_STRIDES ? &c->stride : nullptr;
    return 0;
}

// Whether numpy's dtype `dtype` is a floating one (kind 'f').
int is_float_dtype(PyObject* numpy, PyObject* dtype) {
    Ref made = Ref::steal(PyObject_CallMethod(numpy, "dtype", "O", dtype));
    Ref kind = made ? Ref::steal(PyObject_GetAttrString(made.get(), "kind")) : Ref();
    if (!kind) return -1;
    return PyUnicode_Check(kind.get()) && PyUnicode_CompareWithASCIIString(kind.get(), "f") == 0;
}

// A new float64 array of the values, NaN where a value is missing.
Ref float_array_with_nan(PyObject* numpy, const ColumnObject* c) {
    Ref array = Ref::steal(
        PyObject_CallMethod(numpy, "empty", "Ls", static_cast<long long>(c->length), "float64"));
    if (!array) return array;
    Py_buffer view;
    if (PyObject_GetBuffer(array.get(), &view, PyBUF_WRITABLE) < 0) return Ref();
    auto* out = static_cast<double*>(view.buf);
    for (int64_t i = 0; i < c->length; ++i) {
        out[i] = c->present(i) ? as_double(c, i) : std::numeric_limits<double>::quiet_NaN();
    }
    PyBuffer_Release(&view);
    return array;
}

// numpy.asarray(column, dtype=None, copy=None): the values without a copy while
// nothing is missing; with missing values, a float64 copy with NaN where one
// is missing (for an int32 or bool column only when a float dtype is asked for,
// since NaN is no int or bool).
PyObject* to_numpy(PyObject* self, PyObject* args, PyObject* kwargs) noexcept {
    static const char* keywords[] = {"dtype", "copy", nullptr};
    PyObject* dtype = Py_None;
    PyObject* copy = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OO:__array__", const_cast<char**>(keywords),
                                     &dtype, &copy)) {
        return nullptr;
    }
    const ColumnObject* c = as_column(self);
    Ref numpy = Ref::steal(PyImport_ImportModule("numpy"));
    if (!numpy) return nullptr;
    Ref array;
    if (c->missing) {
        int as_float = c->data->element == Element::float64;
        if (!as_float && dtype != Py_None) as_float = is_float_dtype(numpy.get(), dtype);
        if (as_float < 0) return nullptr;
        if (!as_float) {
            PyErr_Format(PyExc_ValueError,
                         "a typed column of %s values with %lld missing is no numpy array of "
                         "%s: fill the missing values first (column.fill_null(value)), or ask "
                         "for floats (numpy.asarray(column, dtype='float64'), NaN where a value "
                         "is missing)",
                         element_name(c->data->element), static_cast<long long>(c->missing),
                         element_name(c->data->element));
            return nullptr;
        }
        if (copy == Py_False) {
            PyErr_SetString(PyExc_ValueError,
                            "a typed column with missing values is a numpy array only by a copy "
                            "(NaN where a value is missing), which copy=False refuses");
            return nullptr;
        }
        array = float_array_with_nan(numpy.get(), c);
    } else {
        array = Ref::steal(PyObject_CallMethod(numpy.get(), "frombuffer", "Os", self,
                                               element_name(c->data->element)));
        if (array && copy == Py_True) {
            array = Ref::steal(PyObject_CallMethod(array.get(), "copy", nullptr));
        }
    }
    if (!array || dtype == Py_None) return array.release();
    return PyObject_CallMethod(numpy.get(), "asarray", "OOO", array.get(), dtype,
                               copy == Py_False ? Py_False : Py_None);
}

// A column of the same values with `value` where one is missing: the value is
// converted as the element type takes it (a float, an int in 32 bits, a bool).
PyObject* fill_null(PyObject* self, PyObject* value) noexcept {
    const ColumnObject* c = as_column(self);
    const Element element = c->data->element;
    double as_float = 0.0;
    long as_int = 0;
    int as_bool = 0;
    if (element == Element::float64) {
        as_float = PyFloat_AsDouble(value);
        if (as_float == -1.0 && PyErr_Occurred()) return nullptr;
    } else if (element == Element::int32) {
        int overflow = 0;
        as_int = PyLong_AsLongAndOverflow(value, &overflow);
        if (as_int == -1 && PyErr_Occurred()) return nullptr;
        if (overflow || as_int < INT32_MIN || as_int > INT32_MAX) {
            PyErr_SetString(PyExc_OverflowError,
                            "fill_null() of an int32 column takes a value "
                            "within 32 bits");
            return nullptr;
        }
    } else {
        if (!PyBool_Check(value)) {
            PyErr_Format(PyExc_TypeError, "fill_null() of a bool column takes a bool, not %.200s",
                         Py_TYPE(value)->tp_name);
            return nullptr;
        }
        as_bool = value == Py_True;
    }
    ColumnData* data = ColumnData::make(element, c->length);
    if (!data) return PyErr_NoMemory();
    const int64_t size = data->value_size();
    std::memcpy(data->values, static_cast<const char*>(c->data->values) + size * c->offset,
                size * c->length);
    for (int64_t i = 0; i < c->length; ++i) {
        if (c->present(i)) continue;
        if (element == Element::float64) data->values_of<double>()[i] = as_float;
        if (element == Element::int32) data->values_of<int32_t>()[i] = static_cast<int32_t>(as_int);
        if (element == Element::boolean) data->values_of<bool>()[i] = as_bool;
    }
    data->length = c->length;
    return new_typed_column(data).release();
}

// The values of [start, stop) equal to `value` as a list's are (None where a
// value is missing), each compared as its Python object: for count() every
// one, for index() (`first`) only the first.  The count or index, -1 when
// index() finds none, -2 with an exception set.
Py_ssize_t matching(const ColumnObject* c, PyObject* value, Py_ssize_t start, Py_ssize_t stop,
                    bool first) {
    Py_ssize_t count = 0;
    for (Py_ssize_t i = start; i < stop && i < c->length; ++i) {
        Ref item = Ref::steal(item_object(c, i));
        if (!item) return -2;
        const int equal = PyObject_RichCompareBool(item.get(), value, Py_EQ);
        if (equal < 0) return -2;
        if (equal && first) return i;
        count += equal;
    }
    return first ? -1 : count;
}

PyObject* count_of(PyObject* self, PyObject* value) noexcept {
    const ColumnObject* c = as_column(self);
    const Py_ssize_t count = matching(c, value, 0, c->length, false);
    return count < 0 ? nullptr : PyLong_FromSsize_t(count);
}

// An index() bound as list.index takes it: negative from the end, clamped.
int index_bound(PyObject* bound, Py_ssize_t length, Py_ssize_t* out) {
    Py_ssize_t at = PyNumber_AsSsize_t(bound, nullptr);
    if (at == -1 && PyErr_Occurred()) return -1;
    if (at < 0) at = at + length < 0 ? 0 : at + length;
    *out = at > length ? length : at;
    return 0;
}

PyObject* index_of(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
    const ColumnObject* c = as_column(self);
    if (nargs < 1 || nargs > 3) {
        PyErr_Format(PyExc_TypeError, "index expected 1 to 3 arguments, got %zd", nargs);
        return nullptr;
    }
    Py_ssize_t start = 0, stop = c->length;
    if (nargs > 1 && index_bound(args[1], c->length, &start) < 0) return nullptr;
    if (nargs > 2 && index_bound(args[2], c->length, &stop) < 0) return nullptr;
    const Py_ssize_t found = matching(c, args[0], start, stop, true);
    if (found == -1) PyErr_SetString(PyExc_ValueError, "value is not in the typed column");
    return found < 0 ? nullptr : PyLong_FromSsize_t(found);
}

// A bool column, True where a value of this one is missing: the mask that
// pandas' nullable arrays and numpy's masked arrays take.
PyObject* is_null(PyObject* self, PyObject*) noexcept {
    const ColumnObject* c = as_column(self);
    ColumnData* data = ColumnData::make(Element::boolean, c->length);
    if (!data) return PyErr_NoMemory();
    bool* out = data->values_of<bool>();
    for (int64_t i = 0; i < c->length; ++i) out[i] = !c->present(i);
    data->length = c->length;
    return new_typed_column(data).release();
}

// Pickled as its element type, length, values and validity, which the type's
// constructor takes back.
PyObject* reduce(PyObject* self, PyObject*) noexcept {
    const ColumnObject* c = as_column(self);
    const int64_t size = c->data->value_size();
    Ref values = Ref::steal(PyBytes_FromStringAndSize(
        static_cast<const char*>(c->data->values) + size * c->offset, c->length * size));
    Ref validity = c->missing ? Ref::steal(PyBytes_FromStringAndSize(nullptr, (c->length + 7) / 8))
                              : Ref::borrow(Py_None);
    if (!values || !validity) return nullptr;
    if (c->missing) {
        auto* bits = reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(validity.get()));
        std::memset(bits, 0, (c->length + 7) / 8);
        pack_validity(c, bits);
    }
    return Py_BuildValue("O(sLOO)", Py_TYPE(self), element_name(c->data->element),
                         static_cast<long long>(c->length), values.get(), validity.get());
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
PyObject* column_new(PyTypeObject*, PyObject* args, PyObject* kwargs) noexcept {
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
    if (data && validity != Py_None) {
        char* bits;
        Py_ssize_t bits_size;
        if (!PyBytes_Check(validity) || PyBytes_AsStringAndSize(validity, &bits, &bits_size) < 0 ||
            bits_size != (length + 7) / 8) {
            problem = "a validity of None or bytes of (length + 7) // 8 bytes";
        } else if ((data->validity =
                        static_cast<uint8_t*>(std::calloc(bitmap_bytes(data->capacity), 1)))) {
            std::memcpy(data->validity, bits, bits_size);
            data->missing = data->missing_in(0, length);
        }
    }
    if (data && !problem) {
        std::memcpy(data->values, values.buf, values.len);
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
    return new_typed_column(data).release();
}

PyMethodDef methods[] = {
    {"tolist", tolist, METH_NOARGS, "The values as a list, None where a value is missing."},
    {"fill_null", fill_null, METH_O,
     "A column of the same values with the given value where one is missing."},
    {"count", count_of, METH_O, "The number of values equal to the given one (None: missing)."},
    {"index", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(index_of)), METH_FASTCALL,
     "The index of the first value equal to the given one (None: missing), from start to "
     "stop as list.index takes them; ValueError when there is none."},
    {"is_null", is_null, METH_NOARGS,
     "A bool column without missing values, True where a value of this one is missing."},
    {"__array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(to_numpy)),
     METH_VARARGS | METH_KEYWORDS,
     "The values as a numpy array: without a copy while nothing is missing, else a float64 "
     "copy with NaN where a value is missing."},
    {"__arrow_c_schema__", arrow_c_schema, METH_NOARGS, "The column's Arrow type, as a capsule."},
    {"__arrow_c_array__", reinterpret_cast<PyCFunction>(reinterpret_cast<void*>(arrow_c_array)),
     METH_FASTCALL | METH_KEYWORDS,
     "The column as an Arrow array (schema and array capsules), without a copy in its own "
     "type, or in a requested type that a lossless or standard cast reaches."},
    {"__reduce__", reduce, METH_NOARGS, nullptr},
    {"__class_getitem__", Py_GenericAlias, METH_O | METH_CLASS,
     "TypedColumn[float], TypedColumn[int], TypedColumn[bool]: the column of those values, "
     "for annotations."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef getsets[] = {
    {"null_count", get_null_count, nullptr, "The number of missing values.", nullptr},
    {"element", get_element, nullptr, "The element type: float64, int32 or bool.", nullptr},
    {"dtype", get_element, nullptr, "The element type by its numpy name: float64, int32 or bool.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyType_Slot slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
    {Py_tp_repr, reinterpret_cast<void*>(repr)},
    {Py_tp_new, reinterpret_cast<void*>(column_new)},
    {Py_tp_methods, methods},
    {Py_tp_getset, getsets},
    {Py_tp_iter, reinterpret_cast<void*>(iterate)},
    {Py_tp_richcompare, reinterpret_cast<void*>(compare)},
    {Py_sq_length, reinterpret_cast<void*>(length)},
    {Py_sq_item, reinterpret_cast<void*>(item)},
    {Py_mp_length, reinterpret_cast<void*>(length)},
    {Py_mp_subscript, reinterpret_cast<void*>(subscript)},
    {Py_bf_getbuffer, reinterpret_cast<void*>(get_buffer)},
    {Py_tp_doc, const_cast<char*>(
                    "A typed column: float64, int32 or bool values, each possibly missing, read "
                    "by numpy (buffer protocol, __array__) and Arrow engines (__arrow_c_array__) "
                    "in place.")},
    {0, nullptr},
};

}  // namespace

PyTypeObject* make_typed_column_type() {
    PyType_Spec spec = {"quenfold.TypedColumn", sizeof(ColumnObject), 0,
                        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_SEQUENCE, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
}

Ref column_view(ColumnData* data, int64_t offset, int64_t length) {
    PyTypeObject* type = state.typed_column_type;
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) {
        data->let_go();
        return Ref();
    }
    ColumnObject* c = as_column(self);
    c->data = data;
    c->offset = offset;
    c->length = length;
    c->missing =
        offset == 0 && length == data->length ? data->missing : data->missing_in(offset, length);
    return Ref::steal(self);
}

Ref new_typed_column(ColumnData* data) {
    return column_view(data, 0, data->length);
}

}  // namespace quenfold::frame
