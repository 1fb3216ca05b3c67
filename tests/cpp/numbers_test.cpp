// numbers/ against the interpreter, as plain C++: every entry of read.hpp and text.hpp on each
// text of a table (each with what float() or int() is meant to make of it, so that a table
// entry that no longer tests what it says is seen), on every byte value at every place of a
// few short numbers, on every text of up to two bytes, on reprs of many doubles, on the decimal
// midpoints between adjacent doubles (and the texts just beside them), and on the ints around
// each power of ten and the 32-bit limits.  Each reading is compared with the embedded
// interpreter's float() and int() of the same bytes (compare_readings.hpp).  Prints how many
// texts and readings it compared and each disagreement; exits 1 when there is one.
#include <Python.h>

#include <algorithm>
#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "compare_readings.hpp"
#include "read.hpp"

namespace {

using namespace quenfold::numbers_test;
using namespace std::literals;

std::vector<std::string> failures;
long texts = 0;
long readings = 0;

void check(std::string_view bytes) {
    ++texts;
    readings += compare_readings(bytes, failures);
}

// What a table's text is meant to be to float() (or to int() in the int table).
enum class Meant { number, refused };

// A table entry: the readings are compared with the interpreter, and the interpreter's verdict
// with what the entry means, so that a typo in the table cannot turn a case into another.
void verify(std::string_view text, Meant meant, bool as_int = false) {
    check(text);
    PyObject* str =
        PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr);
    if (str == nullptr) {
        PyErr_Clear();
        failures.push_back(spelled(text) + ": a table entry that is no UTF-8");
        return;
    }
    PyObject* value = as_int ? PyLong_FromUnicodeObject(str, 10) : PyFloat_FromString(str);
    PyErr_Clear();
    if ((value != nullptr) != (meant == Meant::number)) {
        failures.push_back(spelled(text) + ": the table means " +
                           (meant == Meant::number ? "a number" : "a refusal") + ", but " +
                           (as_int ? "int()" : "float()") + " says otherwise");
    }
    Py_XDECREF(value);
    Py_DECREF(str);
}

// A list of texts, some with a NUL inside.
using Texts = std::initializer_list<std::string_view>;

constexpr Meant number = Meant::number;
constexpr Meant refused = Meant::refused;

