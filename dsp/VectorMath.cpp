#include "dsp/VectorMath.h"

#include "dsp/SimdSupport.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace simd;

namespace
{
QUELLAR2_INLINE D4 splat (double v) noexcept
{
    return D4{v, v, v, v};
}

QUELLAR2_INLINE L4 bitsOf (const D4& v) noexcept
{
    return (L4)v;
}

QUELLAR2_INLINE D4 fromBits (const L4& v) noexcept
{
    return (D4)v;
}

QUELLAR2_INLINE D4 absolute (const D4& v) noexcept
{
    return fromBits (bitsOf (v) & 0x7fffffffffffffffLL);
}

// Round to the nearest integer (ties to even) for |v| < 2^51; `shifted` keeps v + 1.5 * 2^52, whose low
// bits are that integer.
constexpr double roundingShift = 6755399441055744.0;

QUELLAR2_INLINE D4 roundNearest (const D4& v, D4& shifted) noexcept
{
    shifted = v + roundingShift;
    return shifted - roundingShift;
}

// c[0] x^(N-1) + c[1] x^(N-2) + ... + c[N-1] by Horner's rule, highest power first.
template <size_t N> QUELLAR2_INLINE D4 polynomial (const D4& x, const double (&c)[N]) noexcept
{
    D4 p = splat (c[0]);
    for (size_t i = 1; i < N; ++i)
        p = p * x + c[i];
    return p;
}

// atan(t) for t in [0, 1]: reduced by the nearest of 0, pi/8 and pi/4 to |u| <= tan(pi/16), then the
// Taylor series to u^17 (relative error below 1e-14).
QUELLAR2_INLINE D4 atanUnit (const D4& t) noexcept
{
    const L4 high = t > 0.66817863791929891999;   // tan(3 pi / 16)
    const L4 middle = t > 0.19891236737965800691; // tan(pi / 16)
    const D4 c = high ? splat (1.0) : (middle ? splat (0.41421356237309504880) : splat (0.0));
    const D4 offset =
        high ? splat (0.78539816339744830962) : (middle ? splat (0.39269908169872415481) : splat (0.0));
    const D4 u = (t - c) / (1.0 + t * c);
    const D4 z = u * u;
    static constexpr double coefficients[] = {1.0 / 17.0, -1.0 / 15.0, 1.0 / 13.0, -1.0 / 11.0, 1.0 / 9.0,
                                              -1.0 / 7.0, 1.0 / 5.0,   -1.0 / 3.0, 1.0};
    const D4 p = polynomial (z, coefficients);
    return offset + u * p;
}

QUELLAR2_INLINE D4 atan2Of (const D4& y, const D4& x) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    const D4 ax = absolute (x), ay = absolute (y);
    const L4 swapped = ay > ax;
    const D4 larger = swapped ? ay : ax, smaller = swapped ? ax : ay;
    const D4 t = smaller / (larger == 0.0 ? splat (1.0) : larger);
    D4 r = atanUnit (t);
    r = swapped ? pi / 2 - r : r;
    r = bitsOf (x) < 0 ? pi - r : r; // also for x = -0, as atan2 does
    constexpr long long sign = (long long)0x8000000000000000ULL;
    return fromBits ((bitsOf (r) & ~sign) | (bitsOf (y) & sign));
}

// sin and cos of v for |v| < 2^20: v = k pi/2 + r with |r| <= pi/4 (pi/2 in two parts), the Taylor series
// of both to the 16th power, and the quadrant k mod 4.
QUELLAR2_INLINE void sinCosOf (const D4& v, D4& sine, D4& cosine) noexcept
{
    D4 shifted;
    const D4 k = roundNearest (v * 0.63661977236758134308, shifted);
    const D4 r = (v - k * 1.57079632673412561417e+00) - k * 6.07710050650619224932e-11;
    const D4 z = r * r;
    static constexpr double sineCoefficients[] = {
        -1.0 / 1307674368000.0, 1.0 / 6227020800.0, -1.0 / 39916800.0, 1.0 / 362880.0,
        -1.0 / 5040.0,          1.0 / 120.0,        -1.0 / 6.0};
    D4 s = polynomial (z, sineCoefficients);
    s = r + r * z * s;
    static constexpr double cosineCoefficients[] = {1.0 / 20922789888000.0,
                                                    -1.0 / 87178291200.0,
                                                    1.0 / 479001600.0,
                                                    -1.0 / 3628800.0,
                                                    1.0 / 40320.0,
                                                    -1.0 / 720.0,
                                                    1.0 / 24.0,
                                                    -0.5,
                                                    1.0};
    D4 c = polynomial (z, cosineCoefficients);
    const L4 quadrant = bitsOf (shifted) & 3;
    const L4 swap = (quadrant & 1) != 0;
    const D4 sBase = swap ? c : s, cBase = swap ? s : c;
    sine = (quadrant & 2) != 0 ? -sBase : sBase;
    cosine = ((quadrant + 1) & 2) != 0 ? -cBase : cBase;
}

