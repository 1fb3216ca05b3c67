// quenfold.Transmute: conversions between text and values.  The functions are
// described in Transmute.toml; their bodies live in transmute/.
#include "module.hpp"

QUENFOLD_MODULE_ENTRY(Transmute)
