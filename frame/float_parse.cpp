// float(text) for str: the number component reads the text; float() itself is called only for
// its own ValueError message (and when a copy cannot be allocated).
#include "float_parse.hpp"

#include "compiler.hpp"
#include "read.hpp"
#include "ref.hpp"
#include "text.hpp"

namespace quenfold::frame {
namespace {

QUENFOLD_COLD void raise_not_a_string(PyObject* text) {
    PyErr_Format(PyExc_TypeError, "float() argument must be a string or a number, not '%.200s'",
                 Py_TYPE(text)->tp_name);
}

}  // namespace

double parse_float(PyObject* text) {
    if (!PyUnicode_Check(text)) {
        raise_not_a_string(text);
        return -1.0;
    }
    double value;
    const numbers::Reading reading = numbers::read_double(text, &value);
    if (reading == numbers::Reading::number) return value;
    if (reading == numbers::Reading::error) return -1.0;
    // float() raises its own ValueError, message and all, or settles what was left undecided.
    Ref number = Ref::steal(PyFloat_FromString(text));
    return number ? PyFloat_AS_DOUBLE(number.get()) : -1.0;
}

namespace {

// A reading of a run as a typed column's reader answers it.  An undecided text,
// and one whose reading failed (a copy that could not be allocated: that error
// is cleared), go to the single function as a str, which reads them again.
Read typed_reading(numbers::Reading reading) {
    if (reading == numbers::Reading::number) [[likely]]
        return Read::value;
    if (reading == numbers::Reading::not_a_number) return Read::refused;
    if (reading == numbers::Reading::error) PyErr_Clear();
    return Read::other;
}

}  // namespace

Read read_ascii_float(const char* p, const char* q, double* out) {
    return typed_reading(numbers::read_double(p, static_cast<size_t>(q - p), out));
}

Read test_ascii_float(const char* p, const char* q, bool* out) {
    const Read read = typed_reading(numbers::test_double(p, static_cast<size_t>(q - p)));
    if (read == Read::other) return read;
    *out = read == Read::value;
    return Read::value;
}

Read read_ascii_int32(const char* p, const char* q, int32_t* out) {
    return typed_reading(numbers::read_int32(p, static_cast<size_t>(q - p), out));
}

int is_float_text(PyObject* text) {
    if (!PyUnicode_Check(text)) {
        raise_not_a_string(text);
        return -1;
    }
    switch (numbers::test_double(text)) {
        case numbers::Reading::number:
            return 1;
        case numbers::Reading::not_a_number:
            return 0;
        case numbers::Reading::error:
            return -1;
        case numbers::Reading::undecided:
            break;
    }
    // Only a copy that could not be allocated leaves a text undecided: float() decides.
    Ref number = Ref::steal(PyFloat_FromString(text));
    if (number) return 1;
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) return -1;
    PyErr_Clear();
    return 0;
}

}  // namespace quenfold::frame