// log(v) for finite v > 0 given as doubles of floats: v = 2^e m with m in [sqrt(1/2), sqrt(2)), and
// log m = 2 atanh(s), s = (m - 1) / (m + 1), |s| <= 0.172, by its series to s^19.
QUELLAR2_INLINE D4 logOf (const D4& v) noexcept
{
    const L4 bits = bitsOf (v);
    const L4 biased = (bits >> 52) & 0x7ff;
    D4 e = fromBits (biased | 0x4330000000000000LL) - (4503599627370496.0 + 1023.0);
    D4 m = fromBits ((bits & 0x000fffffffffffffLL) | 0x3ff0000000000000LL);
    const L4 high = m > 1.41421356237309504880;
    m = high ? m * 0.5 : m;
    e = high ? e + 1.0 : e;
    const D4 s = (m - 1.0) / (m + 1.0);
    const D4 z = s * s;
    static constexpr double coefficients[] = {1.0 / 19.0, 1.0 / 17.0, 1.0 / 15.0, 1.0 / 13.0, 1.0 / 11.0,
                                              1.0 / 9.0,  1.0 / 7.0,  1.0 / 5.0,  1.0 / 3.0,  1.0};
    const D4 p = polynomial (z, coefficients);
    return e * 0.69314718055994530942 + 2.0 * s * p;
}

// exp(v) for |v| <= 700: v = k ln2 + r with |r| <= ln2 / 2 (ln2 in two parts), the Taylor series of
// exp(r) to r^13, times 2^k built from its bits.
QUELLAR2_INLINE D4 expOf (const D4& value) noexcept
{
    // Arguments beyond the range (and NaN) are limited first, so that the exponent bits stay in range;
    // the callers recompute those lanes.
    D4 v = value >= -700.0 ? value : splat (-700.0);
    v = v <= 700.0 ? v : splat (700.0);
    D4 shifted;
    const D4 k = roundNearest (v * 1.44269504088896340736, shifted);
    const D4 r = (v - k * 6.93147180369123816490e-01) - k * 1.90821492927058770002e-10;
    static constexpr double coefficients[] = {1.0 / 6227020800.0,
                                              1.0 / 479001600.0,
                                              1.0 / 39916800.0,
                                              1.0 / 3628800.0,
                                              1.0 / 362880.0,
                                              1.0 / 40320.0,
                                              1.0 / 5040.0,
                                              1.0 / 720.0,
                                              1.0 / 120.0,
                                              1.0 / 24.0,
                                              1.0 / 6.0,
                                              0.5,
                                              1.0,
                                              1.0};
    const D4 p = polynomial (r, coefficients);
    const L4 integer = bitsOf (shifted) - bitsOf (splat (roundingShift));
    return p * fromBits ((integer + 1023) << 52);
}

QUELLAR2_INLINE F4 sqrt4 (const F4& v) noexcept
{
#if defined(__SSE2__)
    return (F4)_mm_sqrt_ps ((__m128)v);
#else
    return F4{std::sqrt (v[0]), std::sqrt (v[1]), std::sqrt (v[2]), std::sqrt (v[3])};
#endif
}

// Runs a four-lane kernel over whole groups of four and the C library's function over the rest.
// kernel (in, out) computes four results and returns true when some lane needs the C library (each
// such lane is then recomputed by `exact`).
template <typename Kernel, typename Exact>
QUELLAR2_INLINE void forEachFour (const float* x, float* y, int count, Kernel&& kernel,
                                  Exact&& exact) noexcept
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        float in[4], out[4];
        std::memcpy (in, x + k, sizeof in);
        if (kernel (in, out))
            for (int j = 0; j < 4; ++j)
                out[j] = exact (in[j]);
        std::memcpy (y + k, out, sizeof out);
    }
    for (; k < count; ++k)
        y[k] = exact (x[k]);
}

// True where the double of a float lies outside [lo, hi] or is not a number.
QUELLAR2_INLINE bool anyOutside (const D4& v, double lo, double hi) noexcept
{
    const L4 inside = (v >= lo) & (v <= hi);
    return !(inside[0] & inside[1] & inside[2] & inside[3]);
}
} // namespace

