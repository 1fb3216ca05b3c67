// quenfold.Transmute: conversions between text and values.  The functions are
// described in Transmute.toml; their bodies live in transmute/.  The module
// adds nothing to the frame's exec step.
#include "module.hpp"

namespace quenfold::frame {

const ModulePolicy module_policy = {};

}  // namespace quenfold::frame

QUENFOLD_MODULE_ENTRY(Transmute)
