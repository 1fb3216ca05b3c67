// Placeholder bodies: not built yet.
#include "state.hpp"

namespace quenfold::transmute {

Ref transmute_int(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "transmute_int"); return call.fail(call.failed_line = 1); }
Ref transmute_double(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "transmute_double"); return call.fail(call.failed_line = 1); }
Ref transmute_string(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "transmute_string"); return call.fail(call.failed_line = 1); }
Ref transmute_bool(frame::Call& call) { PyErr_SetString(PyExc_NotImplementedError, "transmute_bool"); return call.fail(call.failed_line = 1); }

}  // namespace quenfold::transmute
