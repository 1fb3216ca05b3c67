// A text column read where it lies: an Arrow array or stream of strings (the
// Arrow PyCapsule interface) or a numpy array of fixed-width texts (the buffer
// protocol), held as chunks for the typed loop (typed_loop.hpp) to read.  What
// can be checked before a value is read is checked on opening; what each value
// says of itself (an offset, a view) is checked as it is read.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>

#include "arrow_abi.hpp"

namespace quenfold::frame {

// One chunk of a column, as its layout gives its values.
struct TextChunk {
    enum class Layout : uint8_t {
        offsets32,  // Arrow string: int32 offsets into one buffer of UTF-8 bytes
        offsets64,  // Arrow large_string: the same with int64 offsets
        views,      // Arrow string_view: 16-byte views, inline or into data buffers
        ucs4        // numpy <U: fixed-width values of 4-byte code units
    };
    Layout layout;
    int64_t length;
    int64_t offset;              // of its first value, in `validity` and in `index`
    const uint8_t* validity;     // null: every value is present
    const void* index;           // the offsets, the views, or the first ucs4 value
    const char* data;            // offsets layouts: the values' bytes
    const char* const* buffers;  // views: the data buffers, and their sizes
    const void* buffer_sizes;    // int64 each
    int64_t buffer_count;
    Py_ssize_t stride;  // ucs4: bytes from one value to the next
    Py_ssize_t width;   // ucs4: code units of each value
};

// Value `i` of a buffer of T that need not be aligned to T: Arrow asks producers
// to align their buffers, but one rebuilt from bytes (an unpickled array) may not be.
template <typename T>
inline T load(const void* buffer, int64_t i) {
    T value;
    std::memcpy(&value, static_cast<const char*>(buffer) + i * static_cast<int64_t>(sizeof(T)),
                sizeof(T));
    return value;
}

// What a column form took to read a column in place; it releases each of them
// exactly once, when it goes.
class ColumnInput {
  public:
    ColumnInput() = default;
    ColumnInput(const ColumnInput&) = delete;
    ColumnInput& operator=(const ColumnInput&) = delete;
    ~ColumnInput();

    // 1 when `texts` is a column read in place (its chunks then here), 0 when it
    // is not one (a list, a tuple, another iterable), -1 with an exception set (a
    // column of another type, a malformed one, a stream that failed).
    int open(PyObject* texts);

    int64_t chunk_count() const { return count_; }
    const TextChunk& chunk(int64_t i) const { return chunks_[i]; }
    int64_t total_length() const { return total_; }

  private:
    int open_stream(PyObject* capsule);
    int open_array(PyObject* pair);
    int open_numpy(PyObject* texts);
    // Takes over `array` (moved) as the next chunk, of the layout its schema gave.
    int add_array(ArrowArray* array, TextChunk::Layout layout);
    int grow();

    ArrowArrayStream stream_{};
    ArrowArray* arrays_ = nullptr;  // the chunks' arrays, each released by the destructor
    TextChunk* chunks_ = nullptr;
    int64_t count_ = 0;
    int64_t capacity_ = 0;
    int64_t total_ = 0;  // the chunks' lengths added up
    Py_buffer view_{};
    bool has_view_ = false;
};

}  // namespace quenfold::frame
