#include "SeededLiterals.h"

#include "dsp/GainEstimation.h"
#include "dsp/GainTable.h"
#include "network/FrameNetwork.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace GainEstimation;

TEST (GainEstimation, BandLayoutMeansAndLogNormalisation)
{
    std::vector<float> mags (numGainBins, 1.0f), bands (numBands);
    mags[1] = 0.0f;                                    // log of 0: floored, enters as 0
    mags[2] = std::exp (-14.0f);                       // exactly the floor
    mags[3] = std::exp (14.0f);                        // no upper limit: 2
    mags[4] = std::numeric_limits<float>::quiet_NaN(); // not finite: 0
    mags[5] = -1.0f;                                   // log of a negative: 0
    mags[6] = std::numeric_limits<float>::infinity();  // +inf: 0
    mags[210] = 1.0f;
    mags[211] = 3.0f; // band 210: mean 2, not the sum
    for (int b = 270; b < 274; ++b)
        mags[(size_t)b] = (float)(b - 269); // band 240: mean 2.5
    mags[333] = 9.0f;                       // band 255: bins 330 to 333
    computeBandValues (mags.data(), bands.data());

    EXPECT_EQ (bands[0], 1.0f);
    EXPECT_EQ (bands[1], 0.0f);
    EXPECT_NEAR (bands[2], 0.0f, 1e-6f);
    EXPECT_NEAR (bands[3], 2.0f, 1e-6f);
    EXPECT_EQ (bands[4], 0.0f);
    EXPECT_EQ (bands[5], 0.0f);
    EXPECT_EQ (bands[6], 0.0f);
    EXPECT_FLOAT_EQ (bands[210], (std::log (2.0f) + 14.0f) / 14.0f);
    EXPECT_FLOAT_EQ (bands[240], (std::log (2.5f) + 14.0f) / 14.0f);
    EXPECT_FLOAT_EQ (bands[255], (std::log (3.0f) + 14.0f) / 14.0f);
    EXPECT_EQ (bandWidth (209), 1);
    EXPECT_EQ (bandWidth (239), 2);
    EXPECT_EQ (bandWidth (240), 4);
}

TEST (GainEstimation, QuantileTableAndSpread)
{
    EXPECT_EQ (ratioDb (0.5f, 0), 5.0f);
    EXPECT_NEAR (ratioDb (0.8413447f, 0), 27.0f, 1e-3f);  // one standard deviation up
    EXPECT_NEAR (ratioDb (0.0013499f, 0), -61.0f, 0.01f); // three down
    EXPECT_NEAR (erfInv (0.999999f), 3.4571f, 1e-3f);     // tail polynomial (x is 0.99999899 in float)

    // Logits 0 (p = 0.5, 5 dB) for most bands; +inf and -inf outputs at the ends of the range.
    std::vector<float> outputs (numBands, 0.0f), gains (numGainBins, -1.0f);
    outputs[7] = std::numeric_limits<float>::infinity();  // p = 1: +inf dB, clamped to 40
    outputs[8] = -std::numeric_limits<float>::infinity(); // p = 0: -inf dB, gain 0
    outputs[9] = -200.0f;                                 // far below -60 dB: gain 0
    gainsFromOutputs (outputs.data(), gains.data());
    const float at5 = lookUpGain (gainTable(), 5.0f);
    EXPECT_NEAR (at5, 0.764f, 0.001f);
    EXPECT_EQ (gains[0], 0.0f);
    EXPECT_EQ (gains[1], at5);
    EXPECT_EQ (gains[7], lookUpGain (gainTable(), 40.0f));
    EXPECT_EQ (gains[8], 0.0f);
    EXPECT_EQ (gains[9], 0.0f);
    for (int b = 10; b < numGainBins; ++b)
        EXPECT_EQ (gains[(size_t)b], at5) << b;

    // Each band's gain covers its bins: bins 332 and 333 carry band 255.
    std::vector<float> ramp (numBands), g2 (numGainBins);
    for (int k = 0; k < numBands; ++k)
        ramp[(size_t)k] = -3.0f + 6.0f * (float)k / 255.0f;
    gainsFromOutputs (ramp.data(), g2.data());
    EXPECT_EQ (g2[209], ramp[209]);
    EXPECT_EQ (g2[210], ramp[210]);
    EXPECT_EQ (g2[211], ramp[210]);
    EXPECT_EQ (g2[269], ramp[239]);
    EXPECT_EQ (g2[330], ramp[255]);
    EXPECT_EQ (g2[333], ramp[255]);
}

namespace
{
std::vector<float> speechLikeMagnitudes (std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist (0.0f, 2.0f);
    std::vector<float> m (1025);
    for (size_t k = 0; k < m.size(); ++k)
        m[k] = dist (rng) / (1.0f + 0.01f * (float)k);
    return m;
}
} // namespace

