// The module string table and line tables, built once from the stored block.
#pragma once

namespace quenfold::frame {

// Fills state.strings and state.line_tables and hashes them all.  Returns -1
// with an exception set.
int build_string_table();

}  // namespace quenfold::frame
