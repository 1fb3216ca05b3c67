// The four conversions between text and values.
#include "compiler.hpp"
#include "float_parse.hpp"
#include "int32.hpp"
#include "state.hpp"
#include "str_method.hpp"
#include "text.hpp"
#include "text_equal.hpp"

namespace quenfold::transmute {

namespace {

// Raises `type(message)`: the instance is made by calling the class, as a raise statement does.
QUENFOLD_COLD void raise_instance(PyObject* type, StringId message) {
    Ref exc = Ref::steal(PyObject_CallOneArg(type, frame::str(message)));
    if (exc) PyErr_SetObject(type, exc.get());
}

bool accepts_as_number(PyTypeObject* type) {
    return type == &PyFloat_Type || PyType_HasFeature(type, Py_TPFLAGS_LONG_SUBCLASS) ||
           PyType_IsSubtype(type, &PyFloat_Type);
}

bool is_one_of(PyObject* lowered, const StringId (&words)[4]) {
    for (StringId word : words) {
        if (frame::texts_equal(lowered, frame::str(word))) return true;
    }
    return false;
}

// An ASCII text is compared with the words (all ASCII and lower case) ignoring
// case, instead of lowering a copy first.
bool ascii_is_one_of(PyObject* text, const StringId (&words)[4]) {
    for (StringId word : words) {
        if (frame::ascii_equal_ignoring_case<true>(text, frame::str(word))) return true;
    }
    return false;
}

constexpr StringId kTrueWords[] = {s::true_, s::yes, s::one, s::on};
constexpr StringId kFalseWords[] = {s::false_, s::no, s::zero, s::off};

}  // namespace

Ref transmute_int(frame::Call<declared::transmute_int>& call) {
    PyObject* text = call[declared::transmute_int::string];
    int32_t value;
    if (text != Py_None && numbers::read_int32(text, &value) == numbers::Reading::number) {
        Ref result = Ref::steal(PyLong_FromLong(value));
        return result ? std::move(result) : call.fail(declared::transmute_int::definition);
    }
    // For an exact str, int() comes down to the base-10 parse; calling it
    // directly skips the special-method lookups int() makes first.  None goes
    // the long way, for int()'s own TypeError.
    Ref number = Ref::steal(PyUnicode_CheckExact(text) ? PyLong_FromUnicodeObject(text, 10)
                                                       : PyNumber_Long(text));
    if (!number) return call.fail(declared::transmute_int::convert);
    int32_t checked;
    if (frame::to_int32(number.get(), &checked) < 0)
        return call.fail(declared::transmute_int::convert);
    // int() of a str is an exact int; in range, it is already the result.
    return number;
}

// int() beyond 32 bits (its messages, OverflowError) is the str's to settle.
frame::Read typed_transmute_int(const char* p, const char* q, int32_t* out) {
    return frame::read_ascii_int32(p, q, out);
}

Ref transmute_double(frame::Call<declared::transmute_double>& call) {
    const double value = frame::parse_float(call[declared::transmute_double::string]);
    if (value == -1.0 && PyErr_Occurred()) return call.fail(declared::transmute_double::convert);
    Ref result = Ref::steal(PyFloat_FromDouble(value));
    return result ? std::move(result) : call.fail(declared::transmute_double::definition);
}

frame::Read typed_transmute_double(const char* p, const char* q, double* out) {
    return frame::read_ascii_float(p, q, out);
}

Ref transmute_string(frame::Call<declared::transmute_string>& call) {
    PyObject* num = call[declared::transmute_string::num];
    // The type itself decides, so an object cannot pass by claiming a numeric __class__.
    if (!accepts_as_number(Py_TYPE(num))) {
        raise_instance(PyExc_TypeError, s::expected_number);
        return call.fail(declared::transmute_string::refuse);
    }
    Ref text = Ref::steal(PyObject_Str(num));
    return text ? std::move(text) : call.fail(declared::transmute_string::text);
}

Ref transmute_bool(frame::Call<declared::transmute_bool>& call) {
    PyObject* text = call[declared::transmute_bool::string];
    if (PyUnicode_CheckExact(text) && PyUnicode_IS_ASCII(text)) {
        if (ascii_is_one_of(text, kTrueWords)) return Ref::truth(true);
        if (ascii_is_one_of(text, kFalseWords)) return Ref::truth(false);
        raise_instance(PyExc_ValueError, s::not_a_bool);
        return call.fail(declared::transmute_bool::refuse);
    }
    Ref lowered = frame::call_str_method(s::lower, text);
    if (!lowered) return call.fail(declared::transmute_bool::lower);
    if (is_one_of(lowered.get(), kTrueWords)) return Ref::truth(true);
    if (is_one_of(lowered.get(), kFalseWords)) return Ref::truth(false);
    raise_instance(PyExc_ValueError, s::not_a_bool);
    return call.fail(declared::transmute_bool::refuse);
}

}  // namespace quenfold::transmute
