// Replacing and erasing substrings.  replace_all and erase_all are one call of
// the interpreter's replace; replace_first and replace_last find the occurrence
// and build the result in one allocation.  Positions are held at full width.
#include <algorithm>
#include <cstring>

#include "code_units.hpp"
#include "locate.hpp"
#include "none_errors.hpp"
#include "state.hpp"

namespace quenfold::glyphwork {

namespace {

// replace_all and erase_all, whose one line is named `replace`.
template <typename F>
Ref replace_every(frame::Call<F>& call, PyObject* old, PyObject* replacement) {
    PyObject* s = call[F::s];
    if (s == Py_None) {
        raise_no_attribute(s::replace);
        return call.fail(F::replace);
    }
    Ref result = Ref::steal(PyUnicode_Replace(s, old, replacement, -1));
    return result ? std::move(result) : call.fail(F::replace);
}

// The smallest maximum character (0x7f, 0xff, 0xffff or 0x10ffff) whose kind
// holds every code unit that `bits` was or-ed from.
Py_UCS4 kind_max(Py_UCS4 bits) {
    if (bits < 0x80) return 0x7f;
    if (bits < 0x100) return 0xff;
    if (bits < 0x10000) return 0xffff;
    return 0x10ffff;
}

// The or of the code units of s in [start, stop).
Py_UCS4 or_of_range(PyObject* s, Py_ssize_t start, Py_ssize_t stop) {
    return frame::with_code_units(s, [=](const auto* units, Py_ssize_t) {
        Py_UCS4 bits = 0;
        for (Py_ssize_t i = start; i < stop; ++i) bits |= units[i];
        return bits;
    });
}

// The maximum character of s without [pos, tail_start), from a scan of the
// kept code units.  Out of line: splice rarely needs it, and stays small.
QUENFOLD_NOINLINE Py_UCS4 scanned_max_char(PyObject* s, Py_ssize_t pos, Py_ssize_t tail_start) {
    return kind_max(or_of_range(s, 0, pos) | or_of_range(s, tail_start, PyUnicode_GET_LENGTH(s)));
}

// The maximum character of s without its occurrence of `old` at `pos`.  Only
// when the occurrence holds characters of the widest kind of s can the rest be
// narrower; then the kept code units are scanned.
Py_UCS4 kept_max_char(PyObject* s, PyObject* old, Py_ssize_t pos, Py_UCS4 at_least) {
    const Py_UCS4 whole = PyUnicode_MAX_CHAR_VALUE(s);
    if (whole <= at_least || PyUnicode_MAX_CHAR_VALUE(old) < whole) return whole;
    return scanned_max_char(s, pos, pos + PyUnicode_GET_LENGTH(old));
}

// Copies `count` code points of `from` from `start` into the fresh str `to` at
// `at`; a plain copy of the units when both have the same kind.  Returns -1
// with an exception set.
int copy_part(PyObject* to, Py_ssize_t at, PyObject* from, Py_ssize_t start, Py_ssize_t count) {
    const int kind = PyUnicode_KIND(to);
    if (PyUnicode_KIND(from) != kind)
        return PyUnicode_CopyCharacters(to, at, from, start, count) < 0 ? -1 : 0;
    std::memcpy(static_cast<char*>(PyUnicode_DATA(to)) + at * kind,
                static_cast<const char*>(PyUnicode_DATA(from)) + start * kind, count * kind);
    return 0;
}

// s[:pos] + replacement + s[pos + len(old):], with the occurrence of `old` at pos.
Ref splice(PyObject* s, Py_ssize_t pos, PyObject* old, PyObject* replacement) {
    if (replacement == Py_None) {
        // Fails exactly as adding None to a str does.
        return Ref::steal(PyNumber_InPlaceAdd(frame::state.empty_str, replacement));
    }
    const Py_ssize_t length = PyUnicode_GET_LENGTH(s);
    const Py_ssize_t tail_start = pos + PyUnicode_GET_LENGTH(old);
    const Py_ssize_t tail_length = length - tail_start;
    const Py_ssize_t new_length = PyUnicode_GET_LENGTH(replacement);

    // A part that stands alone is the result without a copy: a slice of s
    // (s itself when whole), or the replacement itself.
    if (new_length == 0 && (pos == 0 || tail_length == 0)) {
        return pos == 0 ? Ref::steal(PyUnicode_Substring(s, tail_start, length))
                        : Ref::steal(PyUnicode_Substring(s, 0, pos));
    }
    if (pos == 0 && tail_length == 0) return Ref::borrow(replacement);

    if (new_length > PY_SSIZE_T_MAX - (pos + tail_length)) {
        PyErr_SetString(PyExc_OverflowError, "strings are too large to concat");
        return Ref();
    }
    const Py_UCS4 new_max = PyUnicode_MAX_CHAR_VALUE(replacement);
    const Py_UCS4 max_char = std::max(kept_max_char(s, old, pos, new_max), new_max);
    Ref joined = Ref::steal(PyUnicode_New(pos + new_length + tail_length, max_char));
    if (!joined) return Ref();
    PyObject* out = joined.get();
    // The maximum character above makes every unit fit the kind of `out`.
    if (copy_part(out, 0, s, 0, pos) < 0 || copy_part(out, pos, replacement, 0, new_length) < 0 ||
        copy_part(out, pos + new_length, s, tail_start, tail_length) < 0) {
        return Ref();
    }
    return joined;
}

// replace_first and replace_last, whose lines are named `search` and `splice`.
template <typename F>
Ref replace_one(frame::Call<F>& call, int direction, StringId method) {
    PyObject* s = call[F::s];
    PyObject* old = call[F::old];
    Py_ssize_t pos = locate(s, old, direction, method);
    if (pos == -2) return call.fail(F::search);
    if (pos == -1) return Ref::borrow(s);
    Ref result = splice(s, pos, old, call[F::new_]);
    return result ? std::move(result) : call.fail(F::splice);
}

}  // namespace

Ref replace_all(frame::Call<declared::replace_all>& call) {
    return replace_every(call, call[declared::replace_all::old], call[declared::replace_all::new_]);
}
Ref erase_all(frame::Call<declared::erase_all>& call) {
    return replace_every(call, call[declared::erase_all::sub], frame::str(s::empty));
}

Ref replace_first(frame::Call<declared::replace_first>& call) {
    return replace_one(call, kForward, s::find);
}
Ref replace_last(frame::Call<declared::replace_last>& call) {
    return replace_one(call, kBackward, s::rfind);
}

}  // namespace quenfold::glyphwork
