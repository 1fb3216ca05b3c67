// quenfold.Glyphwork: text operations.  The functions are described in
// Glyphwork.toml; their bodies live in glyphwork/.
#include "module.hpp"

QUENFOLD_MODULE_ENTRY(Glyphwork)
