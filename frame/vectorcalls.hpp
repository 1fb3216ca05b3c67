// The vectorcalls of this library's functions, in row order.
#pragma once

#include <Python.h>

#include <array>

#include "state.hpp"

namespace quenfold::frame {

extern const std::array<vectorcallfunc, kFunctionCount> function_vectorcalls;

}  // namespace quenfold::frame
