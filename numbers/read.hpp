// float()'s and int()'s readings of a bounded run of bytes: ASCII, or the UTF-8 bytes of an
// Arrow column, read where they lie.  Only [text, text + length) is read: the byte after it
// may be anything (the next value's first digit), and no terminator is relied on.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenfold::numbers {

// What a run reads as.
enum class Reading {
    number,        // the value is in *out
    not_a_number,  // float() (or int()) refuses the text: ValueError
    // Not decided here: the run holds a byte that is not ASCII (a non-ASCII space or digit
    // may make it a number), or an int beyond 32 bits, or a copy could not be allocated.  No
    // exception is set: the caller asks the text's Python str.
    undecided,
    error,  // an exception is set (MemoryError from the interpreter's reader)
};

// float(text): the double, bit for bit (NaN's sign included).  The caller holds the
// interpreter lock (the interpreter's reader of long decimals may be the one configured).
Reading read_double(const char* text, size_t length, double* out);

// Whether float(text) succeeds.
Reading test_double(const char* text, size_t length);

// int(text) in base 10 when it fits in 32 bits; a number beyond them is undecided.
Reading read_int32(const char* text, size_t length, int32_t* out);
// Whether the text is 1 to 10 digits after an optional '-' whose value fits in 32 bits, and
// then that value, int()'s, in *out; no call, for a loop of them to keep its constants in
// registers.  False for every other text, which read_int32 decides.  text[0] is read even
// when length is 0, so the caller's buffer must hold a byte there; past kInt32PlainChars bytes
// nothing else is read, whatever the length says.
inline constexpr size_t kInt32PlainChars = 11;  // '-' and ten digits
bool read_int32_plain(const char* text, size_t length, int32_t* out);

}  // namespace quenfold::numbers
