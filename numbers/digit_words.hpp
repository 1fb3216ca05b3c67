// The digits of a text held in a 64-bit word, one a byte, the first byte lowest (little-endian
// loads): their tests, their value and taking a byte out.  The common forms' readers and the
// vector reader share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "grammar.hpp"

namespace quenfold::numbers {

namespace common_detail {

// The value of eight digits' values, one a byte, the first byte the most significant: pairs,
// then fours, then the eight, each step one multiplication of all lanes at once.
inline uint64_t digit_lanes_value(uint64_t v) {
    v = (v * 10 + (v >> 8)) & 0x00ff00ff00ff00ff;
    v = (v * 100 + (v >> 16)) & 0x0000ffff0000ffff;
    return (v * 10000 + (v >> 32)) & 0xffffffff;
}

// The value of eight ASCII digits loaded little-endian.
inline uint64_t eight_digits_value(uint64_t v) {
    return digit_lanes_value(v - decimal_detail::kOnes * '0');
}

// The bytes [p, q), 1 to 8 of them, as one word, the first byte lowest; the bytes past them
// are zero (no digit).  Loads only within [p, q).
inline uint64_t load_upto8(const char* p, size_t n) {
    using namespace decimal_detail;
    if (n >= 4) return load4(p) | (uint64_t{load4(p + n - 4)} >> (8 * (8 - n)) << 32);
    const auto byte = [p](size_t i) { return uint64_t{static_cast<unsigned char>(p[i])}; };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

// 10**k for the digits of a part of a word, k < 9.
inline constexpr uint64_t kDigitScales[9] = {1,       10,        100,        1'000,      10'000,
                                             100'000, 1'000'000, 10'000'000, 100'000'000};

// The digits' values of the first k bytes (1 to 8) of a word, as one number.
inline uint64_t first_digits_value(uint64_t word, unsigned k) {
    return digit_lanes_value((word & (decimal_detail::kOnes * 0x0f)) << (64 - 8 * k));
}

// The high bit set in the first byte of a word that is no digit, and maybe in bytes after it
// (a borrow or a carry from that byte reaches them), none below it: the bytes before it are
// digits, which neither borrow nor carry.  For any bytes (a UTF-8 run's too): a byte beyond
// ASCII sets its high bit in one of the two sums.
inline uint64_t first_not_digit(uint64_t v) {
    using namespace decimal_detail;
    return ((v + kOnes * 0x46) | (v - kOnes * '0')) & kHigh;
}

}  // namespace common_detail

namespace common_detail {

// The bytes of a word below byte k.
inline constexpr uint64_t kBytesBelow[8] = {
    0, 0xff, 0xffff, 0xffffff, 0xffffffff, 0xffffffffff, 0xffffffffffff, 0xffffffffffffff};

// '0's in the top k bytes of a word: what a load of the last 8 - k bytes of a text lacks.
inline constexpr uint64_t kZerosAbove[8] = {0,
                                            0x3000000000000000,
                                            0x3030000000000000,
                                            0x3030300000000000,
                                            0x3030303000000000,
                                            0x3030303030000000,
                                            0x3030303030300000,
                                            0x3030303030303000};

// The word with byte k taken out: the bytes above it move down by one, and `top` becomes the
// top byte.
inline uint64_t without_byte(uint64_t word, unsigned k, uint64_t top) {
    const uint64_t below = kBytesBelow[k];
    return (word & below) | ((word >> 8) & ~below) | (top << 56);
}

}  // namespace common_detail

}  // namespace quenfold::numbers
