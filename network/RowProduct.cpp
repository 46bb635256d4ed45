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

typedef int LaneIndex __attribute__ ((vector_size (32)));

#if defined(__clang__)
#define QUELLAR2_LANE_SHUFFLE(a, b, ...) __builtin_shufflevector (a, b, __VA_ARGS__)
#else
#define QUELLAR2_LANE_SHUFFLE(a, b, ...) __builtin_shuffle (a, b, LaneIndex{__VA_ARGS__})
#endif

// Sums of neighbouring lanes of a and b, per half: (a0+a1, a2+a3, b0+b1, b2+b3 | a4+a5, ...).
__attribute__ ((always_inline)) inline Lanes pairSums (const Lanes& a, const Lanes& b) noexcept
{
    return QUELLAR2_LANE_SHUFFLE (a, b, 0, 2, 8, 10, 4, 6, 12, 14) +
           QUELLAR2_LANE_SHUFFLE (a, b, 1, 3, 9, 11, 5, 7, 13, 15);
}

// The eight lane sums of eight accumulators as one value, in their order.
__attribute__ ((always_inline)) inline Lanes laneSums (const Lanes (&a)[8]) noexcept
{
    const Lanes u0 = pairSums (pairSums (a[0], a[1]), pairSums (a[2], a[3]));
    const Lanes u1 = pairSums (pairSums (a[4], a[5]), pairSums (a[6], a[7]));
    return QUELLAR2_LANE_SHUFFLE (u0, u1, 0, 1, 2, 3, 8, 9, 10, 11) +
           QUELLAR2_LANE_SHUFFLE (u0, u1, 4, 5, 6, 7, 12, 13, 14, 15);
}
} // namespace

QUELLAR2_ROW_PRODUCT_CLONES
void rowsTimesMatrices (const float* const* xs, const float* const* ws, int count, std::size_t rows,
                        std::size_t cols, const float* bias, float* y) noexcept
{
    std::size_t o = 0;
    // Eight columns at a time, each with one accumulator over all rows of all products: the eight
    // independent sums keep the multiply-add units busy, and one transposing reduction per eight columns
    // replaces a horizontal sum per column (which dominated for the small layers).
    for (; o + 8 <= cols; o += 8)
    {
        Lanes a[8] = {};
        for (int t = 0; t < count; ++t)
        {
            const float* x = xs[t];
            const float* c = ws[t] + rows * o;
            // The next eight columns, one cache line each per step: the weights come from memory when
            // the caches hold other instances' (a prefetch beyond the matrix's end does not fault).
            const float* next = c + 8 * rows;
            for (std::size_t i = 0; i < rows; i += 16)
            {
                for (std::size_t j = 0; j < 8; ++j)
                    __builtin_prefetch (next + j * rows + i);
                Lanes xa, xb;
                load8 (xa, x + i);
                load8 (xb, x + i + 8);
                for (std::size_t j = 0; j < 8; ++j)
                    fma8 (a[j], c + j * rows + i, xa);
                for (std::size_t j = 0; j < 8; ++j)
                    fma8 (a[j], c + j * rows + i + 8, xb);
            }
        }
        Lanes result = laneSums (a);
        if (bias != nullptr)
        {
            Lanes b;
            load8 (b, bias + o);
            result = b + result;
        }
        __builtin_memcpy (y + o, &result, sizeof result);
    }
    for (; o < cols; ++o)
    {
        Lanes a{}, b{};
        for (int t = 0; t < count; ++t)
        {
            const float* x = xs[t];
            const float* c = ws[t] + rows * o;
            for (std::size_t i = 0; i < rows; i += 16)
            {
                Lanes xa, xb;
                load8 (xa, x + i);
                load8 (xb, x + i + 8);
                fma8 (a, c + i, xa);
                fma8 (b, c + i + 8, xb);
            }
        }
        a += b;
        y[o] = bias != nullptr ? bias[o] + sum (a) : sum (a);
    }
}

void rowTimesMatrix (const float* x, const float* w, std::size_t rows, std::size_t cols, float* y) noexcept
{
    rowsTimesMatrices (&x, &w, 1, rows, cols, nullptr, y);
}
