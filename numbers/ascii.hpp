// The readings of read.hpp for an ASCII text [p, q) whose byte at q is a NUL (a str's data, or
// a copy), which the grammar's walk needs to end its runs without a bounds check.  text.cpp
// reads a str's data through them.
#pragma once

#include <cstdint>

#include "read.hpp"

namespace quenfold::numbers {

Reading read_double_terminated(const char* p, const char* q, double* out);
Reading test_double_terminated(const char* p, const char* q);
Reading read_int32_terminated(const char* p, const char* q, int32_t* out);

}  // namespace quenfold::numbers
