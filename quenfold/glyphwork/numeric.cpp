// Placeholder bodies: not built yet.
#include "state.hpp"

namespace quenfold::glyphwork {

Ref is_num(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "is_num"); return call.fail(call.failed_line = 1); }

}  // namespace quenfold::glyphwork
