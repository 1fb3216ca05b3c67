// The Arrow C data interface: the published, stable ABI by which an engine hands
// over a column without a copy (two structs, a stream of them, and the release
// callbacks), with the capsule names of the Python interface that carries them.
// Written here as the ABI defines it: it is three structs and some constants.
#pragma once

#include <cstdint>

extern "C" {

#ifndef ARROW_C_DATA_INTERFACE
#define ARROW_C_DATA_INTERFACE

#define ARROW_FLAG_DICTIONARY_ORDERED 1
#define ARROW_FLAG_NULLABLE 2
#define ARROW_FLAG_MAP_KEYS_SORTED 4

struct ArrowSchema {
    const char* format;
    const char* name;
    const char* metadata;
    int64_t flags;
    int64_t n_children;
    struct ArrowSchema** children;
    struct ArrowSchema* dictionary;
    void (*release)(struct ArrowSchema*);
    void* private_data;
};

struct ArrowArray {
    int64_t length;
    int64_t null_count;
    int64_t offset;
    int64_t n_buffers;
    int64_t n_children;
    const void** buffers;
    struct ArrowArray** children;
    struct ArrowArray* dictionary;
    void (*release)(struct ArrowArray*);
    void* private_data;
};

#endif  // ARROW_C_DATA_INTERFACE

#ifndef ARROW_C_STREAM_INTERFACE
#define ARROW_C_STREAM_INTERFACE

struct ArrowArrayStream {
    int (*get_schema)(struct ArrowArrayStream*, struct ArrowSchema* out);
    int (*get_next)(struct ArrowArrayStream*, struct ArrowArray* out);
    const char* (*get_last_error)(struct ArrowArrayStream*);
    void (*release)(struct ArrowArrayStream*);
    void* private_data;
};

#endif  // ARROW_C_STREAM_INTERFACE
}

namespace quenfold::frame::arrow {

// The names of the capsules of the Arrow PyCapsule interface.
inline constexpr const char kSchemaCapsule[] = "arrow_schema";
inline constexpr const char kArrayCapsule[] = "arrow_array";
inline constexpr const char kStreamCapsule[] = "arrow_array_stream";

// Takes over what `*from` holds and marks it released, as a consumer moves a
// struct out of a capsule (whose destructor then releases nothing).
template <typename T>
T moved(T* from) {
    T taken = *from;
    from->release = nullptr;
    return taken;
}

}  // namespace quenfold::frame::arrow
