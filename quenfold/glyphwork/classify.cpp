// Placeholder bodies: not built yet.
#include "state.hpp"

namespace quenfold::glyphwork {

Ref is_alpha(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "is_alpha"); return call.fail(call.failed_line = 1); }
Ref is_punct(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "is_punct"); return call.fail(call.failed_line = 1); }
Ref is_any_of(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "is_any_of"); return call.fail(call.failed_line = 1); }

}  // namespace quenfold::glyphwork
