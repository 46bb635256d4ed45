/*
 * Tests the per-frame filter through a real prepared processor. Each test sets parameters as a
 * host would, writes a silent current frame and a known delayed frame into the frame store, runs
 * processFrame once, and then inspects the delayed frame's magnitudes, the gains and the four
 * display queues. The silent current frame makes the estimate give fixed gains, so any change seen
 * comes from the filter's own stages (tail factor, make-up, room-only, solo, bypass). A separate
 * test checks splitBin directly.
 */
#include "dsp/FilterProcessor.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Converts a plain parameter value to its 0 to 1 range and sets it as a host would. The ASSERT
// only returns from this helper, so a wrong id fails the test without stopping the caller.
void setParameter (QuellarAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Every bin differs by bin and by channel, and every value is positive. A kept bin is then above
// 0, and mixing up channels or bins changes the values the tests compare.
float inputMagnitude (int channel, int k)
{
    return 1.0f + 0.001f * float (k) + 0.5f * float (channel);
}

// A prepared processor whose filter is driven frame by frame: the current slot is silent (so the estimate
// takes its silent path: unity gains with bin 0 at 0) and the slot three frames back holds a known spectrum.
struct FilterFixture : ::testing::Test
{
    std::unique_ptr<QuellarAudioProcessor> processor;
    FilterProcessor* fp = nullptr;

    // canonicalChannelSet gives the mono or stereo layout for 1 or 2 channels; prepareToPlay then
    // uses a 512-sample block. At 48000 Hz each channel's record has 1025 magnitudes.
    void prepare (int channels, double rate = 48000.0)
    {
        processor = std::make_unique<QuellarAudioProcessor>();
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->prepareToPlay (rate, 512);
        fp = &processor->filterProcessor;
    }

    std::vector<FilterProcessor::FrameRecord>& loadFrame()
    {
        auto& store = *fp->frameStore;
        // With the current slot at 3, slot 0 is the delayed frame: the one processFrame filters,
        // as currentDelayedFrame confirms.
        store.currentIndex = 3;
        for (auto& record : store.frames[3])
            std::fill (record.magnitudes.begin(), record.magnitudes.end(), 0.0f);
        auto& delayed = store.frames[0];
        for (size_t c = 0; c < delayed.size(); ++c)
            for (int k = 0; k < delayed[c].numBins; ++k)
                delayed[c].magnitudes[size_t (k)] = inputMagnitude (int (c), k);
        return delayed;
    }

    std::vector<float> pop (FrameFifo& fifo)
    {
        // The frame is filled with -1 first, so a bin the queue did not write would show up in the
        // comparisons.
        std::vector<float> frame (334, -1.0f);
        EXPECT_TRUE (fifo.pop (frame.data()));
        return frame;
    }
};
} // namespace

TEST_F (FilterFixture, UnityGainsPassGainBinsAndScaleTheRestByTheTailFactor)
{
    prepare (2);
    auto& delayed = loadFrame();
    fp->processFrame();

    EXPECT_EQ (fp->currentDelayedFrame(), &delayed);
    ASSERT_EQ (fp->currentGains().size(), 334u);
    // The silent estimate gives bin 0 a gain of 0 and every other gain bin a gain of 1, so the
    // output keeps bins 1 to 333 as they were and zeroes bin 0.
    EXPECT_EQ (fp->currentGains()[0], 0.0f);
    for (size_t k = 1; k < 334; ++k)
        ASSERT_EQ (fp->currentGains()[k], 1.0f);

    for (size_t c = 0; c < 2; ++c)
    {
        const auto& m = delayed[c].magnitudes;
        ASSERT_EQ (m.size(), 1025u);
        EXPECT_EQ (m[0], 0.0f);
        for (int k = 1; k < 334; ++k)
            EXPECT_EQ (m[size_t (k)], inputMagnitude (int (c), k)) << k;
        for (int k = 334; k < 1025; ++k)
            EXPECT_FLOAT_EQ (m[size_t (k)], inputMagnitude (int (c), k) * 0.87890625f) << k;
    }
}

