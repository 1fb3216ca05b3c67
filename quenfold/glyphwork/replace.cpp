// Placeholder bodies: not built yet.
#include "state.hpp"

namespace quenfold::glyphwork {

Ref replace_all(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "replace_all"); return call.fail(call.failed_line = 1); }
Ref replace_first(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "replace_first"); return call.fail(call.failed_line = 1); }
Ref replace_last(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "replace_last"); return call.fail(call.failed_line = 1); }
Ref erase_all(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "erase_all"); return call.fail(call.failed_line = 1); }

}  // namespace quenfold::glyphwork
