#include "dsp/RealFFT.h"

#include "dsp/SimdSupport.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

using namespace simd;

namespace
{
constexpr double twoPi = 6.283185307179586476925286766559;

// One radix-2 Stockham stage of a complex transform of size `count` on split arrays, from (xr, xi) into
// (yr, yi): with m = count / (2 s) and i = q + s p (q < s, p < m), a = x[i], b = x[i + count / 2];
// y[q + 2 s p] = a + b and y[q + 2 s p + s] = (a - b) w_p, w_p = exp(-2 pi i p s / count). The output is
// in natural order after the last stage. Vectorised over i: where s is at least eight a vector shares
// one twiddle, below that the twiddle table repeated s times supplies eight and the two results are
// interleaved in runs of s.
QUELLAR2_SIMD_CLONES
void stockhamStage (const float* xr, const float* xi, float* yr, float* yi, int count, int s, const float* wr,
                    const float* wi, const float* const* repeatedRe, const float* const* repeatedIm) noexcept
{
    const int halfCount = count / 2;
    if (count < 16)
    {
        for (int i = 0; i < halfCount; ++i)
        {
            const int q = i % s, p = i / s;
            const float ar = xr[i], ai = xi[i], br = xr[i + halfCount], bi = xi[i + halfCount];
            const float cr = wr[p * s], ci = wi[p * s];
            const float dr = ar - br, di = ai - bi;
            yr[q + 2 * s * p] = ar + br;
            yi[q + 2 * s * p] = ai + bi;
            yr[q + 2 * s * p + s] = dr * cr - di * ci;
            yi[q + 2 * s * p + s] = dr * ci + di * cr;
        }
        return;
    }

    if (s >= 8)
    {
        const int m = halfCount / s;
        for (int p = 0; p < m; ++p)
        {
            const float cr = wr[p * s], ci = wi[p * s];
            const int in = s * p, out = 2 * s * p;
            for (int q = 0; q < s; q += 8)
            {
                const F8 ar = load8 (xr + in + q), ai = load8 (xi + in + q);
                const F8 br = load8 (xr + in + q + halfCount), bi = load8 (xi + in + q + halfCount);
                const F8 dr = ar - br, di = ai - bi;
                store8 (yr + out + q, ar + br);
                store8 (yi + out + q, ai + bi);
                store8 (yr + out + s + q, dr * cr - di * ci);
                store8 (yi + out + s + q, dr * ci + di * cr);
            }
        }
        return;
    }

    const int table = s == 1 ? 0 : (s == 2 ? 1 : 2);
    const float* tr = repeatedRe[table];
    const float* ti = repeatedIm[table];
    for (int i = 0; i < halfCount; i += 8)
    {
        const F8 ar = load8 (xr + i), ai = load8 (xi + i);
        const F8 br = load8 (xr + i + halfCount), bi = load8 (xi + i + halfCount);
        const F8 cr = load8 (tr + i), ci = load8 (ti + i);
        const F8 sr = ar + br, si = ai + bi;
        const F8 dr = ar - br, di = ai - bi;
        const F8 er = dr * cr - di * ci, ei = dr * ci + di * cr;
        // Eight inputs starting at i fill the sixteen outputs starting at 2 i: runs of s sums and s
        // differences in turn.
        F8 lr, hr, li, hi;
        if (s == 1)
        {
            lr = QUELLAR2_SHUFFLE8 (sr, er, 0, 8, 1, 9, 2, 10, 3, 11);
            hr = QUELLAR2_SHUFFLE8 (sr, er, 4, 12, 5, 13, 6, 14, 7, 15);
            li = QUELLAR2_SHUFFLE8 (si, ei, 0, 8, 1, 9, 2, 10, 3, 11);
            hi = QUELLAR2_SHUFFLE8 (si, ei, 4, 12, 5, 13, 6, 14, 7, 15);
        }
        else if (s == 2)
        {
            lr = QUELLAR2_SHUFFLE8 (sr, er, 0, 1, 8, 9, 2, 3, 10, 11);
            hr = QUELLAR2_SHUFFLE8 (sr, er, 4, 5, 12, 13, 6, 7, 14, 15);
            li = QUELLAR2_SHUFFLE8 (si, ei, 0, 1, 8, 9, 2, 3, 10, 11);
            hi = QUELLAR2_SHUFFLE8 (si, ei, 4, 5, 12, 13, 6, 7, 14, 15);
        }
        else
        {
            lr = QUELLAR2_SHUFFLE8 (sr, er, 0, 1, 2, 3, 8, 9, 10, 11);
            hr = QUELLAR2_SHUFFLE8 (sr, er, 4, 5, 6, 7, 12, 13, 14, 15);
            li = QUELLAR2_SHUFFLE8 (si, ei, 0, 1, 2, 3, 8, 9, 10, 11);
            hi = QUELLAR2_SHUFFLE8 (si, ei, 4, 5, 6, 7, 12, 13, 14, 15);
        }
        store8 (yr + 2 * i, lr);
        store8 (yr + 2 * i + 8, hr);
        store8 (yi + 2 * i, li);
        store8 (yi + 2 * i + 8, hi);
    }
}

// Even samples into re, odd ones into im: the real signal read as a half-size complex one.
QUELLAR2_SIMD_CLONES
void deinterleave (const float* data, float* re, float* im, int count) noexcept
{
    int k = 0;
    for (; k + 8 <= count; k += 8)
    {
        const F8 a = load8 (data + 2 * k), b = load8 (data + 2 * k + 8);
        store8 (re + k, QUELLAR2_SHUFFLE8 (a, b, 0, 2, 4, 6, 8, 10, 12, 14));
        store8 (im + k, QUELLAR2_SHUFFLE8 (a, b, 1, 3, 5, 7, 9, 11, 13, 15));
    }
    for (; k < count; ++k)
    {
        re[k] = data[2 * k];
        im[k] = data[2 * k + 1];
    }
}
// The recombination of the half-size transform's result z into the bins of the real signal, and its
// inverse; both pair bin k with bin half - k, so the vector loops read the mirrored run reversed.
QUELLAR2_SIMD_CLONES
void recombine (const float* zr, const float* zi, const float* wr, const float* wi, float* data,
                int half) noexcept
{
    // X[k] = (Z[k] + conj Z[half - k]) / 2 - i/2 W^k (Z[k] - conj Z[half - k]), W = exp(-2 pi i / size).
    auto bin = [&] (int k)
    {
        const int a = k == half ? 0 : k;
        const int b = k == 0 ? 0 : half - k;
        const float pr = zr[a], pi = zi[a];
        const float qr = zr[b], qi = -zi[b];
        const float er = 0.5f * (pr + qr), ei = 0.5f * (pi + qi);
        const float fr = pr - qr, fi = pi - qi;
        const float c = wr[k], s = wi[k];
        data[2 * k] = er + 0.5f * (c * fi + s * fr);
        data[2 * k + 1] = ei - 0.5f * (c * fr - s * fi);
    };
    const int scalarEnd = half < 16 ? half + 1 : 8;
    for (int k = 0; k < scalarEnd; ++k)
        bin (k);
    if (half < 16)
        return;
    for (int k = 8; k <= half - 8; k += 8)
    {
        const F8 pr = load8 (zr + k), pi = load8 (zi + k);
        const F8 mr = load8 (zr + half - k - 7), mi = load8 (zi + half - k - 7);
        const F8 qr = QUELLAR2_SHUFFLE8 (mr, mr, 7, 6, 5, 4, 3, 2, 1, 0);
        const F8 qi = -QUELLAR2_SHUFFLE8 (mi, mi, 7, 6, 5, 4, 3, 2, 1, 0);
        const F8 er = 0.5f * (pr + qr), ei = 0.5f * (pi + qi);
        const F8 fr = pr - qr, fi = pi - qi;
        const F8 c = load8 (wr + k), s = load8 (wi + k);
        const F8 xr = er + 0.5f * (c * fi + s * fr);
        const F8 xi = ei - 0.5f * (c * fr - s * fi);
        store8 (data + 2 * k, QUELLAR2_SHUFFLE8 (xr, xi, 0, 8, 1, 9, 2, 10, 3, 11));
        store8 (data + 2 * k + 8, QUELLAR2_SHUFFLE8 (xr, xi, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    bin (half);
}

QUELLAR2_SIMD_CLONES
void separate (const float* data, const float* wr, const float* wi, float* zr, float* zi, int half) noexcept
{
    // Z[k] = E + i O with E = X[k] + conj X[half - k], O = (X[k] - conj X[half - k]) conj(W^k); stored
    // conjugated, since the inverse runs as the forward transform of conj Z. The imaginary parts of
    // bins 0 and half play no part, as in a real signal's spectrum.
    auto bin = [&] (int k)
    {
        const float pr = data[2 * k], pi = k == 0 ? 0.0f : data[2 * k + 1];
        const int m = half - k;
        const float qr = data[2 * m], qi = m == half ? 0.0f : -data[2 * m + 1];
        const float er = pr + qr, ei = pi + qi;
        const float fr = pr - qr, fi = pi - qi;
        const float c = wr[k], s = wi[k];
        const float orr = fr * c + fi * s, oi = fi * c - fr * s;
        zr[k] = er - oi;
        zi[k] = -(ei + orr);
    };
    const int scalarEnd = half < 16 ? half : 8;
    for (int k = 0; k < scalarEnd; ++k)
        bin (k);
    if (half < 16)
        return;
    for (int k = 8; k <= half - 8; k += 8)
    {
        const F8 a = load8 (data + 2 * k), b = load8 (data + 2 * k + 8);
        const F8 pr = QUELLAR2_SHUFFLE8 (a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        const F8 pi = QUELLAR2_SHUFFLE8 (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
        const int m = half - k - 7;
        const F8 c0 = load8 (data + 2 * m), c1 = load8 (data + 2 * m + 8);
        // Bins m + 7 down to m: the odd-then-even reversal of the sixteen values.
        const F8 qr = QUELLAR2_SHUFFLE8 (c0, c1, 14, 12, 10, 8, 6, 4, 2, 0);
        const F8 qi = -QUELLAR2_SHUFFLE8 (c0, c1, 15, 13, 11, 9, 7, 5, 3, 1);
        const F8 er = pr + qr, ei = pi + qi;
        const F8 fr = pr - qr, fi = pi - qi;
        const F8 c = load8 (wr + k), s = load8 (wi + k);
        const F8 orr = fr * c + fi * s, oi = fi * c - fr * s;
        store8 (zr + k, er - oi);
        store8 (zi + k, -(ei + orr));
    }
}

// data[2n] = zr[n] * scale, data[2n + 1] = -zi[n] * scale.
QUELLAR2_SIMD_CLONES
void interleaveConjugate (const float* zr, const float* zi, float scale, float* data, int half) noexcept
{
    int n = 0;
    for (; n + 8 <= half; n += 8)
    {
        const F8 r = load8 (zr + n) * scale, i = -load8 (zi + n) * scale;
        store8 (data + 2 * n, QUELLAR2_SHUFFLE8 (r, i, 0, 8, 1, 9, 2, 10, 3, 11));
        store8 (data + 2 * n + 8, QUELLAR2_SHUFFLE8 (r, i, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (; n < half; ++n)
    {
        data[2 * n] = zr[n] * scale;
        data[2 * n + 1] = -zi[n] * scale;
    }
}
} // namespace

RealFFT::RealFFT (int order)
{
    if (order < 1 || order > 20)
        throw std::invalid_argument ("RealFFT: order out of range");
    size = 1 << order;
    half = size / 2;

    const int quarter = std::max (half / 2, 1);
    for (int t = 0; t < 3; ++t)
    {
        const int repeat = 1 << t;
        twiddleRe[t].resize ((size_t)quarter);
        twiddleIm[t].resize ((size_t)quarter);
        for (int i = 0; i < quarter; ++i)
        {
            const int j = (i / repeat) * repeat;
            const double angle = -twoPi * (double)j / (double)half;
            twiddleRe[t][(size_t)i] = (float)std::cos (angle);
            twiddleIm[t][(size_t)i] = (float)std::sin (angle);
        }
    }

    recombineRe.resize ((size_t)half + 1);
    recombineIm.resize ((size_t)half + 1);
    for (int k = 0; k <= half; ++k)
    {
        const double angle = -twoPi * (double)k / (double)size;
        recombineRe[(size_t)k] = (float)std::cos (angle);
        recombineIm[(size_t)k] = (float)std::sin (angle);
    }

    for (int b = 0; b < 2; ++b)
    {
        re[b].assign ((size_t)half, 0.0f);
        im[b].assign ((size_t)half, 0.0f);
    }
}

void RealFFT::complexForward() noexcept
{
    const float* repeatedRe[3] = {twiddleRe[0].data(), twiddleRe[1].data(), twiddleRe[2].data()};
    const float* repeatedIm[3] = {twiddleIm[0].data(), twiddleIm[1].data(), twiddleIm[2].data()};
    int from = 0;
    for (int s = 1; s < half; s *= 2)
    {
        stockhamStage (re[from].data(), im[from].data(), re[1 - from].data(), im[1 - from].data(), half, s,
                       twiddleRe[0].data(), twiddleIm[0].data(), repeatedRe, repeatedIm);
        from = 1 - from;
    }
    resultBuffer = from;
}

void RealFFT::performRealOnlyForwardTransform (float* data) noexcept
{
    deinterleave (data, re[0].data(), im[0].data(), half);
    complexForward();
    recombine (re[resultBuffer].data(), im[resultBuffer].data(), recombineRe.data(), recombineIm.data(), data,
               half);
}

void RealFFT::performRealOnlyInverseTransform (float* data) noexcept
{
    separate (data, recombineRe.data(), recombineIm.data(), re[0].data(), im[0].data(), half);
    complexForward();
    interleaveConjugate (re[resultBuffer].data(), im[resultBuffer].data(), 1.0f / (float)size, data, half);
}
