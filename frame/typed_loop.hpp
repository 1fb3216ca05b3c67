// The column form's loop for every call but the plain list one (column.hpp): a
// column read in place (column_input.hpp) into a typed column
// (typed_result.hpp); a list, tuple or iterable into a typed column when the call
// asks for one (typed=True); and strict=False, where a value the single function
// refuses becomes a missing value instead of raising.  A text is read by the
// single function's typed reader where it is ASCII and short, and otherwise goes
// through the single function itself, as a str: so each value is the single
// function's on that text.
#pragma once

#include <Python.h>

#include <bit>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>

#include "column_input.hpp"
#include "compiler.hpp"
#include "read.hpp"
#include "result_kind.hpp"
#include "state.hpp"
#include "typed_result.hpp"
#include "vectorcall.hpp"

namespace quenfold::frame {

// The rare paths of both column loops, out of line in column.cpp.
// Refuses a str, bytes or bytearray given as the column: iterating it would
// convert its characters (or byte values) one by one.
void refuse_single_text(PyObject* texts);
// Raises TypeError for a `keyword` (strict, typed) that is not a bool; -1.
int refuse_not_bool(const char* keyword, PyObject* value);
// Adds the note saying where in the column of the column form `row` the
// pending exception arose: at `index`, whose value `held` (null when none was
// read there, as for a signal between two texts) is named when the single
// function refused its type.
void note_place(const FunctionRow& row, Py_ssize_t index, PyObject* held);
// Whether the pending exception is a refusal of the single function (ValueError,
// TypeError, OverflowError), which strict=False makes a missing value.
bool is_refusal();
// Raises ValueError for a malformed value of an Arrow array, with the note of the
// column form `row` at `index`.
void malformed_value(const FunctionRow& row, const char* what, int64_t index);

// Signals are checked before every text whose index is a multiple of this:
// often enough that a Ctrl-C is answered within a millisecond or so of short
// texts.  The test reads the index the loop holds anyway, so it takes no
// register from the body inlined into the loop.
inline constexpr Py_ssize_t kTextsPerSignalCheck = 4096;
static_assert((kTextsPerSignalCheck & (kTextsPerSignalCheck - 1)) == 0, "a power of two");

// The longest text a typed reader reads from a copy; longer ones go through a str.
inline constexpr int64_t kCopiedChars = 63;

// The last code point of Unicode; a str holds none beyond it.
inline constexpr Py_UCS4 kMaxCodePoint = 0x10FFFF;

// A value of the single function's result, as the typed column holds it.
template <typename T>
T element_from(PyObject* result) {
    if constexpr (std::is_same_v<T, double>) {
        return PyFloat_AS_DOUBLE(result);
    } else if constexpr (std::is_same_v<T, bool>) {
        return result == Py_True;
    } else {
        // The single function gives an int that fits in 32 bits.
        return static_cast<T>(PyLong_AsLong(result));
    }
}

// Where the loop's results go: a typed column, or a list (strict=False over a
// list, tuple or iterable), whose items are gathered in a buffer and put into
// the list once all are there, so no half-built list is ever reachable.
template <typename T>
class ListResults {
  public:
    ~ListResults() {
        for (int64_t i = 0; i < count_; ++i) Py_XDECREF(items_[i]);
        PyMem_Free(items_);
    }
    int start(int64_t capacity) { return grow(capacity < 4 ? 4 : capacity); }
    int reserve(int64_t index) { return index < capacity_ ? 0 : grow(2 * capacity_); }
    // Takes over `value`, a new reference.
    void set_object(int64_t index, PyObject* value) {
        items_[index] = value;
        count_ = index + 1;
    }
    int set_missing(int64_t index) {
        set_object(index, Py_NewRef(Py_None));
        return 0;
    }
    Ref finish(int64_t length) {
        Ref list = Ref::steal(PyList_New(length));
        if (!list) return list;
        for (int64_t i = 0; i < length; ++i) PyList_SET_ITEM(list.get(), i, items_[i]);
        count_ = 0;
        return list;
    }