namespace VectorMath
{
QUELLAR2_SIMD_CLONES
void magnitudesAndPhases (const float* pairs, float* magnitudes, float* phases, int count) noexcept
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const float* p = pairs + 2 * k;
        const F4 re{p[0], p[2], p[4], p[6]};
        const F4 im{p[1], p[3], p[5], p[7]};
        const F4 magnitude = sqrt4 (im * im + re * re);
        std::memcpy (magnitudes + k, &magnitude, sizeof magnitude);
        const D4 x = __builtin_convertvector(re, D4), y = __builtin_convertvector(im, D4);
        store4f (phases + k, atan2Of (y, x));
        if (anyOutside (x, -3.0e38, 3.0e38) || anyOutside (y, -3.0e38, 3.0e38))
            for (int j = k; j < k + 4; ++j)
                phases[j] = std::atan2 (pairs[2 * j + 1], pairs[2 * j]);
    }
    for (; k < count; ++k)
    {
        const float re = pairs[2 * k], im = pairs[2 * k + 1];
        magnitudes[k] = std::sqrt (im * im + re * re);
        phases[k] = std::atan2 (im, re);
    }
}

QUELLAR2_SIMD_CLONES
void pairsFromPolar (const float* magnitudes, const float* phases, float* pairs, int count) noexcept
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const D4 phase = load4d (phases + k);
        F4 magnitude;
        std::memcpy (&magnitude, magnitudes + k, sizeof magnitude);
        D4 s, c;
        sinCosOf (phase, s, c);
        F4 re = magnitude * __builtin_convertvector(c, F4);
        F4 im = magnitude * __builtin_convertvector(s, F4);
        if (anyOutside (phase, -1.0e6, 1.0e6))
            for (int j = 0; j < 4; ++j)
            {
                re[j] = magnitude[j] * std::cos (phases[k + j]);
                im[j] = magnitude[j] * std::sin (phases[k + j]);
            }
        float* p = pairs + 2 * k;
        for (int j = 0; j < 4; ++j)
        {
            p[2 * j] = re[j];
            p[2 * j + 1] = im[j];
        }
    }
    for (; k < count; ++k)
    {
        pairs[2 * k] = magnitudes[k] * std::cos (phases[k]);
        pairs[2 * k + 1] = magnitudes[k] * std::sin (phases[k]);
    }
}

QUELLAR2_SIMD_CLONES
void logs (const float* x, float* y, int count) noexcept
{
    forEachFour (
        x, y, count,
        [] (const float* in, float* out)
        {
            const D4 v = load4d (in);
            store4f (out, logOf (v));
            return anyOutside (v, 1.0e-300, 3.5e38); // zero, negative, infinite or NaN
        },
        [] (float v) { return std::log (v); });
}

QUELLAR2_SIMD_CLONES
void exps (const float* x, float* y, int count) noexcept
{
    forEachFour (
        x, y, count,
        [] (const float* in, float* out)
        {
            const D4 v = load4d (in);
            store4f (out, expOf (v));
            return anyOutside (v, -200.0, 200.0);
        },
        [] (float v) { return std::exp (v); });
}

QUELLAR2_SIMD_CLONES
void powers (const float* x, float exponent, float* y, int count) noexcept
{
    const double e = (double)exponent;
    const bool usable = std::isfinite (exponent);
    forEachFour (
        x, y, count,
        [e, usable] (const float* in, float* out)
        {
            const D4 v = load4d (in);
            const D4 power = e * logOf (v);
            store4f (out, expOf (power));
            return !usable || anyOutside (v, 1.0e-300, 3.5e38) || anyOutside (power, -700.0, 700.0);
        },
        [exponent] (float v) { return std::pow (v, exponent); });
}

QUELLAR2_SIMD_CLONES
void multiply (const float* a, const float* b, float* y, int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        store8 (y + k, load8 (a + k) * load8 (b + k));
    for (; k < count; ++k)
        y[k] = a[k] * b[k];
}

QUELLAR2_SIMD_CLONES
void overlapAdd (const float* frame, const float* window, float divisor, float* accumulator,
                 int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
        store8 (accumulator + k, load8 (frame + k) * load8 (window + k) / divisor + load8 (accumulator + k));
    for (; k < count; ++k)
        accumulator[k] = frame[k] * window[k] / divisor + accumulator[k];
}
} // namespace VectorMath
