// A mantissa of 17 to 24 bytes (digits and at most one point: a double's repr without exponent,
// long integers) read with SSE2, which every x86-64 has: its last sixteen bytes are one vector
// register, tested and valued in a handful of instructions, and only the one to eight bytes in
// front of them are read as a word.  The point, wherever it is, costs one blend, not a move of
// every byte after it.  Built without SSE2 (or with QUENFOLD_SCALAR_WORDS, so that a build tests
// the other path), kHasVectorWords is false and the three-word reader of common_forms.hpp reads
// these texts instead.
#pragma once

#if defined(__SSE2__) && !defined(QUENFOLD_SCALAR_WORDS)
#include <emmintrin.h>
#define QUENFOLD_VECTOR_WORDS 1
#endif

#include <bit>
#include <cstddef>
#include <cstdint>

#include "compiler.hpp"
#include "digit_words.hpp"
#include "grammar.hpp"

namespace quenfold::numbers {

#if defined(QUENFOLD_VECTOR_WORDS)

inline constexpr bool kHasVectorWords = true;

namespace vector_detail {

// Bytes 0 to k set, for k < 16: the lanes that take the byte before them, where a point is at k.
struct ThroughMasks {
    alignas(16) unsigned char lanes[16][16];
};
inline constexpr ThroughMasks kThrough = [] {
    ThroughMasks masks{};
    for (int k = 0; k < 16; ++k) {
        for (int i = 0; i <= k; ++i) masks.lanes[k][i] = 0xff;
    }
    return masks;
}();

inline constexpr uint64_t kTen15 = 1'000'000'000'000'000;
inline constexpr uint64_t kTen16 = 10'000'000'000'000'000;

// The value of sixteen digits' values, one a byte, the first byte the most significant: pairs,
// fours and eights, each step one multiplication of all lanes at once.
inline uint64_t sixteen_digits_value(__m128i d) {
    // A 16-bit lane holds two digits, the first in its low byte: ten times it plus the second.
    const __m128i pairs =
        _mm_and_si128(_mm_add_epi16(_mm_mullo_epi16(d, _mm_set1_epi16(10)), _mm_srli_epi16(d, 8)),
                      _mm_set1_epi16(0x00ff));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32((1 << 16) | 100));
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32((1 << 16) | 10000));
    const auto both = static_cast<uint64_t>(_mm_cvtsi128_si64(eights));
    return (both & 0xffffffff) * 100'000'000 + (both >> 32);
}

// The bytes of the 16 at p that are digits, one bit a byte, and the 16 bytes less '0' in
// *values.  A byte is a digit exactly when its value less '0' is at most 9, as an unsigned byte.
inline unsigned vector_digits(const char* p, __m128i* values) {
    const __m128i d =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
    *values = d;
    const __m128i nine = _mm_set1_epi8(9);
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(d, nine), nine)));
}

}  // namespace vector_detail

// Whether [p, p + n), 17 to 24 bytes, is digits with at most one point and at most 19
// significant digits (leading zeros aside): then its value is *mantissa / 10***fraction.  The
// same answers as the three-word reader of common_forms.hpp.
QUENFOLD_ALWAYS_INLINE inline bool read_vector_words(const char* p, size_t n, uint64_t* mantissa,
                                                     unsigned* fraction) {
    using namespace decimal_detail;
    using namespace vector_detail;
    const size_t h = n - 16;  // the head: the bytes in front of the last sixteen, 1 to 8
    __m128i low;
    __m128i ignored;
    // The non-digits of all n bytes, bit i for byte i, from the first sixteen and the last
    // sixteen: the bytes both hold have the same answer in both.
    const uint32_t others =
        (vector_digits(p, &ignored) ^ 0xffff) | ((vector_digits(p + h, &low) ^ 0xffff) << h);
    uint64_t head = load8(p);  // within the text: n > 8
    size_t head_digits = h;
    bool sixteen = true;  // the last sixteen bytes' digits: sixteen, or fifteen and the point
    *fraction = 0;
    if (others != 0) {
        if ((others & (others - 1)) != 0) return false;
        const auto at = static_cast<unsigned>(std::countr_zero(others));
        if (p[at] != '.') return false;
        *fraction = static_cast<unsigned>(n - 1 - at);
        if (at >= h) {
            // The lanes up to the point take the byte before them: the fifteen digits are the
            // last lanes and a zero is the first.
            const __m128i through =
                _mm_load_si128(reinterpret_cast<const __m128i*>(kThrough.lanes[at - h]));
            low = _mm_or_si128(_mm_and_si128(_mm_slli_si128(low, 1), through),
                               _mm_andnot_si128(through, low));
            sixteen = false;
        } else {
            head = common_detail::without_byte(head, at, 0);
            head_digits = h - 1;
        }
    }
    // At most 19 digits of value: the head's value below 10**3 (10**4 beside fifteen digits).
    // Its digits' values at the top of a word, so that all but its last four must be zeros
    // and those four are the word's top half.
    const uint64_t top = head_digits == 0 ? 0 : (head & (kOnes * 0x0f)) << (8 * (8 - head_digits));
    uint64_t front;
    if (top << 16 == 0) [[likely]] {
        front = (top >> 48 & 0xff) * 10 + (top >> 56);  // at most two digits, a repr's
    } else {
        if (static_cast<uint32_t>(top) != 0) return false;
        front = top >> 32;
        front = (front * 10 + (front >> 8)) & 0x00ff00ff;
        front = (front * 100 + (front >> 16)) & 0xffff;
        if (sixteen && front >= 1'000) return false;
    }
    *mantissa = front * (sixteen ? kTen16 : kTen15) + sixteen_digits_value(low);
    return true;
}

#else

inline constexpr bool kHasVectorWords = false;

inline bool read_vector_words(const char*, size_t, uint64_t*, unsigned*) {
    return false;
}

#endif

}  // namespace quenfold::numbers
