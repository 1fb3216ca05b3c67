// Reads texts from standard input, one a line as hex, and prints for each the readings of
// numbers/read.hpp on a buffer of exactly its bytes, so that a read past the run's end is a
// heap overflow (the test builds this with AddressSanitizer where it can):
//   <double reading> <double bits in hex> <test reading> <int32 reading> <int32>
#include <Python.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "read.hpp"

namespace {

using quenfold::numbers::Reading;

const char* name(Reading reading) {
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

std::string from_hex(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

int main() {
    // The interpreter's reader of long decimals needs an initialised interpreter.
    Py_Initialize();
    std::string line;
    while (std::getline(std::cin, line)) {
        const std::string text = from_hex(line);
        char* run = static_cast<char*>(std::malloc(text.empty() ? 1 : text.size()));
        std::memcpy(run, text.data(), text.size());
        double value = 0;
        int32_t integer = 0;
        const Reading as_double = quenfold::numbers::read_double(run, text.size(), &value);
        const Reading tested = quenfold::numbers::test_double(run, text.size());
        const Reading as_int = quenfold::numbers::read_int32(run, text.size(), &integer);
        uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        std::printf("%s %016" PRIx64 " %s %s %" PRId32 "\n", name(as_double),
                    as_double == Reading::number ? bits : 0, name(tested), name(as_int),
                    as_int == Reading::number ? integer : 0);
        std::free(run);
    }
    return Py_FinalizeEx() < 0 ? 1 : 0;
}
