// How a module describes itself to the frame: its strings and one row per
// exported function, generated from modules/<module>/<Module>.toml; and what a
// body sees of its function: Call<F>, Line<F>, Param<F, ...>.  Data and
// declarations only: the vectorcalls that bind and call the bodies are made in
// vectorcalls.cpp.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "ref.hpp"

namespace quenfold {

using StringId = uint16_t;

namespace frame {

// The parameters a function may have; the generated header checks each row.
inline constexpr int kMaxParams = 3;

enum class Kind : uint8_t {
    str,    // exactly str, or None
    int32,  // converted to a 32-bit signed integer while binding
    object  // anything
};

// A parameter's default: none for a positional one (it must be given), True or
// False for a keyword-only one.
enum class Default : uint8_t { required, true_, false_ };

// What a typed reader (a row's `typed` key) made of one ASCII text: its value; a
// text the single function refuses (ValueError); or a text left to the single
// function, which decides it and gives its exception.
enum class Read : uint8_t { value, refused, other };

// Which traceback entries a failure inside the body adds.
enum class Entries : uint8_t { statement_and_definition, statement_only };

// Reached only while the compiler evaluates a Line that is none of its
// function's lines.  Not being constexpr, it stops the build there, with its
// name as the message.
void line_is_not_one_of_its_functions_lines();

// One of function F's source lines: its definition line or one of its
// statement lines, stored as its slot in F::numbers (the definition line, then
// the statement lines, as the .toml gives them).  F is the function's struct in
// the generated header's `declared` namespace, whose members name each line once
// (declared::find_first::search); the compiler refuses a number that F's row does
// not list.
template <typename F>
class Line {
  public:
    consteval explicit Line(int number) : slot_(slot_of(number)) {}
    constexpr int slot() const { return slot_; }

  private:
    static consteval uint8_t slot_of(int number) {
        static_assert(std::size(F::numbers) <= 256, "a slot is one byte: at most 256 lines");
        for (size_t i = 0; i < std::size(F::numbers); ++i) {
            if (F::numbers[i] == number) return static_cast<uint8_t>(i);
        }
        line_is_not_one_of_its_functions_lines();
        return 0;
    }
    uint8_t slot_;
};

// Parameter number `index` of function F, of kind `kind`.  The generated struct
// of F names each parameter once, by its name in the .toml
// (declared::find_nth::n), so a body reads its arguments by name: reordering the
// parameters in the .toml moves the names with them, and another function's
// parameter does not compile.
template <typename F, Kind kind, int index>
struct Param {};

template <typename>
inline constexpr bool kNeverOfThisFunction = false;

struct CallAccess;

// What the body of function F receives: the bound, checked arguments.  On
// failure the body sets an exception and returns `call.fail(line)` with one of
// F's lines: the failing statement's, or the definition line for a failure
// that names the function alone.  The frame alone makes a Call and reads what
// the body left in it (CallAccess, vectorcall.hpp).
template <typename F>
class Call {
  public:
    // An argument by its parameter, call[declared::f::name]: the object (borrowed)
    // of a str or object parameter, the converted value of an int32 one.
    template <Kind kind, int index>
    auto operator[](Param<F, kind, index>) const {
        if constexpr (kind == Kind::int32) {
            return ints_[index];
        } else {
            return args_[index];
        }
    }
    // Anything else, a number or another function's parameter, does not compile.
    template <typename Other>
    PyObject* operator[](Other) const {
        static_assert(kNeverOfThisFunction<Other>,
                      "call[...] takes one of this function's own parameters, by its name in the "
                      "module's .toml: declared::<function>::<parameter>");
        return nullptr;
    }

    Ref fail(Line<F> line) {
        failed_slot_ = line.slot();
        return Ref();
    }
    // Anything else, a number or another function's line, does not compile.
    template <typename Other>
    Ref fail(Other) {
        static_assert(kNeverOfThisFunction<Other>,
                      "call.fail takes one of this function's own lines, by its name in the "
                      "module's .toml: declared::<function>::<name>");
        return Ref();
    }

  private:
    friend struct CallAccess;
    explicit Call(PyObject* const* args) : args_(args) {}

    PyObject* const* args_;  // borrowed, in parameter order
    int32_t ints_[kMaxParams] = {};
    int failed_slot_ = 0;
};

// The body of function F.
template <typename F>
using Body = Ref (*)(Call<F>&);

// One exported function as the generated header lists it: its struct and its
// body.  The frame makes the function's vectorcall from it (vectorcalls.cpp).
template <typename F, Body<F> body_>
struct BodyOf {
    using Function = F;
    static constexpr Body<F> body = body_;
};

// The column form C of a one-text function (a row with `each`): the single
// function's body (a BodyOf) run over each text of a column.  The frame makes
// its vectorcall from the two (column.hpp).
// Typed: its typed reader (TypedOf), which reads a text's ASCII bytes [p, q),
// followed by a NUL, into the column's element type.
template <typename C, typename Single, typename Typed>
struct ColumnOf {
    using Function = C;
};

// A single function's typed reader, of element type T.
template <typename T, Read (*read)(const char*, const char*, T*)>
struct TypedOf {
    using Element = T;
    static constexpr auto reader = read;
};

template <typename... BodyOfs>
struct BodyList {};

struct FunctionRow {
    StringId name;
    StringId qualified_name;
    uint8_t param_count;
    uint8_t positional;  // the parameters before the keyword-only ones
    StringId params[kMaxParams];
    Default defaults[kMaxParams];
    const uint16_t* lines;  // the definition line, then the statement lines
    uint16_t line_table;
    Entries entries;

    int definition_line() const { return lines[0]; }
};

struct ModuleInfo {
    const char* short_name;      // "Glyphwork"
    const char* qualified_name;  // "quenfold.Glyphwork", for use before the table exists
    const unsigned char* block;  // strings then line tables, zlib-compressed
    size_t block_size;
    const uint32_t* string_lengths;
    uint16_t first_interned;  // literal texts come first and stay plain
    const uint32_t* line_table_lengths;
    const FunctionRow* functions;
};

}  // namespace frame
}  // namespace quenfold
