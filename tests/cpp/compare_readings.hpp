// Every entry of numbers/ on one run of bytes, compared with the embedded interpreter's float()
// and int() of the same bytes decoded as UTF-8: the bounded run of read.hpp (in a buffer of
// exactly its bytes, so that AddressSanitizer sees a read past it, and again followed by a
// digit, which must change nothing), read_int32_plain, and the str readings of text.hpp.
//
// A number must be float()'s bit for bit (NaN's sign included) or int()'s; not_a_number only
// where float() (int()) raises ValueError.  undecided is allowed where read.hpp allows it: a run
// holding a byte beyond ASCII, an int beyond 32 bits, and (int only) a text longer than the 64
// bytes within which read_int32 knows int()'s digit limit cannot apply.  Bytes that are no
// UTF-8 are no str, and the bounded readers must claim no number for them.
#pragma once

#include <Python.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "read.hpp"
#include "text.hpp"

namespace quenfold::numbers_test {

using numbers::Reading;

// The interpreter, isolated from the environment (int()'s digit limit and the rest keep their
// defaults), without site: nothing but float() and int() is asked of it.
inline void start_interpreter() {
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.site_import = 0;
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) Py_ExitStatusException(status);
}

inline const char* name(Reading reading) {
    switch (reading) {
        case Reading::number:
            return "number";
        case Reading::not_a_number:
            return "not_a_number";
        case Reading::undecided:
            return "undecided";
        case Reading::error:
            return "error";
    }
    return "?";
}

// The bytes as a C string literal would spell them, and their length.
inline std::string spelled(std::string_view bytes) {
    std::string out = "\"";
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            out += escape;
        }
    }
    return out + "\" (" + std::to_string(bytes.size()) + " bytes)";
}

inline uint64_t bits_of(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::string hex_bits(uint64_t bits) {
    char text[24];
    std::snprintf(text, sizeof text, "%016" PRIx64, bits);
    return text;
}

// What the interpreter says of the bytes.
struct Interpreter {
    bool is_text = false;        // valid UTF-8, so a str
    bool ascii = true;           // no byte beyond 0x7f
    Py_ssize_t code_points = 0;  // the str's length
    bool float_number = false;   // float(str) gave a value...
    uint64_t float_bits = 0;     // ...these bits
    enum class Int { refused, int32, beyond } int_kind = Int::refused;
    int32_t int_value = 0;
    std::string problem;  // an exception other than ValueError: the comparison cannot be made
};

// The exception set by a failed call: ValueError is a refusal; anything else is recorded.
inline void take_refusal(std::string& problem, const char* call) {
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) problem = std::string(call) + " raised";
    PyErr_Clear();
}

inline Interpreter ask_interpreter(std::string_view bytes, PyObject** str) {
    Interpreter said;
    for (const char c : bytes) said.ascii = said.ascii && static_cast<unsigned char>(c) < 0x80;
    *str = PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "strict");
    if (*str == nullptr) {
        PyErr_Clear();
        return said;
    }
    said.is_text = true;
    said.code_points = PyUnicode_GET_LENGTH(*str);
    // float(str) and int(str) in base 10.
    if (PyObject* value = PyFloat_FromString(*str)) {
        said.float_number = true;
        said.float_bits = bits_of(PyFloat_AS_DOUBLE(value));
        Py_DECREF(value);
    } else {
        take_refusal(said.problem, "float()");
    }
    if (PyObject* value = PyLong_FromUnicodeObject(*str, 10)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
        if (overflow == 0 && v >= INT32_MIN && v <= INT32_MAX) {
            said.int_kind = Interpreter::Int::int32;
            said.int_value = static_cast<int32_t>(v);
        } else {
            said.int_kind = Interpreter::Int::beyond;
        }
        Py_DECREF(value);
    } else {
        take_refusal(said.problem, "int()");
    }
    return said;
}

// Whether the bytes are what read_int32_plain takes: 1 to 10 digits after an optional '-'.
inline bool plain_int_form(std::string_view bytes) {
    const size_t sign = !bytes.empty() && bytes[0] == '-';
    const size_t digits = bytes.size() - sign;
    if (digits < 1 || digits > 10) return false;
    for (size_t i = sign; i < bytes.size(); ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return false;
    }
    return true;
}

// The readings of one run, as a reader gives them.
struct Readings {
    Reading as_double;
    uint64_t bits;
    Reading tested;
    Reading as_int;
    int32_t integer;
};

inline bool operator==(const Readings& a, const Readings& b) {
    return a.as_double == b.as_double && a.tested == b.tested && a.as_int == b.as_int &&
           (a.as_double != Reading::number || a.bits == b.bits) &&
           (a.as_int != Reading::number || a.integer == b.integer);
}

inline Readings read_bounded(const char* run, size_t length) {
    double value = 0;
    int32_t integer = 0;
    Readings r{};
    r.as_double = numbers::read_double(run, length, &value);
    r.bits = bits_of(value);
    r.tested = numbers::test_double(run, length);
    r.as_int = numbers::read_int32(run, length, &integer);
    r.integer = integer;
    return r;
}

inline Readings read_str(PyObject* str) {
    double value = 0;
    int32_t integer = 0;
    Readings r{};
    r.as_double = numbers::read_double(str, &value);
    r.bits = bits_of(value);
    r.tested = numbers::test_double(str);
    r.as_int = numbers::read_int32(str, &integer);
    r.integer = integer;
    return r;
}