  private:
    int grow(int64_t capacity) {
        void* items = PyMem_Realloc(items_, capacity * sizeof(PyObject*));
        if (!items) {
            PyErr_NoMemory();
            return -1;
        }
        items_ = static_cast<PyObject**>(items);
        capacity_ = capacity;
        return 0;
    }
    PyObject** items_ = nullptr;
    int64_t count_ = 0;
    int64_t capacity_ = 0;
};

// One column form's loop over one column: the single function F (its body and
// its typed reader Typed) into `Results` (a ColumnBuilder or ListResults).
template <typename C, typename F, Body<F> body, typename Typed_, typename Results>
class TypedLoop {
  public:
    using Typed = Typed_;
    using T = typename Typed::Element;
    static constexpr bool kTyped = !std::is_same_v<Results, ListResults<T>>;

    TypedLoop(Call<C>& call, bool strict) : call_(call), strict_(strict) {}
    Results results;

    // A value that is missing (an Arrow null).
    QUENFOLD_ALWAYS_INLINE int missing(int64_t at) { return results.set_missing(at); }

    // Whether a signal handler raised (KeyboardInterrupt) before value `at`, the
    // first of a run (run_end): its exception then has the note of that index, at
    // the line reading the column.
    QUENFOLD_ALWAYS_INLINE bool interrupted(int64_t at) {
        if ((at & (kTextsPerSignalCheck - 1)) != 0 || at == 0) [[likely]]
            return false;
        if (PyErr_CheckSignals() == 0) return false;
        fail_column(at);
        return true;
    }

    // The bytes [p, q) of a text, ASCII or UTF-8 (nothing past q is read), into
    // *out, the place of its value in the typed column; `text` is its str, or
    // null where there is none.  The value's index is made only where the reader
    // gives no value, from `out`, so the loop keeps none live for it.
    QUENFOLD_ALWAYS_INLINE int read_into(const char* p, const char* q, PyObject* text, T* out) {
        const Read read = Typed::reader(p, q, out);
        if (read == Read::value) [[likely]]
            return 0;
        return settle(p, q, out - results.values(), text, read);
    }
    // The same for value `at`, into a typed column or a list.
    QUENFOLD_ALWAYS_INLINE int ascii(const char* p, const char* q, int64_t at, PyObject* text) {
        if constexpr (kTyped) {
            return read_into(p, q, text, results.values() + at);
        } else {
            // Into a list: the typed reader's value as the object the single
            // function gives for it (the same value and type), a refusal missing
            // with strict=False, and all else by the single function.
            T value;
            const Read read = Typed::reader(p, q, &value);
            if (read == Read::value) [[likely]]
                return boxed(value, at);
            if (read == Read::refused && !strict_) return results.set_missing(at);
            return text ? object(text, at) : settle(p, q, at, nullptr, read);
        }
    }

    // Value `value` of a list's results at `at`, as a new object.
    QUENFOLD_ALWAYS_INLINE int boxed(T value, int64_t at) {
        PyObject* object;
        if constexpr (std::is_same_v<T, double>) {
            object = PyFloat_FromDouble(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            object = Py_NewRef(value ? Py_True : Py_False);
        } else {
            object = PyLong_FromLong(value);
        }
        if (!object) return fail_column(at);
        results.set_object(at, object);
        return 0;
    }

    // A text the reader did not answer with a value: a refusal is missing with
    // strict=False; all else goes to the single function, as a str.
    QUENFOLD_NOINLINE int settle(const char* p, const char* q, int64_t at, PyObject* text,
                                 Read read) {
        if (read == Read::refused && !strict_) return results.set_missing(at);
        if (text) return object(text, at);
        Ref made = Ref::steal(PyUnicode_FromStringAndSize(p, q - p));
        return made ? object(made.get(), at) : fail_column(at);
    }

    // The UTF-8 bytes [p, p + n) of an Arrow value, read where they lie: the
    // reader reads nothing past them, and leaves a value with a byte beyond
    // ASCII to its decoded str.
    QUENFOLD_ALWAYS_INLINE int utf8(const char* p, int64_t n, T* out) {
        return read_into(p, p + n, nullptr, out);
    }

    // A numpy value of `width` 4-byte code units, its trailing NULs not part of it.
    int ucs4(const char* p, Py_ssize_t width, int64_t at) {
        Py_UCS4 unit = 0;
        while (width > 0 && (std::memcpy(&unit, p + 4 * (width - 1), 4), unit == 0)) --width;
        if (width <= kCopiedChars) {
            char copy[kCopiedChars + 1];
            Py_UCS4 high = 0;
            for (Py_ssize_t i = 0; i < width; ++i) {
                std::memcpy(&unit, p + 4 * i, 4);
                high |= unit;
                copy[i] = static_cast<char>(unit);
            }
            copy[width] = '\0';
            if (high < 0x80) return ascii(copy, copy + width, at, nullptr);
        }
        return ucs4_text(p, width, at);
    }

    // A numpy value that is not short ASCII, as a str to the single function.
    // Out of line, so that the column loops that read chunks do not carry it.
    QUENFOLD_NOINLINE int ucs4_text(const char* p, Py_ssize_t width, int64_t at) {
        Py_UCS4* units = PyMem_New(Py_UCS4, width ? width : 1);
        if (!units) {
            PyErr_NoMemory();
            return fail_column(at);
        }
        std::memcpy(units, p, 4 * width);
        Py_UCS4 high = 0;
        for (Py_ssize_t i = 0; i < width; ++i) high = units[i] > high ? units[i] : high;
        if (high > kMaxCodePoint) [[unlikely]] {
            PyMem_Free(units);
            return no_character(high, at);
        }
        Ref text = Ref::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, width));
        PyMem_Free(units);
        return text ? object(text.get(), at) : fail_column(at);
    }

