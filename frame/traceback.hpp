// Traceback entries that name a function (or the initialisation) and a line of
// the module's source path.  If an entry cannot be made, the error raised
// while making it replaces the pending exception.
#pragma once

#include "state.hpp"

namespace quenfold::frame {

// Adds the entry of `row`'s function at one of its lines: `slot` 0 is the
// definition line, slot i its i-th statement line.  The entry's code object is
// made once per function and line, and kept.
void add_function_traceback(const FunctionRow& row, int slot);

// Adds an entry naming the initialisation at `line`.  An initialisation fails
// at most a few times, so nothing is kept.
void add_init_traceback(int line);

}  // namespace quenfold::frame