void float_table() {
    // Decimals.
    for (const char* text : {"0",          "1",
                             "7",          "12.5",
                             "-7",         "1e5",
                             ".5",         "5.",
                             "0.1",        "3.14159",
                             "-0",         "-0.0",
                             "+0.0",       "00000",
                             "0001.2500",  "123456789",
                             "12345678.5", "1234567890123456789",
                             "0.000123",   "100000000000000000000000"}) {
        verify(text, number);
    }
    // Exponents.
    for (const char* text : {"1e0", "1E5", "1e+5", "1e-5", "1e22", "1e23", "1e-22", "1e-23", "1.e5",
                             ".1e5", "1e0005", "1e-0005", "9e307", "1e308", "0e999999999",
                             "1e99999999999999999999", "1e-99999999999999999999", "123e-2"}) {
        verify(text, number);
    }
    for (const char* text : {"e5", "1e", "1e+", "1e-", "1ee5", "1e5.5", "1e_5", "1e+-5", ".e5",
                             "1e5e5", "1d5", "0x10", "1e 5"}) {
        verify(text, refused);
    }
    // Underscores, between two digits only.
    for (const char* text :
         {"1_000", "1_000.000_1", "1_0e1_0", "0_0", "1_2_3", "1_2.3_4e-5_6", "0_000_001"}) {
        verify(text, number);
    }
    for (const char* text : {"_1", "1_", "1__0", "1._5", "1_.5", "_", "1.5_", "1e5_", "1e_5",
                             "inf_", "n_an", "_inf", "1_e5", "+_1", "1_ "}) {
        verify(text, refused);
    }
    // Signs.
    for (const char* text : {"+1", "-1", "+.5", "-.5e-5", "+inf", "-nan", "-0e0", "+0e-5"}) {
        verify(text, number);
    }
    for (const char* text : {"--1", "+-1", "-+1", "- 1", "+", "-", "+.", "-e5", "1-", "1+"}) {
        verify(text, refused);
    }
    // Whitespace around: ' ', '\t' to '\r' and the non-ASCII spaces, never '\x1c' to '\x1f'
    // (which str.isspace() counts, but float() keeps as they are, in any str).
    for (std::string_view text : Texts{" 1", "1 ", " 1 ", "\t1.5\n", "\n\r\v\f 1e5 \t", "  -7  ",
                                       "\xc2\xa0"
                                       "5",
                                       "1\xe2\x80\x83", "\xe3\x80\x80-2.5\xe3\x80\x80",
                                       "\xc2\x85"
                                       "1"}) {
        verify(text, number);
    }
    for (std::string_view text : Texts{"1 5", "1. 5", " ", "", "\t\n",
                                       "\x1c"
                                       "1",
                                       "1\x1f", "1\0"sv,
                                       "\0"
                                       "1"sv,
                                       "\xe2\x80\x8b"
                                       "1",
                                       "- 5",
                                       "\x1c\xc2\xa0"
                                       "1"}) {
        verify(text, refused);
    }
    // Digits of other scripts, which a str maps to ASCII.
    for (std::string_view text :
         Texts{"\xd9\xa1\xd9\xa2", "\xef\xbc\x95.5", "1\xf0\x9d\x9f\x99", "\xd9\xa1_\xd9\xa2",
               "-\xd9\xa1"
               "e\xd9\xa2"}) {
        verify(text, number);
    }
    for (std::string_view text : Texts{"12\xc3\xa9", "\xc2\xbd", "1\xc2\xb2"})
        verify(text, refused);
    // inf and nan, in any case, with a sign and whitespace.
    for (const char* text : {"inf", "INF", "Inf", "iNfInItY", "infinity", "-infinity", "+Infinity",
                             "nan", "NaN", "-nan", "+NAN", " inf ", "-iNF\n", "\tnan"}) {
        verify(text, number);
    }
    for (const char* text : {"infinit", "infinityy", "in", "na", "nana", "nan(1)", "snan", "infnan",
                             "-in", "inf inity", "i nf", "+-inf", "nan_", "infinity0"}) {
        verify(text, refused);
    }
    // 17-digit reprs and other shortest texts.
    for (const char* text :
         {"0.1", "0.30000000000000004", "1.7976931348623157e+308", "2.2250738585072014e-308",
          "5e-324", "9007199254740993", "1.2345678901234567e-05", "123456789012345678",
          "12345678901234567890", "0.12345678901234567", "1.2345678901234567", "4.35e-05",
          "12345678.901234567", "1234567890123456.", "-1.0000000000000002", "9.999999999999999e22",
          "1.2345678901234567E+05", "12345678901234567.5e-10"}) {
        verify(text, number);
    }
    // Subnormals and the edges of the range.
    for (const char* text : {"4.9e-324",
                             "2.5e-320",
                             "2.2250738585072011e-308",
                             "2.2250738585072012e-308",
                             "1e-310",
                             "-1e-310",
                             "2.4703282292062327e-324",
                             "2.4703282292062328e-324",
                             "1e-324",
                             "1e-323",
                             "2e-324",
                             "3e-324",
                             "1.7976931348623158e308",
                             "1.7976931348623159e308",
                             "1.8e308",
                             "1e309",
                             "-1e309",
                             "1e400",
                             "1e-400",
                             "-1e-400",
                             "0.0000000000000000000000000001e-300"}) {
        verify(text, number);
    }
    // Long decimals: more digits than a double holds, the 801 that a reader takes and beyond.
    const std::string ones800(800, '1');
    const std::string zeros1000(1000, '0');
    for (const std::string& text :
         {ones800, "0." + ones800, ones800 + "e-1000", ones800 + "e-600", "1" + zeros1000,
          "1" + zeros1000 + "e-1000", "0." + zeros1000 + "1", "0." + zeros1000 + "1e1000",
          std::string(801, '9'), std::string(802, '9') + "e-500",
          "1." + std::string(900, '0') + "1", "9007199254740993." + std::string(500, '0') + "1",
          "-" + ones800 + "." + ones800, zeros1000 + "1.5",
          std::string(500, '1') + "_" + std::string(500, '2')}) {
        verify(text, number);
    }
    for (const std::string& text : {ones800 + "x", ones800 + "__1", "0." + ones800 + "e"}) {
        verify(text, refused);
    }
}