    // A numpy value holding a code unit beyond U+10FFFF (np.frombuffer does not
    // check what it is given): no str can hold it, so it is no text.  Missing
    // with strict=False, else ValueError with the note of its index.
    QUENFOLD_COLD int no_character(Py_UCS4 unit, int64_t at) {
        if (!strict_) return results.set_missing(at);
        PyErr_Format(PyExc_ValueError,
                     "a numpy text holds the code unit 0x%X, which is no character "
                     "(above U+10FFFF)",
                     static_cast<unsigned>(unit));
        return fail_column(at);
    }

    // Any object: an exact ASCII str by the typed reader, all else by the single function.
    QUENFOLD_ALWAYS_INLINE int item(PyObject* text, int64_t at) {
        if (PyUnicode_CheckExact(text) && PyUnicode_IS_ASCII(text)) {
            const char* p = static_cast<const char*>(PyUnicode_DATA(text));
            return ascii(p, p + PyUnicode_GET_LENGTH(text), at, text);
        }
        return object(text, at);
    }

    // Item `at` of a list or tuple that the typed reader gave no value (`read`):
    // 0 when it is settled without running Python code (a refusal, missing with
    // strict=False), 1 when the single function settled it (it may have run
    // Python code, which may have changed the list), -1 when that failed, -2
    // when no memory was left for a missing value.
    QUENFOLD_NOINLINE int list_item(PyObject* text, int64_t at, Read read) {
        if (read == Read::refused && !strict_) return results.set_missing(at) < 0 ? -2 : 0;
        Ref held = Ref::borrow(text);
        return item(held.get(), at) < 0 ? -1 : 1;
    }

    // The single function on `text`, as its own call would run it.  With
    // strict=False, once it has refused None, every later None of the column is
    // missing without a call (building and clearing its exception and traceback
    // entry cost some thirty numbers' worth each).
    QUENFOLD_NOINLINE int object(PyObject* text, int64_t at) {
        if (text == Py_None && none_refused_) return results.set_missing(at);
        Ref value = Ref::steal(run<F, body>(info.functions[row_of<F>()], &text));
        if (!value) {
            if (!strict_ && is_refusal()) {
                PyErr_Clear();
                if (text == Py_None) none_refused_ = true;
                return results.set_missing(at);
            }
            note_place(info.functions[row_of<C>()], at, text);
            failed_ = C::text;
            return -1;
        }
        if constexpr (kTyped) {
            results.set(at, element_from<T>(value.get()));
        } else {
            results.set_object(at, value.release());
        }
        return 0;
    }

    // A failure of reading the column at value `at` (the exception set).
    QUENFOLD_COLD int fail_column(int64_t at) {
        note_place(info.functions[row_of<C>()], at, nullptr);
        failed_ = C::column;
        return -1;
    }
    QUENFOLD_COLD int malformed(const char* what, int64_t at) {
        malformed_value(info.functions[row_of<C>()], what, at);
        failed_ = C::column;
        return -1;
    }

    Ref fail() { return call_.fail(failed_); }

  private:
    Call<C>& call_;
    bool strict_;
    bool none_refused_ = false;  // strict=False, and the single function refused None
    Line<C> failed_ = C::column;
};

