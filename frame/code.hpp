// The code objects of the exported functions (their __code__).
#pragma once

namespace quenfold::frame {

// Fills state.code_objects.  Returns -1 with an exception set.
int build_code_objects();

}  // namespace quenfold::frame
