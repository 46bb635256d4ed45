#include "network/RowProduct.h"

// The clones' resolver runs while the program is being loaded; under ThreadSanitizer that is before its
// runtime is ready (the program dies at once), so a ThreadSanitizer build takes the default code only.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) &&                 \
    !defined(__SANITIZE_THREAD__) && !defined(QUELLAR2_NO_TARGET_CLONES)
#define QUELLAR2_ROW_PRODUCT_CLONES __attribute__ ((target_clones ("arch=x86-64-v3", "default")))
#else
#define QUELLAR2_ROW_PRODUCT_CLONES
#endif

#if defined(__GNUC__) && !defined(__clang__)
// The helpers below are internal and always inlined: the note about the ABI of 32-byte vector values
// between separately compiled functions does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace
{
// Eight floats as one value; the compiler maps it to one AVX register or two SSE registers.
typedef float Lanes __attribute__ ((vector_size (32), aligned (4)));

// Vector values are only passed by reference, so no function signature depends on the vector ABI.
__attribute__ ((always_inline)) inline void fma8 (Lanes& acc, const float* w, const Lanes& x) noexcept
{
    Lanes v;
    __builtin_memcpy (&v, w, sizeof v);
    acc += v * x;
}

__attribute__ ((always_inline)) inline void load8 (Lanes& v, const float* p) noexcept
{
    __builtin_memcpy (&v, p, sizeof v);
}

__attribute__ ((always_inline)) inline float sum (const Lanes& v) noexcept
{
    return ((v[0] + v[4]) + (v[1] + v[5])) + ((v[2] + v[6]) + (v[3] + v[7]));
}
} // namespace

QUELLAR2_ROW_PRODUCT_CLONES
void rowTimesMatrix (const float* x, const float* w, std::size_t rows, std::size_t cols, float* y) noexcept
{
    std::size_t o = 0;
    // Four columns at a time: each chunk of x is loaded once for four dot products, and two chunks per
    // step keep eight independent sums in flight.
    for (; o + 4 <= cols; o += 4)
    {
        const float* c0 = w + rows * o;
        const float* c1 = c0 + rows;
        const float* c2 = c1 + rows;
        const float* c3 = c2 + rows;
        Lanes a0{}, a1{}, a2{}, a3{}, b0{}, b1{}, b2{}, b3{};
        for (std::size_t i = 0; i < rows; i += 16)
        {
            // The next four columns, one cache line each per step: the weights come from memory when
            // the caches hold other instances' (a prefetch beyond the matrix's end does not fault).
            __builtin_prefetch (c0 + 4 * rows + i);
            __builtin_prefetch (c1 + 4 * rows + i);
            __builtin_prefetch (c2 + 4 * rows + i);
            __builtin_prefetch (c3 + 4 * rows + i);
            Lanes xa, xb;
            load8 (xa, x + i);
            load8 (xb, x + i + 8);
            fma8 (a0, c0 + i, xa);
            fma8 (a1, c1 + i, xa);
            fma8 (a2, c2 + i, xa);
            fma8 (a3, c3 + i, xa);
            fma8 (b0, c0 + i + 8, xb);
            fma8 (b1, c1 + i + 8, xb);
            fma8 (b2, c2 + i + 8, xb);
            fma8 (b3, c3 + i + 8, xb);
        }
        a0 += b0;
        a1 += b1;
        a2 += b2;
        a3 += b3;
        y[o] = sum (a0);
        y[o + 1] = sum (a1);
        y[o + 2] = sum (a2);
        y[o + 3] = sum (a3);
    }
    for (; o < cols; ++o)
    {
        const float* c = w + rows * o;
        Lanes a{}, b{};
        for (std::size_t i = 0; i < rows; i += 16)
        {
            Lanes xa, xb;
            load8 (xa, x + i);
            load8 (xb, x + i + 8);
            fma8 (a, c + i, xa);
            fma8 (b, c + i + 8, xb);
        }
        a += b;
        y[o] = sum (a);
    }
}