TEST_F (FilterFixture, MakeUpGainScalesFilteredMagnitudes)
{
    prepare (1);
    setParameter (*processor, "makeup", 20.0f);
    auto& delayed = loadFrame();
    fp->processFrame();
    const auto& m = delayed[0].magnitudes;
    // A make-up setting of 20 multiplies filtered magnitudes by 10, both in the gain bins and on
    // top of the tail factor above them.
    EXPECT_FLOAT_EQ (m[100], inputMagnitude (0, 100) * 10.0f);
    EXPECT_FLOAT_EQ (m[500], inputMagnitude (0, 500) * 0.87890625f * 10.0f);
}

TEST_F (FilterFixture, RoomOnlyOutputsTheComplementWithoutMakeUp)
{
    prepare (1);
    setParameter (*processor, "difference", 1.0f);
    setParameter (*processor, "makeup", 20.0f);
    auto& delayed = loadFrame();
    fp->processFrame();
    const auto& m = delayed[0].magnitudes;
    EXPECT_EQ (m[0], inputMagnitude (0, 0)); // gain 0 leaves the bin unchanged
    // With gains of 1 everywhere else, the complement removes every bin above 0, including the
    // tail bins, and make-up does not bring them back.
    for (int k = 1; k < 1025; ++k)
        ASSERT_EQ (m[size_t (k)], 0.0f) << k;
}

TEST_F (FilterFixture, BypassLeavesMagnitudesAndStillFeedsDisplays)
{
    for (bool byHost : {false, true})
    {
        prepare (2);
        if (byHost)
            fp->setBypassedByHost (true);
        else
            setParameter (*processor, "bypass", 1.0f);
        auto& delayed = loadFrame();
        fp->processFrame();

        for (size_t c = 0; c < 2; ++c)
            for (int k = 0; k < 1025; ++k)
                ASSERT_EQ (delayed[c].magnitudes[size_t (k)], inputMagnitude (int (c), k));

        auto& ui = processor->uiContext;
        const auto in = pop (ui.inputSpectrumFifo);
        const auto out = pop (ui.outputSpectrumFifo);
        const auto removed = pop (ui.removedSpectrumFifo);
        const auto gains = pop (ui.gainFifo);
        for (size_t k = 0; k < 334; ++k)
        {
            // The input display shows the mean of the two channels' delayed magnitudes. In bypass,
            // output equals input and nothing is shown as removed, while the gain queue still gets
            // the estimate's gains.
            EXPECT_FLOAT_EQ (in[k], (inputMagnitude (0, int (k)) + inputMagnitude (1, int (k))) / 2.0f);
            EXPECT_EQ (out[k], in[k]);
            EXPECT_EQ (removed[k], 0.0f);
        }
        EXPECT_EQ (gains[0], 0.0f);
        EXPECT_EQ (gains[1], 1.0f);
    }
}

TEST_F (FilterFixture, DisplayFramesHoldInputOutputAndRemovedPart)
{
    prepare (1);
    loadFrame();
    fp->processFrame();
    auto& ui = processor->uiContext;
    const auto in = pop (ui.inputSpectrumFifo);
    const auto out = pop (ui.outputSpectrumFifo);
    const auto removed = pop (ui.removedSpectrumFifo);
    EXPECT_EQ (in[0], inputMagnitude (0, 0));
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_EQ (removed[0], in[0]);
    EXPECT_EQ (removed[10], 0.0f);
    std::vector<float> extra (334);
    // Each processFrame pushes exactly one frame to each queue, so a second pop finds nothing.
    EXPECT_FALSE (ui.inputSpectrumFifo.pop (extra.data()));
}

