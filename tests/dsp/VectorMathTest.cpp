#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
// Distance in units in the last place; values of different sign, or a NaN against a number, are far.
int ulpDistance (float a, float b)
{
    if (a == b || (std::isnan (a) && std::isnan (b)))
        return 0;
    if (std::isnan (a) || std::isnan (b) || std::signbit (a) != std::signbit (b))
        return std::numeric_limits<int>::max();
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, 4);
    std::memcpy (&ib, &b, 4);
    return std::abs (ia - ib);
}

constexpr float infinity = std::numeric_limits<float>::infinity();
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// Random values over many octaves, then the special ones; 4003 values, so that a partial group of four
// is at the end.
std::vector<float> arguments (float lo, float hi, std::vector<float> special, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (lo, hi);
    std::vector<float> x (4003 - special.size());
    for (auto& v : x)
        v = dist (rng);
    x.insert (x.begin() + 1000, special.begin(), special.end());
    return x;
}

void expectWithinOneUlp (const std::vector<float>& x, const std::vector<float>& got,
                         float (*reference) (float), const char* what)
{
    for (size_t i = 0; i < x.size(); ++i)
        EXPECT_LE (ulpDistance (got[i], reference (x[i])), 1) << what << " of " << x[i] << ": " << got[i];
}
} // namespace

// Each function against the correctly rounded value (computed in double), including the arguments the
// C library answers (zeros, negatives, infinities, NaN, subnormals), also in place.
TEST (VectorMath, FunctionsAreWithinOneUlpOfTheExactValue)
{
    auto logArgs = arguments (0.0f, 1.0f, {0.0f, -0.0f, -1.0f, infinity, notANumber, 1.0f, 1e-45f, 3e38f}, 1);
    for (size_t i = 0; i < logArgs.size(); i += 3)
        logArgs[i] = std::exp (logArgs[i] * 80.0f - 60.0f);
    std::vector<float> y (logArgs.size());
    VectorMath::logs (logArgs.data(), y.data(), (int)y.size());
    expectWithinOneUlp (
        logArgs, y, [] (float v) { return (float)std::log ((double)v); }, "log");

    auto expArgs =
        arguments (-110.0f, 90.0f, {0.0f, -infinity, infinity, notANumber, 300.0f, -300.0f, 88.7f}, 2);
    VectorMath::exps (expArgs.data(), y.data(), (int)y.size());
    expectWithinOneUlp (
        expArgs, y, [] (float v) { return (float)std::exp ((double)v); }, "exp");

    auto powArgs = arguments (0.0f, 1.0f, {0.0f, notANumber, -0.5f, 1.0f, 1e-40f, infinity, 2.0f}, 3);
    for (float exponent : {0.26f, 0.99893f, 4.0f, 2.5f})
    {
        VectorMath::powers (powArgs.data(), exponent, y.data(), (int)y.size());
        for (size_t i = 0; i < powArgs.size(); ++i)
            EXPECT_LE (ulpDistance (y[i], (float)std::pow ((double)powArgs[i], (double)exponent)), 1)
                << powArgs[i] << " ^ " << exponent;
    }

    auto inPlace = expArgs;
    VectorMath::exps (inPlace.data(), inPlace.data(), (int)inPlace.size());
    VectorMath::exps (expArgs.data(), y.data(), (int)y.size());
    EXPECT_EQ (0, std::memcmp (inPlace.data(), y.data(), y.size() * sizeof (float)));
}

// Polar form of (re, im) pairs and back, against atan2, sqrt, cos and sin in double, with the signed
// zeros atan2 distinguishes and phases far outside one turn.
TEST (VectorMath, PolarConversionsMatchTheLibraryFunctions)
{
    auto re = arguments (-1.0f, 1.0f, {0.0f, -0.0f, 0.0f, -0.0f, 1e-30f, -2.0f}, 4);
    auto im = arguments (-1.0f, 1.0f, {0.0f, 0.0f, -0.0f, -0.0f, 0.0f, 0.0f}, 5);
    std::vector<float> pairs (2 * re.size()), magnitudes (re.size()), phases (re.size());
    for (size_t i = 0; i < re.size(); ++i)
    {
        pairs[2 * i] = re[i];
        pairs[2 * i + 1] = im[i];
    }
    VectorMath::magnitudesAndPhases (pairs.data(), magnitudes.data(), phases.data(), (int)re.size());
    for (size_t i = 0; i < re.size(); ++i)
    {
        EXPECT_LE (ulpDistance (magnitudes[i], std::sqrt (im[i] * im[i] + re[i] * re[i])), 1) << i;
        EXPECT_LE (ulpDistance (phases[i], (float)std::atan2 ((double)im[i], (double)re[i])), 1)
            << im[i] << ", " << re[i];
    }

    auto phase = arguments (-3.5f, 3.5f, {0.0f, -0.0f, 1.0e7f, -3.0e5f, notANumber, 1.5707964f}, 6);
    std::vector<float> magnitude (phase.size());
    for (size_t i = 0; i < phase.size(); ++i)
        magnitude[i] = 0.5f + (float)(i % 7);
    VectorMath::pairsFromPolar (magnitude.data(), phase.data(), pairs.data(), (int)phase.size());
    for (size_t i = 0; i < phase.size(); ++i)
    {
        const float c = (float)std::cos ((double)phase[i]), s = (float)std::sin ((double)phase[i]);
        EXPECT_LE (ulpDistance (pairs[2 * i], magnitude[i] * c), 1) << phase[i];
        EXPECT_LE (ulpDistance (pairs[2 * i + 1], magnitude[i] * s), 1) << phase[i];
    }
}