TEST (GainEstimation, SilentPathGivesUnityGainsAndClearsTheNetwork)
{
    QuellarAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto& fp = processor.filterProcessor;
    ASSERT_NE (fp.networkFor (0), nullptr);
    ASSERT_NE (fp.networkFor (1), nullptr);
    EXPECT_NE (fp.networkFor (0), fp.networkFor (1));

    std::mt19937 rng (5);
    std::vector<std::vector<float>> frames;
    for (int i = 0; i < 12; ++i)
        frames.push_back (speechLikeMagnitudes (rng));

    // Reference: the first frames of a freshly prepared network.
    fp.setSilentFrames (0);
    std::vector<std::vector<float>> fresh;
    for (int i = 6; i < 12; ++i)
    {
        fp.estimateGains (frames[(size_t)i].data(), 0);
        fresh.push_back (fp.currentGains());
    }

    for (int i = 0; i < 6; ++i)
        fp.estimateGains (frames[(size_t)i].data(), 0);

    fp.setSilentFrames (7);
    fp.estimateGains (frames[0].data(), 0);
    EXPECT_EQ (fp.silentFrames(), FilterProcessor::silentFrameLimit);
    EXPECT_EQ (fp.currentGains()[0], 0.0f);
    for (int b = 1; b < 334; ++b)
        ASSERT_EQ (fp.currentGains()[(size_t)b], 1.0f);

    fp.setSilentFrames (0);
    for (int i = 6; i < 12; ++i)
    {
        fp.estimateGains (frames[(size_t)i].data(), 0);
        EXPECT_EQ (fp.currentGains(), fresh[(size_t)(i - 6)]) << "frame " << i;
    }

    // An all-zero channel below the silence limit still runs the network (not unity gains).
    std::vector<float> zeros (1025, 0.0f);
    fp.estimateGains (zeros.data(), 1);
    EXPECT_EQ (fp.currentGains()[0], 0.0f);
    bool anyBelowOne = false;
    for (int b = 1; b < 334; ++b)
        anyBelowOne = anyBelowOne || fp.currentGains()[(size_t)b] < 1.0f;
    EXPECT_TRUE (anyBelowOne);
}

TEST (GainEstimation, EstimateIsTheBandsThenThePassThenTheGains)
{
    const auto set = testnet::makeSeededSet (99u);
    auto net = std::make_unique<FrameNetwork> (set.views);
    auto twin = std::make_unique<FrameNetwork> (set.views);
    std::mt19937 rng (3);
    std::vector<float> bands (numBands), gains (numGainBins), bandsByHand (numBands), expected (numGainBins);
    for (int frame = 0; frame < 4; ++frame)
    {
        const auto mags = speechLikeMagnitudes (rng);
        estimate (*net, mags.data(), bands.data(), gains.data());
        computeBandValues (mags.data(), bandsByHand.data());
        twin->run (bandsByHand.data());
        std::vector<float> out (twin->logits(), twin->logits() + 256);
        gainsFromOutputs (out.data(), expected.data());
        EXPECT_EQ (bands, bandsByHand);
        EXPECT_EQ (gains, expected);
    }
}

TEST (GainEstimation, FailedConstructionKeepsTheNetworksHeld)
{
    QuellarAudioProcessor processor;
    auto& fp = processor.filterProcessor;

    // Without networks (a first construction that failed) the estimate is the silent path's unity gains.
    auto damaged = testnet::makeSeededSet (1u);
    damaged.texts[77].resize (damaged.texts[77].size() / 2);
    damaged.rebuildViews();
    processor.prepareToPlay (48000.0, 256);
    fp.releaseNetworks();
    fp.buildNetworks (damaged.views);
    EXPECT_EQ (fp.networkFor (0), nullptr);
    fp.setSilentFrames (0);
    std::vector<float> mags (1025, 0.5f);
    fp.estimateGains (mags.data(), 0);
    EXPECT_EQ (fp.currentGains()[0], 0.0f);
    EXPECT_EQ (fp.currentGains()[100], 1.0f);

    // A good set replaces both; a damaged one afterwards leaves them in place.
    const auto good = testnet::makeSeededSet (2u);
    fp.buildNetworks (good.views);
    auto* first = fp.networkFor (0);
    auto* second = fp.networkFor (1);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    fp.buildNetworks (damaged.views);
    EXPECT_EQ (fp.networkFor (0), first);
    EXPECT_EQ (fp.networkFor (1), second);

    // Every preparation builds both anew from the built-in literals.
    processor.prepareToPlay (48000.0, 256);
    EXPECT_NE (fp.networkFor (0), nullptr);
    EXPECT_NE (fp.networkFor (1), nullptr);
}

// Weights that do not load leave each instance with the reason (the offline renderer names it and fails),
// however many instances prepare with them and however often; a set that loads clears it. Nothing is
// written to a log.
TEST (GainEstimation, AWeightFailureIsKeptAndNotLogged)
{
    struct Capture : juce::Logger
    {
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    } capture;
    juce::Logger::setCurrentLogger (&capture);

    auto damaged = testnet::makeSeededSet (3u);
    damaged.texts[123].resize (damaged.texts[123].size() / 2);
    damaged.rebuildViews();
    for (int instance = 0; instance < 2; ++instance)
    {
        QuellarAudioProcessor processor;
        auto& fp = processor.filterProcessor;
        for (int attempt = 0; attempt < 3; ++attempt)
        {
            fp.buildNetworks (damaged.views);
            EXPECT_EQ (fp.networkFor (0), nullptr);
            EXPECT_NE (fp.weightLoadError().find ("weight literal 123"), std::string::npos)
                << fp.weightLoadError();
        }
        fp.buildNetworks (testnet::makeSeededSet (4u).views);
        EXPECT_NE (fp.networkFor (0), nullptr);
        EXPECT_EQ (fp.weightLoadError(), "");
    }
    juce::Logger::setCurrentLogger (nullptr);
    EXPECT_TRUE (capture.lines.isEmpty()) << capture.lines.joinIntoString ("\n");
}