// The end of the run of values from column index `at` up to `end` that no
// signal check splits: a loop checks for signals once per run, before its first
// value, and its inner loop has no test but its own bound.
inline int64_t run_end(int64_t at, int64_t end) {
    const int64_t next = (at | (kTextsPerSignalCheck - 1)) + 1;
    return next < end ? next : end;
}

// The index of the first missing value of a chunk with nulls in [i, stop), or
// stop: the loops read the present values between two missing ones with no
// test of a validity bit each.  Its bitmap is read a byte at a time, no byte
// past the one of value stop - 1.
inline int64_t first_missing(const TextChunk& c, int64_t i, int64_t stop) {
    const int64_t end = c.offset + stop;
    for (int64_t bit = c.offset + i; bit < end; bit = (bit | 7) + 1) {
        const unsigned absent = static_cast<uint8_t>(~c.validity[bit >> 3]) >> (bit & 7);
        if (absent != 0) {
            const int64_t found = bit + std::countr_zero(absent);
            return found < end ? found - c.offset : stop;
        }
    }
    return stop;
}

// The values of a chunk of offsets of type Offset, into out[0, c.length), the
// chunk's first at column index `base`.  Each offset is checked as it is read,
// against the one before (a value's end below its start is refused before its
// bytes are read): with the first of at least 0 (checked on opening), every
// value lies within the bytes up to the last offset.  kNulls: the chunk has a
// validity bitmap; without one, the loop tests nothing per value for it.
template <typename Offset, bool kNulls, typename Loop, typename T>
QUENFOLD_ALWAYS_INLINE inline int read_offsets(Loop& loop, const TextChunk& c, int64_t base,
                                               T* out) {
    constexpr int64_t kStep = sizeof(Offset);
    // The loop walks pointers (the next offset, the next result) so that little
    // but them stays live across the reader; an index is made only on a rare path.
    const char* const first = static_cast<const char*>(c.index) + kStep * c.offset;
    const char* const data = c.data;
    const char* next = first + kStep;
    int64_t start = load<Offset>(first, 0);
    auto at = [&](const char* o) { return base + (o - first) / kStep - 1; };
    for (int64_t i = 0; i < c.length;) {
        if (loop.interrupted(base + i)) return -1;
        const int64_t stop = run_end(base + i, base + c.length) - base;
        if constexpr (!kNulls) {
            for (const char* const last = first + kStep * (stop + 1); next != last;
                 next += kStep, ++out) {
                const int64_t end = load<Offset>(next, 0);
                if (end < start) [[unlikely]]
                    return loop.malformed("its offsets decrease", at(next));
                if (loop.utf8(data + start, end - start, out) < 0) return -1;
                start = end;
            }
        } else {
            // The values up to index j (not included), each present.  (This one
            // loop for both kinds of chunk costs one without nulls 4 instructions
            // a value.)
            auto read_present = [&](int64_t j) {
                for (const char* const last = first + kStep * (j + 1); next != last;
                     next += kStep, ++out) {
                    const int64_t end = load<Offset>(next, 0);
                    if (end < start) [[unlikely]]
                        return loop.malformed("its offsets decrease", at(next));
                    if (loop.utf8(data + start, end - start, out) < 0) return -1;
                    start = end;
                }
                return 0;
            };
            while (i < stop) {
                const int64_t gap = first_missing(c, i, stop);
                if (read_present(gap) < 0) return -1;
                if (gap == stop) break;
                // A missing value's offset is checked as any other's.
                const int64_t end = load<Offset>(next, 0);
                if (end < start) [[unlikely]]
                    return loop.malformed("its offsets decrease", at(next));
                if (loop.missing(base + gap) < 0) return -1;
                start = end;
                next += kStep;
                ++out;
                i = gap + 1;
            }
        }
        i = stop;
    }
    return 0;
}

// The longest value a string view holds in its own 16 bytes, after its size.
inline constexpr uint32_t kInlineChars = 12;

