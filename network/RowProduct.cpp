#include "network/RowProduct.h"

#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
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

__attribute__ ((always_inline)) inline Lanes load (const float* p) noexcept
{
    Lanes v;
    __builtin_memcpy (&v, p, sizeof v);
    return v;
}

__attribute__ ((always_inline)) inline float sum (Lanes v) noexcept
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
            const Lanes xa = load (x + i), xb = load (x + i + 8);
            a0 += load (c0 + i) * xa;
            a1 += load (c1 + i) * xa;
            a2 += load (c2 + i) * xa;
            a3 += load (c3 + i) * xa;
            b0 += load (c0 + i + 8) * xb;
            b1 += load (c1 + i + 8) * xb;
            b2 += load (c2 + i + 8) * xb;
            b3 += load (c3 + i + 8) * xb;
        }
        y[o] = sum (a0 + b0);
        y[o + 1] = sum (a1 + b1);
        y[o + 2] = sum (a2 + b2);
        y[o + 3] = sum (a3 + b3);
    }
    for (; o < cols; ++o)
    {
        const float* c = w + rows * o;
        Lanes a{}, b{};
        for (std::size_t i = 0; i < rows; i += 16)
        {
            a += load (c + i) * load (x + i);
            b += load (c + i + 8) * load (x + i + 8);
        }
        y[o] = sum (a + b);
    }
}
