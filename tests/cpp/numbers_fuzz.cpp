// A libFuzzer target: every entry of numbers/ on the bytes that the fuzzer makes, compared with
// the embedded interpreter's float() and int() of the same bytes (compare_readings.hpp).  A
// disagreement prints the bytes and what each side said, and aborts, so that libFuzzer keeps
// the input (crash-<hash>, which `numbers_fuzz crash-<hash>` reads again).
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "compare_readings.hpp"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    quenfold::numbers_test::start_interpreter();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> failures;
    quenfold::numbers_test::compare_readings(
        std::string_view(reinterpret_cast<const char*>(data), size), failures);
    if (failures.empty()) return 0;
    for (const std::string& failure : failures) std::fprintf(stderr, "FAIL %s\n", failure.c_str());
    std::abort();
}
