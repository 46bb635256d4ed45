// The frame filter's shaping and smoothing read the right parameters (through the processor's tree).
#include "dsp/GainShaping.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Sets the value through the host path (converted to 0..1) and then checks the raw value the
// processor reads, so a value outside the parameter's range or one that snaps fails here rather
// than in the later expectations.
void set (QuellarAudioProcessor& p, const char* id, float value)
{
    auto* param = p.parameters.getParameter (id);
    ASSERT_NE (param, nullptr) << id;
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    ASSERT_NEAR (p.parameters.getRawParameterValue (id)->load(), value, 1e-3f) << id;
}

// Rises linearly from 0.05 at bin 0 to 0.95 at the last bin, so bin 0 sits below a 6 dB floor of
// about 0.501.
std::vector<float> ramp()
{
    std::vector<float> g (GainShaping::numGainBins);
    for (size_t k = 0; k < g.size(); ++k)
        g[k] = 0.05f + 0.9f * (float)k / (float)(g.size() - 1);
    return g;
}
} // namespace

TEST (FilterProcessorShaping, EachBandTakesItsOwnParametersAt48kHz)
{
    QuellarAudioProcessor p;
    p.prepareToPlay (48000.0, 512);
    auto& fp = p.filterProcessor;

    // Broadband: global sensitivity and reduction only.
    set (p, "sensitivity", 100.0f);
    set (p, "max_reduction", 6.0f);
    auto g = ramp();
    const auto before = g;
    fp.shapeGains (g.data());
    // Sensitivity 100 gives exponent 4; before[300] is about 0.861, and 0.861^4 is about 0.549,
    // above the 6 dB floor, so the power alone decides it.
    EXPECT_FLOAT_EQ (g[300], std::pow (before[300], 4.0f));
    EXPECT_FLOAT_EQ (g[0], GainShaping::reductionFloor (6.0f));

    // Spectral focus with the default splits (300 and 2000 Hz: bins 13 and 85 at 48 kHz).
    set (p, "spectralfocus", 1.0f);
    set (p, "sensitivity", 50.0f);
    set (p, "max_reduction", 40.0f);
    set (p, "sensitivity_band1", 50.0f);
    set (p, "sensitivity_band3", -49.0f);
    set (p, "max_reduction_band2", -34.0f);
    g = ramp();
    fp.shapeGains (g.data());
    // Bin 12 lies below split 13: band 1 sums sensitivity 50 + 50 = 100 (exponent 4) and keeps 40
    // dB reduction, which does not floor.
    EXPECT_FLOAT_EQ (g[12], std::pow (before[12], 4.0f));
    // Bins 13 to 84 are band 2: sensitivity 50, reduction 40 - 34 = 6 dB.
    EXPECT_FLOAT_EQ (g[13], std::max (std::pow (before[13], GainShaping::sensitivityExponent (50.0f)),
                                      GainShaping::reductionFloor (6.0f)));
    EXPECT_FLOAT_EQ (g[84], std::max (std::pow (before[84], GainShaping::sensitivityExponent (50.0f)),
                                      GainShaping::reductionFloor (6.0f)));
    // Band 3 sums sensitivity 50 - 49 = 1 and keeps 40 dB reduction.
    EXPECT_FLOAT_EQ (g[85], std::pow (before[85], GainShaping::sensitivityExponent (1.0f)));

    // Smoothing: band attack offsets and the channel's own previous gains.
    set (p, "attack", 20.0f);
    set (p, "attack_band2", 30.0f);
    std::vector<float> falling (GainShaping::numGainBins, 0.25f);
    // A previous gain of 1 makes the 0.25 gains fall, so the attack coefficient applies; with
    // previous 1 the log blend reduces to exp((1 - a) ln 0.25).
    fp.smoothingState (1).assign (GainShaping::numGainBins, 1.0f);
    fp.smoothingState (0).assign (GainShaping::numGainBins, 0.25f);
    fp.smoothGains (falling.data(), 1);
    const float a20 = GainShaping::timeCoefficient (20.0f, 48000.0);
    const float a50 = GainShaping::timeCoefficient (50.0f, 48000.0);
    EXPECT_NEAR (falling[5], std::exp ((1.0f - a20) * std::log (0.25f)), 1e-6f);
    // Bin 50 is in band 2, whose attack is 20 + 30 = 50 ms.
    EXPECT_NEAR (falling[50], std::exp ((1.0f - a50) * std::log (0.25f)), 1e-6f);
    EXPECT_EQ (fp.smoothingState (1)[50], falling[50]);
    EXPECT_EQ (fp.smoothingState (0)[50], 0.25f); // channel 0's state untouched
}
