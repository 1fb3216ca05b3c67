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

#include <cstring>
#include <type_traits>

#include "column_input.hpp"
#include "compiler.hpp"
#include "state.hpp"
#include "typed_result.hpp"
#include "vectorcall.hpp"

namespace quenfold::frame {

void refuse_single_text(PyObject* texts);
void note_place(const FunctionRow& row, Py_ssize_t index, PyObject* held);

// The rare paths, out of line in column.cpp.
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
template <typename C, typename F, Body<F> body, typename Typed, typename Results>
class TypedLoop {
  public:
    using T = typename Typed::Element;
    static constexpr bool kTyped = !std::is_same_v<Results, ListResults<T>>;

    TypedLoop(Call<C>& call, bool strict) : call_(call), strict_(strict) {}
    Results results;

    // A value that is missing (an Arrow null).
    QUENFOLD_ALWAYS_INLINE int missing(int64_t at) { return results.set_missing(at); }

    // Whether a signal handler raised (KeyboardInterrupt) before value `at`: its
    // exception then has the note of that index, at the line reading the column.
    QUENFOLD_ALWAYS_INLINE bool interrupted(int64_t at) {
        if ((at & (kTextsPerSignalCheck - 1)) != 0 || at == 0) [[likely]]
            return false;
        if (PyErr_CheckSignals() == 0) return false;
        fail_column(at);
        return true;
    }

    // The bytes [p, q) of a text, ASCII or UTF-8 (nothing past q is read); one
    // the reader leaves undecided is decoded and goes to the single function.
    QUENFOLD_ALWAYS_INLINE int ascii(const char* p, const char* q, int64_t at, PyObject* text) {
        if constexpr (kTyped) {
            T value;
            const Read read = Typed::reader(p, q, &value);
            if (read == Read::value) [[likely]] {
                results.set(at, value);
                return 0;
            }
            if (read == Read::refused && !strict_) return results.set_missing(at);
        }
        if (text) return object(text, at);
        Ref made = Ref::steal(PyUnicode_FromStringAndSize(p, q - p));
        return made ? object(made.get(), at) : fail_column(at);
    }

    // The UTF-8 bytes [p, p + n) of an Arrow value, read where they lie: the
    // reader reads nothing past them, and leaves a value with a byte beyond
    // ASCII to its decoded str.
    QUENFOLD_ALWAYS_INLINE int utf8(const char* p, int64_t n, int64_t at) {
        return ascii(p, p + n, at, nullptr);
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
        Py_UCS4* units = PyMem_New(Py_UCS4, width ? width : 1);
        if (!units) {
            PyErr_NoMemory();
            return fail_column(at);
        }
        std::memcpy(units, p, 4 * width);
        Ref text = Ref::steal(PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, units, width));
        PyMem_Free(units);
        return text ? object(text.get(), at) : fail_column(at);
    }

    // Any object: an exact ASCII str by the typed reader, all else by the single function.
    QUENFOLD_ALWAYS_INLINE int item(PyObject* text, int64_t at) {
        if (kTyped && PyUnicode_CheckExact(text) && PyUnicode_IS_ASCII(text)) {
            const char* p = static_cast<const char*>(PyUnicode_DATA(text));
            return ascii(p, p + PyUnicode_GET_LENGTH(text), at, text);
        }
        return object(text, at);
    }