void int_table() {
    for (const char* text : {"0",
                             "-0",
                             "+0",
                             "7",
                             "-7",
                             "2147483647",
                             "-2147483648",
                             "2147483648",
                             "-2147483649",
                             "4294967296",
                             "99999999999",
                             "-99999999999",
                             "000000000002147483647",
                             "1_000_000",
                             "0_0",
                             " 12 ",
                             "\t-12\n",
                             "+12",
                             "00",
                             "0000000000",
                             "00000000001",
                             "1234567",
                             "12345678",
                             "123456789",
                             "1234567890",
                             "-1234567890",
                             "2_147_483_647",
                             "-2_147_483_648",
                             "2_147_483_648",
                             "\xd9\xa3",
                             "\xc2\xa0-5\xe3\x80\x80",
                             "9223372036854775808"}) {
        verify(text, number, true);
    }
    for (const char* text : {"1__0", "_1", "1_", "--1", "1.0", "1e3", "0x10", "12a", "", " ", "-",
                             "+", "+-1", "- 1", "1 2", "inf", "nan",
                             "\x1c"
                             "1",
                             "1_ "}) {
        verify(text, refused, true);
    }
    // Around read_int32's 64 bytes, past which it leaves a text to int().
    for (size_t length : {63, 64, 65, 70}) {
        verify(std::string(length - 1, '0') + "1", number, true);
        verify(" " + std::string(length - 2, '0') + "1", number, true);
        verify(std::string(length, '1'), number, true);
        verify(std::string(length - 1, '0') + "x", refused, true);
    }
}

// read_int32_plain on every length from 0 to 11 bytes of a few texts, in a buffer of exactly
// the run and one digit after it (which must not count), then with lengths past its 11 bytes
// on a buffer of 11: it reads no further.
void int32_plain() {
    for (const std::string text :
         {"-2147483648", "21474836479", "-2147483649", "99999999999", "00000000000", "-0000000001",
          "12345678901", "-1234567890", "4294967295x", "1234-56789", "+1234567890"}) {
        for (size_t length = 0; length <= text.size(); ++length) check(text.substr(0, length));
    }
    for (const std::string text : {"2147483647", "-2147483648", "0", "-"}) {
        for (char after = '0'; after <= '9'; ++after) {
            std::string buffer = text + after;
            int32_t value = 0;
            const bool read =
                quenfold::numbers::read_int32_plain(buffer.data(), text.size(), &value);
            const bool expected = text != "-";
            const int32_t expected_value = text == "-" ? 0 : static_cast<int32_t>(std::stoll(text));
            if (read != expected || (read && value != expected_value)) {
                failures.push_back(spelled(text) +
                                   ": read_int32_plain changes with the digit after it");
            }
        }
    }
    char* eleven = static_cast<char*>(std::malloc(11));
    std::memcpy(eleven, "12345678901", 11);
    for (size_t length : {size_t{12}, size_t{16}, size_t{64}, SIZE_MAX}) {
        int32_t value = 0;
        if (quenfold::numbers::read_int32_plain(eleven, length, &value)) {
            failures.push_back("read_int32_plain takes a run of " + std::to_string(length) +
                               " bytes");
        }
    }
    std::free(eleven);
}

// Every byte value in place of each byte of a few short numbers, and inserted before each.
void byte_sweeps() {
    for (const std::string text : {"12.5", "-7", "1e5", "inf", "1_0", " 3 "}) {
        for (size_t at = 0; at <= text.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                const char c = static_cast<char>(byte);
                if (at < text.size()) {
                    std::string changed = text;
                    changed[at] = c;
                    check(changed);
                }
                check(text.substr(0, at) + c + text.substr(at));
            }
        }
    }
    // Non-ASCII spaces, digits and other letters at each place.
    for (const std::string text : {"12.5", "-7", "1e5"}) {
        for (size_t at = 0; at <= text.size(); ++at) {
            for (const char* code_point :
                 {"\xc2\xa0", "\xc2\x85", "\xe2\x80\x83", "\xe3\x80\x80", "\xd9\xa1",
                  "\xef\xbc\x95", "\xf0\x9d\x9f\x99", "\xc3\xa9", "\xe2\x80\x8b"}) {
                check(text.substr(0, at) + code_point + text.substr(at));
                if (at < text.size()) check(text.substr(0, at) + code_point + text.substr(at + 1));
            }
        }
    }
}

