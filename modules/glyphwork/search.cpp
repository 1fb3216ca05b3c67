// Searching: the span of the first, last or n-th occurrence of a substring.
// Positions are held at full width, so spans are exact for texts of any length.
// Every span found is a new tuple; only the not-found span is shared.
#include "locate.hpp"
#include "none_errors.hpp"
#include "not_found.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

namespace {

// A new tuple (start, start + length), or null with an exception set.
Ref new_span(Py_ssize_t start, Py_ssize_t length) {
    Ref first = Ref::steal(PyLong_FromSsize_t(start));
    if (!first) return Ref();
    Ref second = Ref::steal(PyLong_FromSsize_t(start + length));
    if (!second) return Ref();
    Ref tuple = Ref::steal(PyTuple_New(2));
    if (!tuple) return Ref();
    PyTuple_SET_ITEM(tuple.get(), 0, first.release());
    PyTuple_SET_ITEM(tuple.get(), 1, second.release());
    return tuple;
}

// find_first and find_last, whose lines are named `search` and `span`.
template <typename F>
Ref find_one(frame::Call<F>& call, int direction, StringId method) {
    PyObject* sub = call[F::sub];
    Py_ssize_t start = locate(call[F::s], sub, direction, method);
    if (start == -2) return call.fail(F::search);
    if (start == -1) return not_found();
    Ref result = new_span(start, PyUnicode_GET_LENGTH(sub));
    return result ? std::move(result) : call.fail(F::span);
}

}  // namespace

Ref find_first(frame::Call<declared::find_first>& call) {
    return find_one(call, kForward, s::find);
}
Ref find_last(frame::Call<declared::find_last>& call) {
    return find_one(call, kBackward, s::rfind);
}

// Occurrence number n (0-based); each search starts one code point after the
// previous match, so overlapping occurrences count.
Ref find_nth(frame::Call<declared::find_nth>& call) {
    using F = declared::find_nth;
    PyObject* s = call[F::s];
    PyObject* sub = call[F::sub];
    const int32_t n = call[F::n];
    if (s == Py_None) {
        raise_no_attribute(s::find);
        return call.fail(F::search);
    }
    // No occurrence has a negative number, so the walk could only end not
    // found; its first search is still what refuses a None sub.
    if (n < 0 && sub != Py_None) return not_found();
    Py_ssize_t start = 0;
    for (Py_ssize_t count = 0;; ++count) {
        Py_ssize_t pos = PyUnicode_Find(s, sub, start, PY_SSIZE_T_MAX, kForward);
        if (pos == -2) return call.fail(F::search);
        if (pos == -1) return not_found();
        if (count == n) {
            Ref result = new_span(pos, PyUnicode_GET_LENGTH(sub));
            return result ? std::move(result) : call.fail(F::span);
        }
        start = pos + 1;
    }
}

}  // namespace quenfold::glyphwork