    // The single function on `text`, as its own call would run it.
    QUENFOLD_NOINLINE int object(PyObject* text, int64_t at) {
        Ref value = Ref::steal(run<F, body>(info.functions[row_of<F>()], &text));
        if (!value) {
            if (!strict_ && is_refusal()) {
                PyErr_Clear();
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
    Line<C> failed_ = C::column;
};

// The values of one chunk of a column read in place, from index `base` on.
template <typename Loop>
QUENFOLD_FLATTEN int read_chunk(Loop& loop, const TextChunk& c, int64_t base) {
    const uint8_t* validity = c.validity;
    auto present = [&](int64_t i) {
        const int64_t bit = c.offset + i;
        return !validity || ((validity[bit >> 3] >> (bit & 7)) & 1);
    };
    using Layout = TextChunk::Layout;
    switch (c.layout) {
        case Layout::offsets32:
        case Layout::offsets64: {
            const bool wide = c.layout == Layout::offsets64;
            auto offset_at = [&](int64_t i) -> int64_t {
                return wide ? load<int64_t>(c.index, c.offset + i)
                            : load<int32_t>(c.index, c.offset + i);
            };
            int64_t start = offset_at(0);
            for (int64_t i = 0; i < c.length; ++i) {
                if (loop.interrupted(base + i)) return -1;
                const int64_t end = offset_at(i + 1);
                if (end < start) [[unlikely]] {
                    return loop.malformed("its offsets decrease", base + i);
                }
                const int done = present(i) ? loop.utf8(c.data + start, end - start, base + i)
                                            : loop.missing(base + i);
                if (done < 0) return -1;
                start = end;
            }
            return 0;
        }
        case Layout::views: {
            const auto* views = static_cast<const char*>(c.index) + 16 * c.offset;
            for (int64_t i = 0; i < c.length; ++i) {
                if (loop.interrupted(base + i)) return -1;
                if (!present(i)) {
                    if (loop.missing(base + i) < 0) return -1;
                    continue;
                }
                const char* view = views + 16 * i;
                int32_t size, buffer, offset;
                std::memcpy(&size, view, 4);
                if (size < 0) return loop.malformed("a view of a negative length", base + i);
                const char* p = view + 4;
                if (size > 12) {
                    std::memcpy(&buffer, view + 8, 4);
                    std::memcpy(&offset, view + 12, 4);
                    if (buffer < 0 || buffer >= c.buffer_count || offset < 0 ||
                        int64_t{offset} + size > load<int64_t>(c.buffer_sizes, buffer)) {
                        return loop.malformed("a view outside its data buffers", base + i);
                    }
                    p = c.buffers[buffer] + offset;
                }
                if (loop.utf8(p, size, base + i) < 0) return -1;
            }
            return 0;
        }
        case Layout::ucs4: {
            const char* p = static_cast<const char*>(c.index);
            for (int64_t i = 0; i < c.length; ++i, p += c.stride) {
                if (loop.interrupted(base + i)) return -1;
                if (loop.ucs4(p, c.width, base + i) < 0) return -1;
            }
            return 0;
        }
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
        if (read_chunk(loop, input.chunk(i), base) < 0) return loop.fail();
    }
    return loop.results.finish(length);
}

// A list, tuple or iterable, into a typed column or a list.
template <typename C, typename F, Body<F> body, typename Typed, typename Results>
Ref objects_into(Call<C>& call, PyObject* texts, bool strict) {
    TypedLoop<C, F, body, Typed, Results> loop(call, strict);
    const bool sized = PyList_CheckExact(texts) || PyTuple_CheckExact(texts);
    if (loop.results.start(sized ? Py_SIZE(texts) : 0) < 0) return call.fail(C::definition);
    int64_t index = 0;
    if (sized) {
        // A list may change while a body runs other code: each text is held while
        // it is read, and the size read again for each, as a for loop reads it.
        for (; index < Py_SIZE(texts); ++index) {
            if (loop.interrupted(index)) return loop.fail();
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

// The column form for a call with keywords, or of a column that is no list or
// tuple (column.hpp sends them here).
template <typename C, typename F, Body<F> body, typename Typed>
Ref typed_column(Call<C>& call) {
    PyObject* texts = call[C::texts];
    const int strict = PyObject_IsTrue(call[C::strict]);
    const int typed = strict < 0 ? -1 : PyObject_IsTrue(call[C::typed]);
    if (typed < 0) return call.fail(C::definition);
    if (PyUnicode_Check(texts) || PyBytes_Check(texts)) {
        refuse_single_text(texts);
        return call.fail(C::column);
    }
    ColumnInput input;
    const int in_place = input.open(texts);
    if (in_place < 0) return call.fail(C::column);
    if (in_place) return typed_from_input<C, F, body, Typed>(call, input, strict);
    using T = typename Typed::Element;
    if (typed) return objects_into<C, F, body, Typed, ColumnBuilder<T>>(call, texts, strict);
    return objects_into<C, F, body, Typed, ListResults<T>>(call, texts, strict);
}

}  // namespace quenfold::frame
