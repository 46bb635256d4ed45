#include "dsp/RealFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
std::vector<float> randomSignal (int size, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
    std::vector<float> x ((size_t)size);
    for (auto& v : x)
        v = dist (rng);
    return x;
}
} // namespace

// Every size from 2 to 8192 (the vector stages start at 32 points, so the small sizes take the other
// path) against a direct DFT in double precision, and back.
TEST (RealFFT, ForwardMatchesDirectTransformAndInverseRestoresSignal)
{
    for (int order = 1; order <= 13; ++order)
    {
        const int n = 1 << order;
        const auto x = randomSignal (n, (unsigned)order);
        RealFFT fft (order);
        ASSERT_EQ (fft.getSize(), n);

        std::vector<float> data ((size_t)(2 * n), 7.0f);
        std::copy (x.begin(), x.end(), data.begin());
        fft.performRealOnlyForwardTransform (data.data());

        double worst = 0.0, largest = 0.0;
        for (int k = 0; k <= n / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int t = 0; t < n; ++t)
            {
                const double angle = -2.0 * M_PI * (double)k * (double)t / (double)n;
                re += x[(size_t)t] * std::cos (angle);
                im += x[(size_t)t] * std::sin (angle);
            }
            worst = std::max (
                {worst, std::abs (re - data[(size_t)(2 * k)]), std::abs (im - data[(size_t)(2 * k + 1)])});
            largest = std::max (largest, std::hypot (re, im));
        }
        EXPECT_LT (worst, 4e-7 * std::max (largest, 1.0)) << "size " << n;
        if (n > 2)
        {
            EXPECT_EQ (data[(size_t)(n + 2)], 7.0f) << "size " << n << ": wrote beyond bin n/2";
        }

        fft.performRealOnlyInverseTransform (data.data());
        float error = 0.0f;
        for (int t = 0; t < n; ++t)
            error = std::max (error, std::abs (data[(size_t)t] - x[(size_t)t]));
        EXPECT_LT (error, 1e-6f) << "size " << n;
    }
}

// The inverse reads a real signal's half spectrum: the imaginary parts of bins 0 and n/2 play no part,
// and a single bin k gives (2 / n) |X| cos(2 pi k t / n + phase).
TEST (RealFFT, InverseIgnoresImaginaryEdgesAndScalesByOneOverSize)
{
    const int order = 9, n = 1 << order;
    RealFFT fft (order);
    std::vector<float> data ((size_t)(2 * n), 0.0f);
    data[0] = 3.0f;
    data[1] = 5.0f; // imaginary part of bin 0
    data[(size_t)n] = 1.0f;
    data[(size_t)n + 1] = -4.0f; // imaginary part of bin n/2
    const int k = 37;
    data[(size_t)(2 * k)] = 0.6f;
    data[(size_t)(2 * k + 1)] = -0.8f;
    fft.performRealOnlyInverseTransform (data.data());
    for (int t = 0; t < n; ++t)
    {
        const double phase = 2.0 * M_PI * k * t / n;
        const double expected =
            (3.0 + (t % 2 == 0 ? 1.0 : -1.0) + 2.0 * (0.6 * std::cos (phase) + 0.8 * std::sin (phase))) / n;
        EXPECT_NEAR (data[(size_t)t], expected, 1e-7) << t;
    }
}