// The value of one string view into *o: one unsigned test of its size sends
// both a negative size and a value held in a data buffer to the checks of its
// buffer, made before its bytes are read.  `at` makes the value's index, wanted
// only by an error.
template <typename Loop, typename T, typename At>
QUENFOLD_ALWAYS_INLINE inline int read_view(Loop& loop, const TextChunk& c, const char* view, T* o,
                                            At at) {
    uint32_t size;
    std::memcpy(&size, view, 4);
    const char* p = view + 4;
    if (size > kInlineChars) {
        int32_t buffer, offset;
        std::memcpy(&buffer, view + 8, 4);
        std::memcpy(&offset, view + 12, 4);
        if (static_cast<int32_t>(size) < 0) {
            return loop.malformed("a view of a negative length", at());
        }
        if ((buffer | offset) < 0 || buffer >= c.buffer_count ||
            int64_t{offset} + size > load<int64_t>(c.buffer_sizes, buffer)) {
            return loop.malformed("a view outside its data buffers", at());
        }
        p = c.buffers[buffer] + offset;
    }
    return loop.utf8(p, size, o);
}

// Whether the views of a column of T without nulls go by plain runs
// (read_plain_views) first: an int32 column, whose typed reader is int()'s
// (read_ascii_int32), whose commonest texts read_int32_plain tells with no call.
template <typename T>
inline constexpr bool kPlainViews = std::is_same_v<T, int32_t>;

// Reads the views from `view` up to `end` into o[0, ...) while each holds its
// value in itself and the value is plain digits after an optional '-', which
// is int()'s value of it; returns how many it read.  Out of line and with no
// call in its loop, so that the reader's constants stay in registers across
// the run; the view it stops at goes to read_view.  A value of up to
// kInlineChars bytes lies in its view's 16 bytes, which are in bounds, and
// read_int32_plain reads no more than the first kInt32PlainChars of them
// (the first of an empty value too), whatever the size: so a value held in
// the buffers needs no test here, read_int32_plain's length test refuses it.
static_assert(numbers::kInt32PlainChars <= kInlineChars);
QUENFOLD_NOINLINE inline int64_t read_plain_views(const char* view, const char* const end,
                                                  int32_t* o) {
    // One index counts up to zero from the ends, for both the views and the results.
    const ptrdiff_t count = (end - view) / 16;
    int32_t* const o_end = o + count;
    ptrdiff_t k = -count;
    for (; k != 0; ++k) {
        uint32_t size;
        std::memcpy(&size, end + 16 * k, 4);
        if (!numbers::read_int32_plain(end + 16 * k + 4, size, o_end + k)) break;
    }
    return k + count;
}

// read_view out of the loop, for the view a plain run stopped at.
template <typename Loop, typename T>
QUENFOLD_NOINLINE int read_view_apart(Loop& loop, const TextChunk& c, const char* view, T* o) {
    return read_view(loop, c, view, o, [&] { return o - loop.results.values(); });
}

// The values of a chunk of string views, as read_offsets reads offsets: each
// view is checked against the data buffers' sizes before its bytes are read
// (read_view).  The loop walks the views and the results by pointer.  No
// branch is marked unlikely, since a column of longer texts (a repr's 17
// digits) takes the buffers' way for every value.
template <bool kNulls, typename Loop, typename T>
QUENFOLD_ALWAYS_INLINE inline int read_views(Loop& loop, const TextChunk& c, int64_t base, T* out) {
    const char* const views = static_cast<const char*>(c.index) + 16 * c.offset;
    for (int64_t i = 0; i < c.length;) {
        if (loop.interrupted(base + i)) return -1;
        const int64_t stop = run_end(base + i, base + c.length) - base;
        T* o = out + i;
        const char* view = views + 16 * i;
        const char* const end = views + 16 * stop;
        if constexpr (!kNulls && kPlainViews<T>) {
            while (view != end) {
                const int64_t plain = read_plain_views(view, end, o);
                view += 16 * plain;
                o += plain;
                if (view == end) break;
                if (read_view_apart(loop, c, view, o) < 0) return -1;
                view += 16;
                ++o;
            }
        } else if constexpr (kNulls) {
            // The value's index, wanted only by a missing value and an error.
            const auto at = [&] { return base + (o - out); };
            for (int64_t k = i; k < stop;) {
                const int64_t gap = first_missing(c, k, stop);
                for (const char* const present_end = views + 16 * gap; view != present_end;
                     view += 16, ++o) {
                    if (read_view(loop, c, view, o, at) < 0) return -1;
                }
                if (gap == stop) break;
                if (loop.missing(base + gap) < 0) return -1;
                view += 16;
                ++o;
                k = gap + 1;
            }
        } else {
            // The index lambda is made in the loop's body, which keeps o in a
            // register (made outside the loop, it costs 10 instructions a value).
            for (; view != end; view += 16, ++o) {
                const auto at = [&] { return base + (o - out); };
                if (read_view(loop, c, view, o, at) < 0) return -1;
            }
        }
        i = stop;
    }
    return 0;
}

