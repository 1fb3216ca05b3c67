// Searching: the span of the first, last or n-th occurrence of a substring.
// Positions are held at full width, so spans are exact for texts of any length.
#include "locate.hpp"
#include "none_errors.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

namespace {

Ref not_found() {
    return Ref::borrow(frame::state.not_found);
}

// A new tuple (start, end), or null with an exception set.
Ref new_span(Py_ssize_t start, Py_ssize_t end) {
    Ref first = Ref::steal(PyLong_FromSsize_t(start));
    if (!first) return Ref();
    Ref second = Ref::steal(PyLong_FromSsize_t(end));
    if (!second) return Ref();
    Ref tuple = Ref::steal(PyTuple_New(2));
    if (!tuple) return Ref();
    PyTuple_SET_ITEM(tuple.get(), 0, first.release());
    PyTuple_SET_ITEM(tuple.get(), 1, second.release());
    return tuple;
}

// The tuple (start, start + length), or null with an exception set.
Ref span(Py_ssize_t start, Py_ssize_t length) {
    // Spans of short matches near the start of a text recur, so their tuples
    // are made once and kept: handing out the same tuple saves an allocation
    // and a deallocation per call.
    if (start >= frame::kCachedSpanStarts || length >= frame::kCachedSpanLengths) {
        return new_span(start, start + length);
    }
    PyObject*& cached = frame::state.spans[start][length];
    if (!cached) {
        Ref made = new_span(start, start + length);
        if (!made) return Ref();
        // Making it may have let another thread fill the slot; keep one tuple.
        if (!cached) cached = made.release();
    }
    return Ref::borrow(cached);
}

// find_first and find_last, whose lines are named `search` and `span`.
template <typename F>
Ref find_one(frame::Call<F>& call, int direction, StringId method) {
    PyObject* sub = call[1];
    Py_ssize_t start = locate(call[0], sub, direction, method);
    if (start == -2) return call.fail(F::search);
    if (start == -1) return not_found();
    Ref result = span(start, PyUnicode_GET_LENGTH(sub));
    return result ? std::move(result) : call.fail(F::span);
}

}  // namespace

Ref find_first(frame::Call<lines::find_first>& call) {
    return find_one(call, kForward, s::find);
}
Ref find_last(frame::Call<lines::find_last>& call) {
    return find_one(call, kBackward, s::rfind);
}

// Occurrence number n (0-based); each search starts one code point after the
// previous match, so overlapping occurrences count.  A negative n matches no
// count and runs out of occurrences.
Ref find_nth(frame::Call<lines::find_nth>& call) {
    PyObject* s = call[0];
    PyObject* sub = call[1];
    const int32_t n = call.ints[2];
    if (s == Py_None) {
        raise_no_attribute(s::find);
        return call.fail(lines::find_nth::search);
    }
    Py_ssize_t start = 0;
    for (Py_ssize_t count = 0;; ++count) {
        Py_ssize_t pos = PyUnicode_Find(s, sub, start, PY_SSIZE_T_MAX, kForward);
        if (pos == -2) return call.fail(lines::find_nth::search);
        if (pos == -1) return not_found();
        if (count == n) {
            Ref result = span(pos, PyUnicode_GET_LENGTH(sub));
            return result ? std::move(result) : call.fail(lines::find_nth::span);
        }
        start = pos + 1;
    }
}

}  // namespace quenfold::glyphwork
