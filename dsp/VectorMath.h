#pragma once

// Batched single-precision functions for the per-bin and per-sample work of every frame. Each value is
// computed in double precision from the float argument and rounded once to float, so the results are those of
// the C library's float functions up to their last bit (almost always equal to it); arguments outside the
// ranges the fast path covers (zero, negative, infinite or not-a-number, very large) go through the C
// library itself. No allocation; input and output may be the same array, but must not otherwise overlap.
namespace VectorMath
{
// magnitudes[k] = sqrt(im * im + re * re) and phases[k] = atan2(im, re) for the (re, im) pairs
// pairs[2k], pairs[2k + 1], k < count.
void magnitudesAndPhases (const float* pairs, float* magnitudes, float* phases, int count) noexcept;

// pairs[2k] = magnitudes[k] * cos(phases[k]), pairs[2k + 1] = magnitudes[k] * sin(phases[k]).
void pairsFromPolar (const float* magnitudes, const float* phases, float* pairs, int count) noexcept;

// y[k] = log(x[k]) (natural logarithm).
void logs (const float* x, float* y, int count) noexcept;

// y[k] = exp(x[k]).
void exps (const float* x, float* y, int count) noexcept;

// y[k] = pow(x[k], exponent).
void powers (const float* x, float exponent, float* y, int count) noexcept;

// The two sample loops of each frame, with the same single-precision operations per value as written:
// y[k] = a[k] * b[k];
void multiply (const float* a, const float* b, float* y, int count) noexcept;
// accumulator[k] = frame[k] * window[k] / divisor + accumulator[k].
void overlapAdd (const float* frame, const float* window, float divisor, float* accumulator,
                 int count) noexcept;
} // namespace VectorMath
