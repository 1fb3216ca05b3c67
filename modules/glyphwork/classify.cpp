// Character-class tests.  is_alpha and is_punct hand the text to
// `re.fullmatch`, looking `re` up by name at every call; is_any_of searches
// itself.
#include "code_point_table.hpp"
#include "none_errors.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

namespace {

constexpr Py_ssize_t kTableMinLength1 = 64;
constexpr Py_ssize_t kTableMinWork = 16384;

// The object the name `re` stands for now: the module's own binding, else the
// builtin one.  Null with an exception set when there is neither.
Ref look_up_re() {
    PyObject* name = frame::str(s::re);
    PyObject* found = nullptr;
    int present = PyDict_GetItemRef(frame::state.namespace_dict, name, &found);
    if (present == 0) present = PyObject_GetOptionalAttr(frame::state.builtins, name, &found);
    if (present == 0) PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
    return Ref::steal(found);
}

// Truth of `re.fullmatch(pattern, string)`: 1, 0, or -1 with an exception set.
int full_match(PyObject* pattern, PyObject* string) {
    Ref re = look_up_re();
    if (!re) return -1;
    Ref fullmatch = Ref::steal(PyObject_GetAttr(re.get(), frame::str(s::fullmatch)));
    if (!fullmatch) return -1;
    // Slot 0 is free for the callee, so a bound method need not copy the arguments.
    PyObject* args[] = {nullptr, pattern, string};
    Ref match = Ref::steal(PyObject_Vectorcall(fullmatch.get(), args + 1,
                                               2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    PyObject* result = match.get();
    if (!result) return -1;
    if (result == Py_True) return 1;
    if (result == Py_False || result == Py_None) return 0;
    return PyObject_IsTrue(result);
}

// Whether a table of s2's code points (code_point_table.hpp) is worth building instead of
// searching s2 once per code point of s1, which reads up to length1 * length2 code points.  A
// search costs a call (several ns) plus a fast scan; the table about a nanosecond per code point
// of either text, read in full before the first hit can be seen.  Short texts keep the
// searches; texts that would make them read a lot take the table, whose cost stays linear.
bool worth_a_table(Py_ssize_t length1, Py_ssize_t length2) {
    return length1 >= kTableMinLength1 && length2 >= kTableMinWork / length1;
}

// is_alpha and is_punct, whose one line is named `match`.
template <typename F>
Ref class_test(frame::Call<F>& call, StringId pattern) {
    int matched = full_match(frame::str(pattern), call[F::string]);
    if (matched < 0) return call.fail(F::match);
    return Ref::truth(matched);
}

}  // namespace

Ref is_alpha(frame::Call<declared::is_alpha>& call) {
    return class_test(call, s::alpha_pattern);
}

Ref is_punct(frame::Call<declared::is_punct>& call) {
    return class_test(call, s::punct_pattern);
}

Ref is_any_of(frame::Call<declared::is_any_of>& call) {
    PyObject* s1 = call[declared::is_any_of::s1];
    PyObject* s2 = call[declared::is_any_of::s2];
    if (s1 == Py_None) {
        raise_no_len(s1);
        return call.fail(declared::is_any_of::length);
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(s1);
    if (length == 0) return Ref::truth(false);
    if (s2 == Py_None) {
        raise_not_iterable(s2);
        return call.fail(declared::is_any_of::search);
    }
    if (worth_a_table(length, PyUnicode_GET_LENGTH(s2))) {
        switch (shares_code_point(s1, s2)) {
            case Shared::yes:
                return Ref::truth(true);
            case Shared::no:
                return Ref::truth(false);
            case Shared::no_memory:  // the searches below give the same answer
                break;
        }
    }
    const int kind = PyUnicode_KIND(s1);
    const void* data = PyUnicode_DATA(s1);
    for (Py_ssize_t i = 0; i < length; ++i) {
        Py_ssize_t found =
            PyUnicode_FindChar(s2, PyUnicode_READ(kind, data, i), 0, PY_SSIZE_T_MAX, 1);
        if (found >= 0) return Ref::truth(true);
        if (found == -2) return call.fail(declared::is_any_of::search);
    }
    return Ref::truth(false);
}

}  // namespace quenfold::glyphwork
