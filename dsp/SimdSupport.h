#pragma once
// Shared pieces of the vectorised kernels (the real FFT and the batched transcendental functions):
// eight-float and four-double values as the compiler's vector extension, loads and stores that need no
// alignment, and the attribute that builds a kernel twice (AVX2/FMA and baseline) and picks one at load
// time. Included only by the kernels' own .cpp files.

#include <cstring>

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) &&                 \
    !defined(__SANITIZE_THREAD__)
// The load-time selection runs before ThreadSanitizer is set up, so a TSan build takes the baseline.
#define QUELLAR2_SIMD_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define QUELLAR2_SIMD_CLONES
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The vector values below never cross a function boundary that is compiled separately.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace simd
{
typedef float F8 __attribute__ ((vector_size (32)));
typedef int I8 __attribute__ ((vector_size (32)));
typedef float F4 __attribute__ ((vector_size (16)));
typedef double D4 __attribute__ ((vector_size (32)));
typedef long long L4 __attribute__ ((vector_size (32)));

#define QUELLAR2_INLINE __attribute__ ((always_inline)) inline

QUELLAR2_INLINE F8 load8 (const float* p) noexcept
{
    F8 v;
    std::memcpy (&v, p, sizeof v);
    return v;
}

QUELLAR2_INLINE void store8 (float* p, const F8& v) noexcept
{
    std::memcpy (p, &v, sizeof v);
}

// Four floats widened to doubles, and back with single rounding.
QUELLAR2_INLINE D4 load4d (const float* p) noexcept
{
    F4 v;
    std::memcpy (&v, p, sizeof v);
    return __builtin_convertvector(v, D4);
}

QUELLAR2_INLINE void store4f (float* p, const D4& v) noexcept
{
    const F4 f = __builtin_convertvector(v, F4);
    std::memcpy (p, &f, sizeof f);
}

QUELLAR2_INLINE D4 select (const L4& mask, const D4& a, const D4& b) noexcept
{
    return mask ? a : b;
}

#if defined(__clang__)
#define QUELLAR2_SHUFFLE8(a, b, i0, i1, i2, i3, i4, i5, i6, i7)                                              \
    __builtin_shufflevector (a, b, i0, i1, i2, i3, i4, i5, i6, i7)
#else
#define QUELLAR2_SHUFFLE8(a, b, i0, i1, i2, i3, i4, i5, i6, i7)                                              \
    __builtin_shuffle (a, b, simd::I8{i0, i1, i2, i3, i4, i5, i6, i7})
#endif
} // namespace simd
