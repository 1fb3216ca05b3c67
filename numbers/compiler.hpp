// The one place for spellings that are a compiler's own rather than standard C++: every other
// file writes these names, so a compiler that spells them differently is taught here alone.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// Rarely taken: kept out of the hot path's code and its instruction cache.
#define QUENFOLD_COLD [[gnu::cold]]
// Kept out of line, so that callers stay small.
#define QUENFOLD_NOINLINE [[gnu::noinline]]
// Inlined even where the optimiser would not, for a hot path that must stay straight.
#define QUENFOLD_ALWAYS_INLINE [[gnu::always_inline]]
#define QUENFOLD_FLATTEN [[gnu::flatten]]
#elif defined(_MSC_VER)
#define QUENFOLD_COLD
#define QUENFOLD_NOINLINE __declspec(noinline)
#define QUENFOLD_ALWAYS_INLINE __forceinline
#define QUENFOLD_FLATTEN
#else
#define QUENFOLD_COLD
#define QUENFOLD_NOINLINE
#define QUENFOLD_ALWAYS_INLINE
#define QUENFOLD_FLATTEN
#endif
