// Placeholder bodies: not built yet.
#include "state.hpp"

namespace quenfold::glyphwork {

Ref find_first(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "find_first"); return call.fail(call.failed_line = 1); }
Ref find_last(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "find_last"); return call.fail(call.failed_line = 1); }
Ref find_nth(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "find_nth"); return call.fail(call.failed_line = 1); }

}  // namespace quenfold::glyphwork
