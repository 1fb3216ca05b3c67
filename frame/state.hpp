// Process-wide state of one module library: every object the library keeps
// between calls, and nothing kept anywhere else.  Each library compiles the
// frame with its own generated table, so each has its own instance.
//
// The state is only read and written by code holding the interpreter lock (the
// import system's create and exec steps, and the calls of the functions), so no
// two threads ever use it at once.  (The modules' refusal of a second
// interpreter keeps it to the objects of one interpreter.)  A cache may still
// meet a slot that another thread filled while this one had released the lock
// inside a call of the interpreter; each cache below checks its slot again
// after such a call.
//
// A module's own objects (Glyphwork's not-found span) live with that module's
// code, which the exec step reaches through its ModulePolicy (module.hpp); the
// state knows of them only the hook that forgets them, which the exec step
// sets, so the state depends on nothing above it.
#pragma once

#include <Python.h>

#include <cstdint>
#include <iterator>

#include "module_table.hpp"
#include "ref.hpp"

namespace quenfold::frame {

inline constexpr const ModuleInfo& info = generated::module_info;
inline constexpr int kStringCount = static_cast<int>(std::size(generated::string_lengths));
inline constexpr int kLineTableCount = static_cast<int>(std::size(generated::line_table_lengths));
inline constexpr int kFunctionCount = static_cast<int>(std::size(generated::functions));

// The row of function F: the one of F's definition line, which no other row
// has, as the rows follow the source.  (Lines, not addresses: a comparison of
// two objects' addresses is no constant expression under AddressSanitizer.)
template <typename F>
consteval int row_of() {
    for (int i = 0; i < kFunctionCount; ++i) {
        if (generated::functions[i].lines[0] == F::numbers[0]) return i;
    }
    return -1;  // not reached: every declared function has its row
}

// One str method, looked up on its first use (see str_method.hpp).
struct StrMethod {
    Kept<> descriptor;
    PyCFunction implementation = nullptr;  // set when it can be called without arguments
    int flags = 0;
};

struct State {
    // Made by the create and exec steps (module.cpp, strings.cpp, code.cpp,
    // function.cpp), and not changed after a successful exec step.
    Kept<> module;
    int64_t first_interpreter = -1;
    Kept<> namespace_dict;
    Kept<> builtins;
    Kept<> empty_tuple;
    Kept<> empty_bytes;
    Kept<> empty_str;
    Kept<> strings[kStringCount];
    Kept<> line_tables[kLineTableCount];
    Kept<> code_objects[kFunctionCount];
    Kept<PyTypeObject> function_type;
    Kept<PyTypeObject> function_metatype;
    // The column forms' typed result type, shared with the other module
    // (function.cpp's registry).
    Kept<PyTypeObject> typed_column_type;

    // Cache: the str methods the bodies call, by method name, looked up on
    // first use (str_method.cpp).  A lookup gives the same descriptor every
    // time, so a second filling of a slot could only store an equal value.
    StrMethod str_methods[kStringCount];
    // Cache: the code objects of the functions' traceback entries, by function
    // row and by the line's slot in the row (traceback.cpp).  Code objects are
    // immutable, so one serves every entry at its line; a slot filled by
    // another thread while this one made its code object is kept.
    Kept<PyCodeObject> entry_codes[kFunctionCount][generated::kMostLines];
    // Cache: the package's function that gives a typed result in the kind of
    // the column read in place (result_kind.cpp), imported on first use.  An
    // import gives the same function every time, so a slot that code run by
    // the import filled is kept as found.
    Kept<> result_kind;

    // Forgets the module's own objects, as forget_state() forgets these: set
    // by the exec step (module.cpp) before the module makes them; null while
    // the module has none.
    void (*forget_module_objects)() = nullptr;
};

extern State state;

// Forgets every object of `state` and of the module's own (through
// state.forget_module_objects), back to the state before the first import,
// WITHOUT releasing any of them (Kept::forget, or a fresh State).  For use once the runtime that
// made them has been finalised: the objects died with it, and releasing one would touch freed
// memory.  Nothing else of the library holds an object.
void forget_state() noexcept;

// A string of the module's table.
inline PyObject* str(StringId id) {
    return state.strings[id].get();
}

}  // namespace quenfold::frame
