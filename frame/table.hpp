// How a module describes itself to the frame: its strings and one row per
// exported function.  The rows are generated from modules/<module>/<Module>.toml.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

#include "ref.hpp"

namespace quenfold {

using StringId = uint16_t;

namespace frame {

inline constexpr int kMaxParams = 3;
inline constexpr int kMaxStatements = 12;

enum class Kind : uint8_t {
    str,    // exactly str, or None
    int32,  // converted to a 32-bit signed integer while binding
    object  // anything
};

// Which traceback entries a failure inside the body adds.
enum class Entries : uint8_t { statement_and_definition, statement_only };

// What a body receives: the bound, checked arguments.  On failure the body sets
// an exception and returns `call.fail(line)` with the failing statement's line.
struct Call {
    PyObject* const* args;  // borrowed, in parameter order
    int32_t ints[kMaxParams];
    int failed_line = 0;

    PyObject* operator[](int i) const { return args[i]; }
    Ref fail(int line) {
        failed_line = line;
        return Ref();
    }
};

// A body raises no C++ exception: failures are Python exceptions and a null Ref.
using Body = Ref (*)(Call&) noexcept;

struct FunctionRow {
    StringId name;
    StringId qualified_name;
    uint8_t param_count;
    StringId params[kMaxParams];
    Kind kinds[kMaxParams];
    uint16_t definition_line;
    const uint16_t* statement_lines;
    uint8_t statement_count;
    uint16_t line_table;
    Entries entries;
    vectorcallfunc entry;  // binding and body, see entry.hpp
};

struct ModuleInfo {
    const char* short_name;      // "Glyphwork"
    const char* qualified_name;  // "quenfold.Glyphwork", for use before the table exists
    const unsigned char* block;  // strings then line tables, zlib-compressed
    size_t block_size;
    const uint32_t* string_lengths;
    uint16_t string_count;
    uint16_t first_interned;  // literal texts come first and stay plain
    const uint32_t* line_table_lengths;
    uint16_t line_table_count;
    const FunctionRow* functions;
    uint16_t function_count;
    const StringId* str_methods;
    uint16_t str_method_count;
    bool import_re;
    bool not_found_tuple;
    StringId re_name;  // with import_re
};

}  // namespace frame
}  // namespace quenfold
