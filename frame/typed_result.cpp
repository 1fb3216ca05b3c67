#include "typed_result.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "compiler.hpp"

namespace quenfold::frame {

namespace {

// The most values a column holds: its bytes (8 a value at most) and its
// bitmap's, and a capacity grown by half again, are then all computed without
// overflow.
constexpr int64_t kMaxValues = PTRDIFF_MAX / 8 / 2;

// A large result is written once, front to back: on Linux, huge pages for it take one fault per
// 2 MiB instead of one per 4 KiB page (where the system leaves huge pages to each mapping).
void advise_huge_pages(void* buffer, int64_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    // Any buffer of at least two huge pages contains a whole aligned one, wherever it starts.
    if (bytes < static_cast<int64_t>(2 * kHuge)) return;
    // The start is rounded up and the end down, so that only pages wholly inside the buffer are
    // advised. A 5 MiB buffer at address 3 MiB ends at 8 MiB and has 4 to 8 MiB advised. The
    // result of madvise is ignored, as it is only a hint.
    const auto first = (reinterpret_cast<uintptr_t>(buffer) + kHuge - 1) & ~(kHuge - 1);
    const auto last = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kHuge - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)buffer;
    (void)bytes;
#endif
}

}  // namespace

ColumnData* ColumnData::make(Element element, int64_t capacity) {
    if (capacity > kMaxValues) return nullptr;
    auto* data = static_cast<ColumnData*>(std::malloc(sizeof(ColumnData)));
    if (!data) return nullptr;
    new (data)
        ColumnData{{1}, element, 0, capacity < 1 ? 1 : capacity, 0, nullptr, nullptr, nullptr};
    data->values = std::malloc(data->capacity * data->value_size());
    if (!data->values) {
        data->let_go();
        return nullptr;
    }
    advise_huge_pages(data->values, data->capacity * data->value_size());
    return data;
}

void ColumnData::let_go() {
    // Only the caller that takes the count from 1 to 0 goes on. Acquire-release ordering makes the
    // other holders' last accesses happen before the memory is freed.
    if (holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::free(values);
    std::free(validity);
    std::free(packed);
    // The struct was built by placement new in malloc'd memory, so it is destroyed by hand and
    // then freed, not deleted.
    this->~ColumnData();
    std::free(this);
}

QUENFOLD_COLD int grow_column(ColumnData* data, int64_t needed) {
    if (needed > kMaxValues) {
        PyErr_NoMemory();
        return -1;
    }
    int64_t capacity = data->capacity;
    while (capacity < needed) capacity += capacity / 2 + 8;
    if (capacity > kMaxValues) capacity = kMaxValues;
    void* values = std::realloc(data->values, capacity * data->value_size());
    if (!values) {
        PyErr_NoMemory();
        return -1;
    }
    data->values = values;
    if (data->validity) {
        auto* validity =
            static_cast<uint8_t*>(std::realloc(data->validity, bitmap_bytes(capacity)));
        if (!validity) {
            PyErr_NoMemory();
            return -1;
        }
        const int64_t had = bitmap_bytes(data->capacity);
        std::memset(validity + had, 0xff, bitmap_bytes(capacity) - had);
        data->validity = validity;
    }
    data->capacity = capacity;
    return 0;
}

// The bitmap is made on the first missing value, every value present until then.
QUENFOLD_COLD int mark_missing(ColumnData* data, int64_t index) {
    if (!data->validity) {
        // Sized by capacity, not length, so later values need no new bitmap until grow_column
        // enlarges both together.
        const int64_t bytes = bitmap_bytes(data->capacity);
        data->validity = static_cast<uint8_t*>(std::malloc(bytes));
        if (!data->validity) {
            PyErr_NoMemory();
            return -1;
        }
        std::memset(data->validity, 0xff, bytes);
    }
    // Bits run from the lowest up in each byte: index 10 is byte 1, bit 2, so that byte is masked
    // with 0xfb. The index must be below the capacity.
    data->validity[index >> 3] &= static_cast<uint8_t>(~(1u << (index & 7)));
    // Counted without looking at the old bit, so an index must be marked only once or the count
    // runs too high.
    ++data->missing;
    return 0;
}

int64_t ColumnData::missing_in(int64_t first, int64_t count) const {
    if (!validity) return 0;
    int64_t present = 0;
    for (int64_t i = first; i < first + count; ++i) present += (validity[i >> 3] >> (i & 7)) & 1;
    return count - present;
}

}  // namespace quenfold::frame