// The values of a numpy chunk of fixed-width texts.
template <typename Loop>
QUENFOLD_ALWAYS_INLINE inline int read_ucs4(Loop& loop, const TextChunk& c, int64_t base) {
    const char* p = static_cast<const char*>(c.index);
    for (int64_t i = 0; i < c.length;) {
        if (loop.interrupted(base + i)) return -1;
        const int64_t stop = run_end(base + i, base + c.length) - base;
        for (; i < stop; ++i, p += c.stride) {
            if (loop.ucs4(p, c.width, base + i) < 0) return -1;
        }
    }
    return 0;
}

// The values of one chunk of a column read in place, from column index `base`
// on, each layout (and with or without nulls) in a loop of its own.
template <typename Loop>
QUENFOLD_FLATTEN int read_chunk(Loop& loop, const TextChunk& c, int64_t base) {
    auto* out = loop.results.values() + base;
    const bool nulls = c.validity != nullptr;
    using Layout = TextChunk::Layout;
    switch (c.layout) {
        case Layout::offsets32:
            return nulls ? read_offsets<int32_t, true>(loop, c, base, out)
                         : read_offsets<int32_t, false>(loop, c, base, out);
        case Layout::offsets64:
            return nulls ? read_offsets<int64_t, true>(loop, c, base, out)
                         : read_offsets<int64_t, false>(loop, c, base, out);
        case Layout::views:
            return nulls ? read_views<true>(loop, c, base, out)
                         : read_views<false>(loop, c, base, out);
        case Layout::ucs4:
            return read_ucs4(loop, c, base);
    }
    return 0;
}

// A column read in place, into a typed column.
template <typename C, typename F, Body<F> body, typename Typed>
Ref typed_from_input(Call<C>& call, const ColumnInput& input, bool strict) {
    TypedLoop<C, F, body, Typed, ColumnBuilder<typename Typed::Element>> loop(call, strict);
    const int64_t length = input.total_length();
    if (loop.results.start(length) < 0) return call.fail(C::definition);
    for (int64_t i = 0, base = 0; i < input.chunk_count(); base += input.chunk(i).length, ++i) {
        // An empty chunk's buffers may all be null (the C data interface allows
        // a null buffer of size 0): nothing of it is read, its first offset included.
        if (input.chunk(i).length == 0) continue;
        if (read_chunk(loop, input.chunk(i), base) < 0) return loop.fail();
    }
    return loop.results.finish(length);
}

// A list or tuple into a typed column.  The ASCII str of a text is read in
// place, which runs no Python code, so nothing can change the list meanwhile.
// Anything that can run Python code (a signal check, whose handler may be
// Python's; the single function) ends a pass, and the next pass reads the
// list's size and items again, as a for loop reads them; a text is held while
// the single function reads it.
template <typename Loop>
QUENFOLD_ALWAYS_INLINE inline int sized_into_typed(Loop& loop, PyObject* texts, int64_t* index) {
    const bool list = PyList_CheckExact(texts);
    int64_t i = 0;
    for (;;) {
        if (loop.interrupted(i)) {
            *index = i;
            return -1;
        }
        const int64_t size = Py_SIZE(texts);
        if (i >= size) break;
        if (loop.results.reserve(size - 1) < 0) return -2;
        auto* out = loop.results.values();
        PyObject* const* items = list ? reinterpret_cast<PyListObject*>(texts)->ob_item
                                      : reinterpret_cast<PyTupleObject*>(texts)->ob_item;
        for (const int64_t stop = run_end(i, size); i < stop; ++i) {
            PyObject* text = items[i];
            Read read = Read::other;
            if (PyUnicode_CheckExact(text) && PyUnicode_IS_ASCII(text)) [[likely]] {
                const char* p = static_cast<const char*>(PyUnicode_DATA(text));
                read = Loop::Typed::reader(p, p + PyUnicode_GET_LENGTH(text), out + i);
                if (read == Read::value) [[likely]]
                    continue;
            }
            const int done = loop.list_item(text, i, read);
            if (done == 0) continue;
            if (done < 0) {
                *index = i;
                return done;
            }
            ++i;
            break;
        }
    }
    *index = i;
    return 0;
}

