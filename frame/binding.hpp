// Binding the arguments of a call to a function's parameters, then its body.
#pragma once

#include <Python.h>

#include "table.hpp"

namespace quenfold::frame {

// The vectorcall entry of a function with `row.param_count` parameters.
vectorcallfunc entry_for(const FunctionRow& row);

}  // namespace quenfold::frame