// Every text of up to two bytes.
void short_texts() {
    check("");
    for (int a = 0; a < 256; ++a) {
        check(std::string(1, static_cast<char>(a)));
        for (int b = 0; b < 256; ++b)
            check(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
}

// A fixed sequence of 64-bit values (splitmix64), so that every run reads the same texts.
struct Bits {
    uint64_t state = 0x5eed;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        return z ^ (z >> 31);
    }
};

double double_of(uint64_t bits) {
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The positive finite doubles to read: any bits, subnormals, values near 1, and the edges.
std::vector<double> some_doubles(Bits& bits, int count) {
    std::vector<double> values = {DBL_MAX, DBL_MIN, DBL_TRUE_MIN,
                                  1.0,     0.1,     9007199254740992.0,
                                  1e22,    1e23,    std::nextafter(DBL_MIN, 0.0)};
    while (static_cast<int>(values.size()) < count) {
        uint64_t b = bits.next() & ~(uint64_t{1} << 63);
        switch (values.size() % 4) {
            case 0:  // a subnormal
                b &= (uint64_t{1} << 52) - 1;
                break;
            case 1:  // within a few powers of two of 1
                b = (b & ((uint64_t{1} << 52) - 1)) | (uint64_t{1020 + b % 8} << 52);
                break;
            default:
                break;
        }
        const double value = double_of(b);
        if (std::isfinite(value) && value != 0) values.push_back(value);
    }
    return values;
}

// The interpreter's repr of many doubles, and their 17-digit and other printf forms.
void reprs() {
    Bits bits;
    for (const double value : some_doubles(bits, 20000)) {
        for (const double signed_value : {value, -value}) {
            char* repr = PyOS_double_to_string(signed_value, 'r', 0, 0, nullptr);
            check(repr);
            PyMem_Free(repr);
        }
        char text[64];
        for (const char* format : {"%.17g", "%.16e", "%.17e", "%.20g", "%.15g"}) {
            std::snprintf(text, sizeof text, format, value);
            check(text);
        }
    }
}

// A decimal number as base-10**9 limbs, least significant first, for exact midpoints.
struct Decimal {
    std::vector<uint32_t> limbs;
    explicit Decimal(uint64_t v) {
        do {
            limbs.push_back(static_cast<uint32_t>(v % 1'000'000'000));
            v /= 1'000'000'000;
        } while (v != 0);
    }
    void times(uint32_t factor) {
        uint64_t carry = 0;
        for (uint32_t& limb : limbs) {
            const uint64_t product = uint64_t{limb} * factor + carry;
            limb = static_cast<uint32_t>(product % 1'000'000'000);
            carry = product / 1'000'000'000;
        }
        while (carry != 0) {
            limbs.push_back(static_cast<uint32_t>(carry % 1'000'000'000));
            carry /= 1'000'000'000;
        }
    }
    std::string digits() const {
        std::string text = std::to_string(limbs.back());
        char limb[16];
        for (size_t i = limbs.size() - 1; i-- > 0;) {
            std::snprintf(limb, sizeof limb, "%09" PRIu32, limbs[i]);
            text += limb;
        }
        return text;
    }
};

// The midpoint between a positive finite double and the next one up (for DBL_MAX, the
// threshold of overflow), exactly: (2m + 1) * 2**(e - 1) as digits D and a power of ten,
// D * 10**-k.  Read as it is, just below it and just above it, with a point or an exponent.
void midpoints() {
    Bits bits{0xfeed};
    for (const double value : some_doubles(bits, 3000)) {
        int exponent;
        const double fraction = std::frexp(value, &exponent);  // value = fraction * 2**exponent
        // m * 2**e with m an integer of at most 53 bits (fewer for a subnormal).
        int e = std::max(exponent - 53, -1074);
        const auto m = static_cast<uint64_t>(std::ldexp(fraction, exponent - e));
        Decimal d(2 * m + 1);
        int k = 0;  // the midpoint is d * 10**-k
        for (int power = e - 1; power > 0; power -= std::min(power, 31)) {
            d.times(uint32_t{1} << std::min(power, 31));
        }
        for (int power = 1 - e; power > 0; power -= std::min(power, 13)) {
            uint32_t factor = 1;
            for (int i = 0; i < std::min(power, 13); ++i) factor *= 5;
            d.times(factor);
            k += std::min(power, 13);
        }
        const std::string digits = d.digits();
        std::string pointed = digits;
        if (k > 0) {
            if (static_cast<size_t>(k) >= digits.size()) {
                pointed = "0." + std::string(k - digits.size(), '0') + digits;
            } else {
                pointed.insert(digits.size() - k, ".");
            }
        }
        const std::string power = "e-" + std::to_string(k);
        for (const std::string& text : {digits + power, pointed}) {
            check(text);
            check("-" + text);
        }
        // Just above it (a 1 far after its last digit) and just below it (its last digit, a 5
        // when k > 0, lowered, with 9s after it).
        std::string with_point = pointed;
        if (with_point.find('.') == std::string::npos) with_point += ".";
        const std::string above = with_point + std::string(30, '0') + "1";
        check(above);
        // The generator's own check: the interpreter reads the text above the midpoint as the
        // next double up and the one below as the double itself, so these are the texts
        // where the rounding is decided.
        bool beside = PyOS_string_to_double(above.c_str(), nullptr, nullptr) ==
                      std::nextafter(value, HUGE_VAL);
        if (pointed.back() != '0') {
            std::string below = with_point;
            below[pointed.size() - 1] = static_cast<char>(pointed.back() - 1);
            below += std::string(25, '9');
            check(below);
            beside = beside && PyOS_string_to_double(below.c_str(), nullptr, nullptr) == value;
        }
        if (!beside) failures.push_back(spelled(pointed) + ": no midpoint of two doubles");
        check(digits + std::string(20, '0') + "1e-" + std::to_string(k + 21));
    }
}

// The ints around each power of ten and around the 32-bit limits, in several spellings.
void ints_around_limits() {
    std::vector<int64_t> values;
    for (int64_t power = 1; power <= int64_t{100'000'000'000}; power *= 10) {
        for (int64_t v : {power - 1, power, power + 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    }
    for (int64_t delta = -3; delta <= 3; ++delta) {
        values.push_back(int64_t{INT32_MAX} + delta);
        values.push_back(int64_t{INT32_MIN} + delta);
        values.push_back(int64_t{UINT32_MAX} + delta);
    }
    for (const int64_t v : values) {
        const std::string text = std::to_string(v);
        const std::string magnitude = std::to_string(v < 0 ? -v : v);
        const std::string sign = v < 0 ? "-" : "+";
        for (const std::string& spelling :
             {text, " " + text + " ", "\t" + text + "\n", "000" + text.substr(v < 0),
              sign + magnitude, sign + "0" + magnitude, text + ".0", text + "e0",
              magnitude.size() > 1 ? magnitude.substr(0, 1) + "_" + magnitude.substr(1)
                                   : magnitude}) {
            check(spelling);
        }
    }
}

}  // namespace

int main() {
    start_interpreter();
    float_table();
    int_table();
    int32_plain();
    byte_sweeps();
    short_texts();
    reprs();
    midpoints();
    ints_around_limits();
    for (size_t i = 0; i < failures.size() && i < 200; ++i)
        std::printf("FAIL %s\n", failures[i].c_str());
    if (failures.size() > 200) std::printf("... and %zu more\n", failures.size() - 200);
    std::printf(
        "numbers_test: %ld texts, %ld readings compared with float() and int(), %zu failed\n",
        texts, readings, failures.size());
    if (Py_FinalizeEx() < 0) return 1;
    return failures.empty() ? 0 : 1;
}
