// Placeholder bodies: not built yet.
#include "state.hpp"

namespace quenfold::glyphwork {

Ref starts_with(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "starts_with"); return call.fail(call.failed_line = 1); }
Ref ends_with(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "ends_with"); return call.fail(call.failed_line = 1); }
Ref equals(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "equals"); return call.fail(call.failed_line = 1); }
Ref icequals(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "icequals"); return call.fail(call.failed_line = 1); }

}  // namespace quenfold::glyphwork