// A list, tuple or iterable, into a typed column or a list.
template <typename C, typename F, Body<F> body, typename Typed, typename Results>
Ref objects_into(Call<C>& call, PyObject* texts, bool strict) {
    using Loop = TypedLoop<C, F, body, Typed, Results>;
    Loop loop(call, strict);
    const bool sized = PyList_CheckExact(texts) || PyTuple_CheckExact(texts);
    if (loop.results.start(sized ? Py_SIZE(texts) : 0) < 0) return call.fail(C::definition);
    int64_t index = 0;
    if constexpr (Loop::kTyped) {
        if (sized) {
            const int done = sized_into_typed(loop, texts, &index);
            if (done == -2) return call.fail(C::definition);
            if (done < 0) return loop.fail();
            return loop.results.finish(index);
        }
    }
    if (sized) {
        // A list may change while a body or a signal handler runs other code: each
        // text is held while it is read, and the size read again for each, after
        // the signal check, as a for loop reads it.
        for (;; ++index) {
            if (loop.interrupted(index)) return loop.fail();
            if (index >= Py_SIZE(texts)) break;
            Ref text = Ref::borrow(PyList_CheckExact(texts) ? PyList_GET_ITEM(texts, index)
                                                            : PyTuple_GET_ITEM(texts, index));
            if (loop.results.reserve(index) < 0) return call.fail(C::definition);
            if (loop.item(text.get(), index) < 0) return loop.fail();
        }
        return loop.results.finish(index);
    }
    Ref iterator = Ref::steal(PyObject_GetIter(texts));
    if (!iterator) return call.fail(C::column);
    for (;; ++index) {
        if (loop.interrupted(index)) return loop.fail();
        Ref text = Ref::steal(PyIter_Next(iterator.get()));
        if (!text) {
            if (PyErr_Occurred()) return call.fail(C::column);
            return loop.results.finish(index);
        }
        if (loop.results.reserve(index) < 0) return call.fail(C::definition);
        if (loop.item(text.get(), index) < 0) return loop.fail();
    }
}

// The step both loops take for a column that is no list or tuple: a single str
// or bytes is refused, and a column read in place is read into a typed column.  Nothing when the
// column is neither (an iterable), for the caller's loop to read.
template <typename C, typename F, Body<F> body, typename Typed>
std::optional<Ref> in_place_column(Call<C>& call, PyObject* texts, bool strict) {
    if (PyUnicode_Check(texts) || PyBytes_Check(texts) || PyByteArray_Check(texts)) {
        refuse_single_text(texts);
        return call.fail(C::column);
    }
    ColumnInput input;
    const int in_place = input.open(texts);
    if (in_place < 0) return call.fail(C::column);
    if (in_place) {
        Ref column = typed_from_input<C, F, body, Typed>(call, input, strict);
        if (!column) return column;
        Ref result = in_callers_kind(texts, std::move(column));
        if (!result) return call.fail(C::definition);
        return result;
    }
    return std::nullopt;
}

// The column form for a call with keywords, or of a column that is no list or
// tuple (column.hpp sends them here).
template <typename C, typename F, Body<F> body, typename Typed>
Ref typed_column(Call<C>& call) {
    PyObject* texts = call[C::texts];
    // A keyword documented as a bool takes a bool: "no" is no False.
    if (!PyBool_Check(call[C::strict])) {
        refuse_not_bool("strict", call[C::strict]);
        return call.fail(C::definition);
    }
    if (!PyBool_Check(call[C::typed])) {
        refuse_not_bool("typed", call[C::typed]);
        return call.fail(C::definition);
    }
    const bool strict = call[C::strict] == Py_True;
    const bool typed = call[C::typed] == Py_True;
    if (std::optional<Ref> done = in_place_column<C, F, body, Typed>(call, texts, strict)) {
        return std::move(*done);
    }
    using T = typename Typed::Element;
    if (typed) return objects_into<C, F, body, Typed, ColumnBuilder<T>>(call, texts, strict);
    return objects_into<C, F, body, Typed, ListResults<T>>(call, texts, strict);
}

}  // namespace quenfold::frame
