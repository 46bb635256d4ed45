#include "dsp/GainShaping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace GainShaping;

namespace
{
std::vector<float> ramp()
{
    std::vector<float> g (numGainBins);
    for (int k = 0; k < numGainBins; ++k)
        g[(size_t)k] = (float)k / (float)(numGainBins - 1);
    return g;
}
} // namespace

TEST (GainShaping, SensitivityExponentAndReductionFloor)
{
    EXPECT_NEAR (sensitivityExponent (50.0f), 0.99893f, 1e-5f);
    EXPECT_FLOAT_EQ (sensitivityExponent (100.0f), 4.0f);
    EXPECT_NEAR (sensitivityExponent (1.0f), 0.26f, 0.01f);

    EXPECT_NEAR (reductionFloor (6.0f), 0.501f, 0.001f);
    EXPECT_NEAR (reductionFloor (39.9f), 0.0101f, 0.0001f);

    // Broadband: sensitivity 100 gives the 4th power; reduction 6 dB floors; reduction 40 dB does not.
    auto g = ramp();
    shapeGains ({0.0f, 100.0f, 40.0f}, g.data());
    EXPECT_FLOAT_EQ (g[200], std::pow (200.0f / 333.0f, 4.0f));
    EXPECT_EQ (g[0], 0.0f);

    g = ramp();
    g[5] = std::numeric_limits<float>::quiet_NaN();
    shapeGains ({0.0f, 50.0f, 6.0f}, g.data());
    for (int k = 0; k < numGainBins; ++k)
        EXPECT_GE (g[(size_t)k], reductionFloor (6.0f)) << k;
    EXPECT_EQ (g[5], reductionFloor (6.0f)); // a NaN gain becomes the floor
}

TEST (GainShaping, SpectralFocusBandsUseLimitedSumsAndTheirOwnBins)
{
    ShapingValues v;
    v.spectralFocus = 1.0f;
    v.sensitivity = 80.0f;
    v.maxReduction = 30.0f;
    v.split12 = 13;
    v.split23 = 85;
    v.sensitivityBand[0] = 50.0f;   // 130 -> 100: exponent 4
    v.sensitivityBand[1] = -100.0f; // -20 -> 1
    v.sensitivityBand[2] = 0.0f;
    v.maxReductionBand[0] = 20.0f;  // 50 -> 40: no floor
    v.maxReductionBand[1] = -40.0f; // -10 -> 0 dB: floor 1
    v.maxReductionBand[2] = 0.0f;   // 30 dB
    auto g = ramp();
    const auto before = g;
    shapeGains (v, g.data());
    EXPECT_FLOAT_EQ (g[12], std::pow (before[12], 4.0f));
    EXPECT_EQ (g[0], 0.0f);
    for (int k = 13; k < 85; ++k)
        EXPECT_EQ (g[(size_t)k], 1.0f) << k;
    EXPECT_FLOAT_EQ (g[300],
                     std::max (std::pow (before[300], sensitivityExponent (80.0f)), reductionFloor (30.0f)));
    EXPECT_FLOAT_EQ (g[85],
                     std::max (std::pow (before[85], sensitivityExponent (80.0f)), reductionFloor (30.0f)));

    // With all offsets 0 and ordered splits, spectral focus equals the broadband mode.
    ShapingValues flat;
    flat.sensitivity = 70.0f;
    flat.maxReduction = 12.0f;
    auto a = ramp(), b = ramp();
    shapeGains (flat, a.data());
    flat.spectralFocus = 1.0f;
    shapeGains (flat, b.data());
    EXPECT_EQ (a, b);

    // Splits outside the gain bins skip the bands beyond them; a split below 0 indexes nothing before bin 0.
    ShapingValues odd;
    odd.spectralFocus = 1.0f;
    odd.sensitivity = 100.0f;
    odd.split12 = -5;
    odd.split23 = 400;
    auto c = ramp();
    shapeGains (odd, c.data());
    EXPECT_FLOAT_EQ (c[100], std::pow (100.0f / 333.0f, 4.0f));
}

TEST (GainSmoothing, CoefficientsAtTheRatesOfTheFftSizes)
{
    EXPECT_NEAR (timeCoefficient (10.0f, 48000.0), 0.118f, 0.001f);
    EXPECT_NEAR (timeCoefficient (50.0f, 48000.0), 0.653f, 0.001f);
    EXPECT_NEAR (timeCoefficient (99.0f, 48000.0), 0.806f, 0.001f);
    EXPECT_NEAR (timeCoefficient (10.0f, 96000.0), 0.344f, 0.001f);
    EXPECT_NEAR (timeCoefficient (50.0f, 96000.0), 0.808f, 0.001f);
    EXPECT_NEAR (timeCoefficient (99.0f, 96000.0), 0.898f, 0.001f);
    EXPECT_EQ (timeCoefficient (0.0f, 48000.0), 0.0f);
}

TEST (GainSmoothing, AttackReleaseAndTheFloorAtExpMinusSix)
{
    std::vector<float> prev (numGainBins, 1.0f), g (numGainBins, 0.1f);
    // Attack coefficient 0.5: out = exp(0.5 * ln 1 + 0.5 * ln 0.1).
    smoothRange (g.data(), prev.data(), 0, numGainBins, 0.5f, 0.9f);
    EXPECT_NEAR (g[3], std::sqrt (0.1f), 1e-6f);
    EXPECT_EQ (prev[3], g[3]);

    // Attack 0: falling gains follow at once but never below exp(-6), even from 0 or NaN.
    std::vector<float> p2 (numGainBins, 0.5f), g2 (numGainBins, 0.0f);
    g2[1] = std::numeric_limits<float>::quiet_NaN();
    g2[2] = -1.0f;
    smoothRange (g2.data(), p2.data(), 0, numGainBins, 0.0f, 0.5f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR (g2[(size_t)k], std::exp (-6.0f), 1e-7f);

    // Broadband with both coefficients 0: the gains stay and become the previous gains.
    SmoothingValues none;
    std::vector<float> p3 (numGainBins, 1.0f), g3 (numGainBins, 0.0f);
    smoothGains (none, 48000.0, g3.data(), p3.data());
    EXPECT_EQ (g3[10], 0.0f);
    EXPECT_EQ (p3[10], 0.0f);

    // Spectral focus: band 2 with an attack sum below 0 (limited to 0) and release 0 passes unchanged,
    // band 1 smooths with its own attack.
    SmoothingValues focus;
    focus.spectralFocus = 1.0f;
    focus.attack = 10.0f;
    focus.attackBand[0] = 40.0f; // 50 ms
    focus.attackBand[1] = -50.0f;
    focus.attackBand[2] = 0.0f;
    focus.split12 = 13;
    focus.split23 = 85;
    std::vector<float> p4 (numGainBins, 1.0f), g4 (numGainBins, 0.2f);
    smoothGains (focus, 48000.0, g4.data(), p4.data());
    const float a50 = timeCoefficient (50.0f, 48000.0);
    EXPECT_NEAR (g4[5], std::exp ((1.0f - a50) * std::log (0.2f)), 1e-6f);
    EXPECT_EQ (g4[50], 0.2f);
    EXPECT_EQ (p4[50], 0.2f);
    const float a10 = timeCoefficient (10.0f, 48000.0);
    EXPECT_NEAR (g4[200], std::exp ((1.0f - a10) * std::log (0.2f)), 1e-6f);
}
