// Prefix, suffix and equality tests.
#include <cstring>

#include "none_errors.hpp"
#include "state.hpp"
#include "str_method.hpp"
#include "text_equal.hpp"

namespace quenfold::glyphwork {

namespace {

template <typename Wide, typename Narrow>
bool same_code_points(const Wide* wide, const Narrow* narrow, Py_ssize_t count) {
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (wide[i] != narrow[i]) return false;
    }
    return true;
}

// Whether the code points of `text` from `start` on begin with all of `part`
// (which fits there).  Compares in place, so no slice of `text` is made.
bool holds_at(PyObject* text, Py_ssize_t start, PyObject* part) {
    const int text_kind = PyUnicode_KIND(text);
    const int part_kind = PyUnicode_KIND(part);
    // A str is stored in the narrowest kind that holds all its code points, so
    // a part of a wider kind has one that `text` cannot hold.
    if (part_kind > text_kind) return false;
    const Py_ssize_t count = PyUnicode_GET_LENGTH(part);
    const char* region = static_cast<const char*>(PyUnicode_DATA(text)) + start * text_kind;
    const void* data = PyUnicode_DATA(part);
    if (part_kind == text_kind) {
        return std::memcmp(region, data, static_cast<size_t>(count) * text_kind) == 0;
    }
    auto wide2 = reinterpret_cast<const Py_UCS2*>(region);
    auto wide4 = reinterpret_cast<const Py_UCS4*>(region);
    if (text_kind == PyUnicode_2BYTE_KIND) {
        return same_code_points(wide2, static_cast<const Py_UCS1*>(data), count);
    }
    if (part_kind == PyUnicode_1BYTE_KIND) {
        return same_code_points(wide4, static_cast<const Py_UCS1*>(data), count);
    }
    return same_code_points(wide4, static_cast<const Py_UCS2*>(data), count);
}

// Whether the text `s` begins (or ends) with the text `affix`.  An affix as
// long as `s` goes through the equality test, which may settle it by identity
// or by the cached hashes.
bool has_affix(PyObject* s, PyObject* affix, bool at_end) {
    const Py_ssize_t length = PyUnicode_GET_LENGTH(s);
    const Py_ssize_t affix_length = PyUnicode_GET_LENGTH(affix);
    if (affix_length == 0) return true;
    if (affix_length >= length) return affix_length == length && frame::texts_equal(s, affix);
    return holds_at(s, at_end ? length - affix_length : 0, affix);
}

// starts_with and ends_with: the affix's length is taken first (the line named
// `length`), then `s` is cut (`slice`), so a None affix is reported before a
// None `s`.
template <typename F>
Ref affix_test(frame::Call<F>& call, PyObject* affix, bool at_end) {
    PyObject* s = call[F::s];
    if (affix == Py_None) {
        raise_no_len(affix);
        return call.fail(F::length);
    }
    if (s == Py_None) {
        raise_not_subscriptable(s);
        return call.fail(F::slice);
    }
    return Ref::truth(has_affix(s, affix, at_end));
}

}  // namespace

Ref starts_with(frame::Call<declared::starts_with>& call) {
    return affix_test(call, call[declared::starts_with::prefix], false);
}

Ref ends_with(frame::Call<declared::ends_with>& call) {
    return affix_test(call, call[declared::ends_with::suffix], true);
}

Ref equals(frame::Call<declared::equals>& call) {
    return Ref::truth(
        frame::texts_equal(call[declared::equals::str1], call[declared::equals::str2]));
}

Ref icequals(frame::Call<declared::icequals>& call) {
    PyObject* a = call[declared::icequals::str1];
    PyObject* b = call[declared::icequals::str2];
    if (PyUnicode_CheckExact(a) && PyUnicode_CheckExact(b) && PyUnicode_IS_ASCII(a) &&
        PyUnicode_IS_ASCII(b)) {
        return Ref::truth(frame::ascii_equal_ignoring_case(a, b));
    }
    Ref lower1 = frame::call_str_method(s::lower, a);
    if (!lower1) return call.fail(declared::icequals::lower);
    Ref lower2 = frame::call_str_method(s::lower, b);
    if (!lower2) return call.fail(declared::icequals::lower);
    return Ref::truth(frame::texts_equal(lower1.get(), lower2.get()));
}

}  // namespace quenfold::glyphwork
