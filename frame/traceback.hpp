// Traceback entries that name a function (or the initialisation) and a line of
// the module's source path.
#pragma once

#include "state.hpp"

namespace quenfold::frame {

// Adds one entry for `name` (a string id of the table) at `line` to the
// exception being raised.  If the entry cannot be made, the error raised while
// making it replaces the pending exception.
void add_traceback(StringId name, int line);

}  // namespace quenfold::frame