// The comparison of one run's readings with the interpreter's; each disagreement a line.
class Comparison {
  public:
    Comparison(std::string_view bytes, const Interpreter& said, std::vector<std::string>& failures)
        : bytes_(bytes), said_(said), failures_(failures) {}

    // `entry`'s reading of float(): bounded says whether undecided is allowed for a non-ASCII run.
    void float_reading(const char* entry, Reading got, const uint64_t* bits, bool bounded) {
        if (got == Reading::number && said_.float_number) {
            if (bits && *bits != said_.float_bits) {
                fail(entry, std::string("gives the bits ") + hex_bits(*bits) + ", float() " +
                                hex_bits(said_.float_bits));
            }
            return;
        }
        if (got == Reading::undecided && bounded && !said_.ascii) return;
        if (got == Reading::not_a_number && !said_.float_number) return;
        fail(entry, std::string("says ") + name(got) + "; float() " + float_said());
    }

    void int_reading(const char* entry, Reading got, int32_t value, Py_ssize_t length,
                     bool bounded) {
        using Int = Interpreter::Int;
        if (got == Reading::number && said_.int_kind == Int::int32) {
            if (value != said_.int_value) {
                fail(entry, "gives " + std::to_string(value) + ", int() " +
                                std::to_string(said_.int_value));
            }
            return;
        }
        if (got == Reading::undecided &&
            (said_.int_kind == Int::beyond || length > 64 || (bounded && !said_.ascii))) {
            return;
        }
        if (got == Reading::not_a_number && said_.int_kind == Int::refused) return;
        fail(entry, std::string("says ") + name(got) + "; int() " + int_said());
    }

    // Bytes that are no str: no reading may claim a number (or an exception).
    void no_text(const char* entry, Reading got) {
        if (got == Reading::undecided || got == Reading::not_a_number) return;
        fail(entry, std::string("says ") + name(got) + " of bytes that are no UTF-8");
    }

    void fail(const char* entry, const std::string& what) {
        failures_.push_back(spelled(bytes_) + ": " + entry + " " + what);
    }

    std::string float_said() const {
        return said_.float_number ? "gives the bits " + hex_bits(said_.float_bits)
                                  : std::string("raises ValueError");
    }
    std::string int_said() const {
        switch (said_.int_kind) {
            case Interpreter::Int::int32:
                return "gives " + std::to_string(said_.int_value);
            case Interpreter::Int::beyond:
                return "gives an int beyond 32 bits";
            default:
                return "raises ValueError";
        }
    }

  private:
    std::string_view bytes_;
    const Interpreter& said_;
    std::vector<std::string>& failures_;
};

// The readings of every entry of numbers/ on `bytes` compared with the interpreter's; the
// disagreements are appended to `failures`.  Returns the number of readings compared.
inline int compare_readings(std::string_view bytes, std::vector<std::string>& failures) {
    PyObject* str = nullptr;
    const Interpreter said = ask_interpreter(bytes, &str);
    Comparison compare(bytes, said, failures);
    if (!said.problem.empty()) compare.fail("the interpreter:", said.problem);
    const size_t n = bytes.size();

    // The run in a buffer of exactly its bytes (one byte for an empty run, which no reader of
    // read_double, test_double or read_int32 may read), then followed by a digit.
    char* exact = static_cast<char*>(std::malloc(n == 0 ? 1 : n));
    char* followed = static_cast<char*>(std::malloc(n + 1));
    if (exact == nullptr || followed == nullptr) std::abort();
    std::memcpy(exact, bytes.data(), n);
    std::memcpy(followed, bytes.data(), n);
    followed[n] = '7';
    const Readings bounded = read_bounded(exact, n);
    if (!(read_bounded(followed, n) == bounded)) {
        compare.fail("read.hpp:", "reads otherwise when a digit follows the run");
    }
    int32_t plain = 0;
    const bool plain_read = numbers::read_int32_plain(followed, n, &plain);
    std::free(exact);
    std::free(followed);
    int compared = 5;

    if (said.is_text) {
        compare.float_reading("read_double (bounded)", bounded.as_double, &bounded.bits, true);
        compare.float_reading("test_double (bounded)", bounded.tested, nullptr, true);
        compare.int_reading("read_int32 (bounded)", bounded.as_int, bounded.integer,
                            static_cast<Py_ssize_t>(n), true);
        const Readings of_str = read_str(str);
        compare.float_reading("read_double (str)", of_str.as_double, &of_str.bits, false);
        compare.float_reading("test_double (str)", of_str.tested, nullptr, false);
        compare.int_reading("read_int32 (str)", of_str.as_int, of_str.integer, said.code_points,
                            false);
        compared += 3;
    } else {
        compare.no_text("read_double (bounded)", bounded.as_double);
        compare.no_text("test_double (bounded)", bounded.tested);
        compare.no_text("read_int32 (bounded)", bounded.as_int);
    }
    // read_int32_plain: true exactly for its form with a value within 32 bits, and then int()'s.
    const bool plain_expected = plain_int_form(bytes) && said.int_kind == Interpreter::Int::int32;
    if (plain_read != plain_expected) {
        compare.fail("read_int32_plain", std::string("says ") + (plain_read ? "true" : "false") +
                                             "; int() " + compare.int_said());
    } else if (plain_read && plain != said.int_value) {
        compare.fail("read_int32_plain", "gives " + std::to_string(plain) + ", int() " +
                                             std::to_string(said.int_value));
    }
    Py_XDECREF(str);
    return compared;
}

}  // namespace quenfold::numbers_test