TEST_F (FilterFixture, SoloKeepsOnlyItsBandInSpectralFocusMode)
{
    struct Case
    {
        int solo;
        bool focus;
        bool bypass;
        int keepFrom, keepTo; // kept bins [keepFrom, keepTo); -1 keeps all
        float band12 = 300.0f, band23 = 2000.0f;
    };
    // The last two split the bands at 1900 and 2000 Hz: the frame filter works with the lower split held
    // 150 Hz below the upper one (1850 Hz, bin 79), before any thread has corrected the parameter.
    const Case cases[] = {
        {2, true, false, 13, 85},         {1, true, false, 0, 13},           {3, true, false, 85, 1025},
        {2, true, true, 13, 85},          {2, false, false, -1, -1},         {0, true, false, -1, -1},
        {1, true, false, 0, 79, 1900.0f}, {2, true, false, 79, 85, 1900.0f},
    };
    for (const auto& tc : cases)
    {
        prepare (2);
        setParameter (*processor, "band2-3", tc.band23);
        setParameter (*processor, "band1-2", tc.band12);
        setParameter (*processor, "solo_band", float (tc.solo));
        setParameter (*processor, "spectralfocus", tc.focus ? 1.0f : 0.0f);
        setParameter (*processor, "bypass", tc.bypass ? 1.0f : 0.0f);
        auto& delayed = loadFrame();
        fp->processFrame();
        for (size_t c = 0; c < 2; ++c)
            for (int k = 1; k < 1025; ++k)
            {
                // Bin 0 is left out because the silent gains already zero it. keepFrom -1 covers
                // focus off, solo 0, and the cases where everything passes.
                const bool kept = tc.keepFrom < 0 || (k >= tc.keepFrom && k < tc.keepTo);
                const float m = delayed[c].magnitudes[size_t (k)];
                if (kept)
                    ASSERT_GT (m, 0.0f) << "solo " << tc.solo << " bin " << k;
                else
                    ASSERT_EQ (m, 0.0f) << "solo " << tc.solo << " bin " << k;
            }
    }
}

TEST_F (FilterFixture, MonoLinkedAndPerChannelGiveTheSameOutput)
{
    std::vector<float> results[2];
    for (int linked : {0, 1})
    {
        prepare (1);
        setParameter (*processor, "link_channels", float (linked));
        auto& delayed = loadFrame();
        fp->processFrame();
        results[linked] = delayed[0].magnitudes;
    }
    // With a single channel, linked and per-channel processing must give the same magnitudes bit
    // for bit.
    EXPECT_EQ (results[0], results[1]);
}

// A frame whose channel mean has energy resets the count of silent frames; each silent frame after it adds
// one, up to the limit at which the estimate takes its silent path, where the count then stays. The mean is
// over the channels: one silent channel beside a sounding one is not silence.
TEST_F (FilterFixture, SilenceCountFollowsTheChannelMean)
{
    prepare (2);
    auto& store = *fp->frameStore;
    auto runFrame = [&] (float channel0, float channel1)
    {
        store.currentIndex = 3;
        std::fill (store.frames[3][0].magnitudes.begin(), store.frames[3][0].magnitudes.end(), channel0);
        std::fill (store.frames[3][1].magnitudes.begin(), store.frames[3][1].magnitudes.end(), channel1);
        fp->processFrame();
        return fp->silentFrames();
    };
    // At least two silent frames are needed for the loop to show the count rising before it
    // reaches the limit.
    ASSERT_GE (fp->silentFrameLimit, 2);
    EXPECT_EQ (runFrame (0.5f, 0.0f), 0);
    for (int expected = 1; expected <= fp->silentFrameLimit; ++expected)
        EXPECT_EQ (runFrame (0.0f, 0.0f), expected);
    EXPECT_EQ (runFrame (0.0f, 0.0f), fp->silentFrameLimit);
    // Even a quiet second channel gives the mean some energy, and that resets the count.
    EXPECT_EQ (runFrame (0.0f, 1.0e-3f), 0);
}

TEST (FilterProcessorSplitBin, MapsFrequenciesToBinsOfTheCurrentSize)
{
    // The expected values match rounding to the nearest bin of width rate / (2 × (numBins − 1)).
    // At 48000 Hz with 1025 bins the width is 23.4375 Hz, so 300 Hz is 12.8, which rounds to 13,
    // and 2000 Hz is 85.3, which rounds to 85.
    EXPECT_EQ (FilterProcessor::splitBin (300.0f, 1025, 48000.0), 13);
    EXPECT_EQ (FilterProcessor::splitBin (2000.0f, 1025, 48000.0), 85);
    EXPECT_EQ (FilterProcessor::splitBin (300.0f, 1025, 44100.0), 14);
    EXPECT_EQ (FilterProcessor::splitBin (2000.0f, 1025, 44100.0), 93);
    // Out-of-range and non-finite inputs stay within 0..numBins.
    EXPECT_EQ (FilterProcessor::splitBin (6000.0f, 513, 8000.0), 513);
    EXPECT_EQ (FilterProcessor::splitBin (300.0f, 1025, std::nan ("")), 0);
    EXPECT_EQ (FilterProcessor::splitBin (-5.0f, 1025, 48000.0), 0);
}
