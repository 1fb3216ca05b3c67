// A scratch copy of (part of) a text: on the stack when short, else on the heap.
#pragma once

#include <Python.h>

#include <cstring>

#include "grammar.hpp"
#include "read.hpp"

namespace quenfold::numbers {

class Scratch {
  public:
    // Longest copy (NUL excluded) kept on the stack; longer texts are rare enough to allocate.
    static constexpr Py_ssize_t kStackChars = 63;

    // data() is null when the heap allocation failed.
    explicit Scratch(Py_ssize_t chars)
        : data_(chars <= kStackChars ? stack_ : static_cast<char*>(PyMem_Malloc(chars + 1))) {}
    ~Scratch() {
        if (data_ != stack_) PyMem_Free(data_);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    char* data() const { return data_; }

  private:
    char stack_[kStackChars + 1];
    char* data_;
};

// read(copy, copy_end) on a NUL-terminated copy of the run [p, q), which the grammar's walk
// needs; undecided for a run that holds a byte beyond ASCII (a UTF-8 space or digit may make
// it a number: the caller asks its str) or when no copy can be made.
template <class Read>
QUENFOLD_NOINLINE Reading read_terminated_copy(const char* p, const char* q, Read read) {
    if (!ascii_run(p, q)) return Reading::undecided;
    const Py_ssize_t n = q - p;
    Scratch scratch(n);
    char* const copy = scratch.data();
    if (!copy) return Reading::undecided;
    std::memcpy(copy, p, n);
    copy[n] = '\0';
    return read(copy, copy + n);
}

}  // namespace quenfold::numbers
