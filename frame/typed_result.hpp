// The typed column a column form gives for a column read in place (or when asked
// for one): one buffer of values, and a validity bitmap only where something is
// missing, which every consumer borrows without a copy: the column object, a
// buffer view of it (numpy), an exported Arrow array (pyarrow, polars, pandas).
#pragma once

#include <Python.h>

#include <atomic>
#include <cstdint>

#include "ref.hpp"

namespace quenfold::frame {

// The element types of a typed column.
enum class Element : uint8_t { float64, int32, boolean };

// The bytes of one value of each element type.
constexpr int64_t element_size(Element element) {
    return element == Element::float64 ? 8 : element == Element::int32 ? 4 : 1;
}

// The names of the element types, as numpy names them (the column's dtype, its
// repr and its pickle give them).
constexpr const char* element_name(Element element) {
    return element == Element::float64 ? "float64" : element == Element::int32 ? "int32" : "bool";
}

// The bytes of a validity bitmap of `values` bits: allocated in whole words.
constexpr int64_t bitmap_bytes(int64_t values) {
    return (values + 63) / 64 * 8;
}

template <typename T>
inline constexpr Element element_of = Element::float64;
template <>
inline constexpr Element element_of<int32_t> = Element::int32;
template <>
inline constexpr Element element_of<bool> = Element::boolean;

// The buffers of a typed column.  They are freed by the last of their holders,
// which may be an exported Arrow array released on any thread without the
// interpreter: so they come from malloc, and the holders are counted atomically.
// A boolean column holds a byte per value (numpy's bool), and an Arrow export
// reads the bitmap `packed`, made on the first export.
struct ColumnData {
    std::atomic<int64_t> holders;
    Element element;
    int64_t length;
    int64_t capacity;
    int64_t missing;
    void* values;
    uint8_t* validity;  // null while nothing is missing; bit i set: value i is there
    uint8_t* packed;    // a boolean column's values as Arrow's bitmap, or null

    // A new column of `capacity` values, none yet, with one holder; null when
    // there is no memory (no exception is set: the caller may hold no lock).
    static ColumnData* make(Element element, int64_t capacity);
    void hold() { holders.fetch_add(1, std::memory_order_relaxed); }
    // Lets go of one hold; the last frees the buffers.
    void let_go();

    int64_t value_size() const { return element_size(element); }
    template <typename T>
    T* values_of() {
        return static_cast<T*>(values);
    }
    bool present(int64_t i) const { return !validity || (validity[i >> 3] >> (i & 7)) & 1; }
    // How many of the `count` values from `first` on are missing.
    int64_t missing_in(int64_t first, int64_t count) const;
};

// What a column form fills while it reads a column: owns the data until
// finish() hands it to a new column object, so that nothing half-built is ever
// reachable.  The calls that can fail return -1 with MemoryError set.
template <typename T>
class ColumnBuilder {
  public:
    ColumnBuilder() = default;
    ColumnBuilder(const ColumnBuilder&) = delete;
    ColumnBuilder& operator=(const ColumnBuilder&) = delete;
    ~ColumnBuilder() {
        if (data_) data_->let_go();
    }

    int start(int64_t capacity);
    // Room for value `index` (a column of unknown length grows as it is read).
    int reserve(int64_t index) { return index < data_->capacity ? 0 : grow(index + 1); }
    void set(int64_t index, T value) { values_[index] = value; }
    // Where value `index` goes, for a loop that reads into it in place: valid
    // until the next reserve().
    T* values() { return values_; }
    int set_missing(int64_t index);
    // The column object of the first `length` values; null with an exception set.
    Ref finish(int64_t length);

  private:
    int grow(int64_t needed);
    ColumnData* data_ = nullptr;
    T* values_ = nullptr;
};

// The column object of all of `data`'s values, taking over its one hold
// (released on failure).
Ref new_typed_column(ColumnData* data);

// The cold paths of a builder.
int grow_column(ColumnData* data, int64_t needed);
int mark_missing(ColumnData* data, int64_t index);

template <typename T>
int ColumnBuilder<T>::start(int64_t capacity) {
    data_ = ColumnData::make(element_of<T>, capacity);
    if (!data_) {
        PyErr_NoMemory();
        return -1;
    }
    values_ = data_->values_of<T>();
    return 0;
}

template <typename T>
int ColumnBuilder<T>::grow(int64_t needed) {
    if (grow_column(data_, needed) < 0) return -1;
    values_ = data_->values_of<T>();
    return 0;
}

template <typename T>
int ColumnBuilder<T>::set_missing(int64_t index) {
    values_[index] = T{};
    return mark_missing(data_, index);
}

template <typename T>
Ref ColumnBuilder<T>::finish(int64_t length) {
    data_->length = length;
    ColumnData* data = data_;
    data_ = nullptr;
    return new_typed_column(data);
}

}  // namespace quenfold::frame
