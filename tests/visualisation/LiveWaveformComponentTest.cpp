#include "visualisation/LiveWaveformComponent.h"

#include "support/WaveformTraces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
void writeLevels (LevelRing& ring, const std::vector<float>& levels)
{
    ring.write (levels.data(), static_cast<int> (levels.size()));
}

// A display fed from its own level rings, as the editor feeds it.
struct FedWaveform
{
    UIContext context;
    LiveWaveformComponent w;

    FedWaveform (float rate, int latency)
    {
        context.inputLevelRing.reset();
        context.outputLevelRing.reset();
        w.inputRing = &context.inputLevelRing;
        w.outputRing = &context.outputLevelRing;
        w.updateRateValues (rate, latency);
    }

    // Writes both signals in blocks of 1000 samples, taking them into the traces after each.
    void feed (const std::vector<float>& input, const std::vector<float>& output)
    {
        const int total = static_cast<int> (std::min (input.size(), output.size()));
        for (int start = 0; start < total; start += 1000)
        {
            const int n = std::min (1000, total - start);
            context.inputLevelRing.write (input.data() + start, n);
            context.outputLevelRing.write (output.data() + start, n);
            w.pullLevels();
        }
    }
};
} // namespace

TEST (LiveWaveformComponent, RateValuesPerSampleRate)
{
    struct Case
    {
        float rate;
        int latency, samplesPerPoint, latencyPoints, cachedRate;
    };
    for (const auto& c : {Case{48000.0f, 5120, 420, 12, 48000}, Case{44100.0f, 5120, 457, 11, 44100},
                          Case{96000.0f, 10240, 210, 49, 96000}, Case{192000.0f, 20480, 105, 195, 192000},
                          Case{32000.0f, 2560, 630, 4, 32000}, Case{44100.5f, 5120, 457, 11, 44100}})
    {
        LiveWaveformComponent w;
        w.updateRateValues (c.rate, c.latency);
        EXPECT_EQ (w.samplesPerPoint, c.samplesPerPoint) << c.rate;
        EXPECT_EQ (w.latencyPoints, c.latencyPoints) << c.rate;
        EXPECT_EQ (w.latencySamples, c.latency) << c.rate;
        EXPECT_EQ (w.cachedSampleRate, c.cachedRate) << c.rate;
        // Both traces gather points of the size from which the latency in points was computed.
        EXPECT_EQ (w.channels[0]->samplesPerPoint, c.samplesPerPoint);
        EXPECT_EQ (w.channels[1]->samplesPerPoint, c.samplesPerPoint);
    }
}

TEST (LiveWaveformComponent, ChannelStoresOnePointPerReloadCount)
{
    WaveformChannel channel (600, 420);
    channel.clear();
    channel.pushLevel (0.5f); // after a clear the first value stores a (0, 0) point at once
    EXPECT_EQ (channel.nextIndex.load(), 1);
    EXPECT_EQ (channel.levels[1], juce::Range<float> (0.0f, 0.0f));
    EXPECT_EQ (channel.samplesToGo.load(), 420);

    for (int i = 0; i < 419; ++i)
        channel.pushLevel (i == 100 ? 0.9f : 0.1f);
    EXPECT_EQ (channel.nextIndex.load(), 1);
    channel.pushLevel (0.2f); // completes the point and opens the next one with this value
    EXPECT_EQ (channel.nextIndex.load(), 2);
    EXPECT_FLOAT_EQ (channel.levels[2].getStart(), 0.1f);
    EXPECT_FLOAT_EQ (channel.levels[2].getEnd(), 0.9f);
    EXPECT_EQ (channel.pending, juce::Range<float> (0.2f, 0.2f));

    WaveformChannel wrap (600, 1);
    wrap.clear();
    for (int i = 0; i < 600; ++i)
        wrap.pushLevel (0.0f);
    EXPECT_EQ (wrap.nextIndex.load(), 0); // the 600th store goes to index 0

    channel.clear();
    EXPECT_EQ (channel.nextIndex.load(), 2); // kept
    EXPECT_EQ (channel.levels[2], juce::Range<float>());
    EXPECT_EQ (channel.samplesToGo.load(), 0);
}

TEST (LiveWaveformComponent, PullMovesTheSameNumberFromBothRingsScaledAndRectified)
{
    UIContext context;
    context.inputLevelRing.reset();
    context.outputLevelRing.reset();
    writeLevels (context.inputLevelRing, std::vector<float> (1000, -0.5f));
    writeLevels (context.outputLevelRing, std::vector<float> (700, 0.25f));

    LiveWaveformComponent w;
    w.inputRing = &context.inputLevelRing;
    w.outputRing = &context.outputLevelRing;
    w.updateRateValues (48000.0f, 0);
    w.pullLevels();
    EXPECT_EQ (context.inputLevelRing.count(), 300);
    EXPECT_EQ (context.outputLevelRing.count(), 0);
    // 700 values: the (0, 0) point, one full point of 420, and 279 pending.
    EXPECT_EQ (w.channels[0]->nextIndex.load(), 2);
    EXPECT_EQ (w.channels[1]->nextIndex.load(), 2);
    EXPECT_FLOAT_EQ (w.channels[0]->levels[2].getEnd(), 0.6f);
    EXPECT_FLOAT_EQ (w.channels[1]->levels[2].getEnd(), 0.3f);

    LiveWaveformComponent unattached;
    unattached.pullLevels();
    EXPECT_EQ (unattached.channels[0]->nextIndex.load(), 0);
}

// The output trace is the input delayed by the processing latency: a click in the input that comes out
// `latency` samples later must be drawn at the same x in both traces, at every rate, however far from an
// audio rate (one far above gathers a point per sample), and when a rate that is no rate (0, negative,
// NaN, infinite) comes with another latency: it is ignored, and the display goes on as it was. A latency
// below zero is none.
TEST (LiveWaveformComponent, OutputTraceLinesUpWithTheInputByTheLatencyAtEveryRate)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float rate;
        int latency;
        int delay;                 // where the output's click comes, in samples after the input's
        int tail;                  // samples written after the output's click
        bool ignoredRates = false; // then told 0, -48000, NaN and infinity with a latency of 99999
    };
    for (const auto& c : {Case{44100.0f, 5120, 5120, 20000}, Case{48000.0f, 5120, 5120, 20000},
                          Case{96000.0f, 10240, 10240, 20000}, Case{192000.0f, 20480, 20480, 20000},
                          Case{32000.0f, 2560, 2560, 20000}, Case{44100.0f, 5120, 5120, 20000, true},
                          Case{3.0e38f, 100, 100, 300}, Case{48000.0f, -5000, 0, 20000}})
    {
        FedWaveform fed (c.rate, c.latency);
        auto& w = fed.w;
        if (c.ignoredRates)
            for (const float rate : {0.0f, -48000.0f, nan, inf})
                w.updateRateValues (rate, 99999);

        const int click = 1000;
        const auto total = static_cast<size_t> (click + c.delay + c.tail);
        std::vector<float> input (total, 0.0f), output (total, 0.0f);
        input[static_cast<size_t> (click)] = 1.0f;
        output[static_cast<size_t> (click + c.delay)] = 1.0f;
        fed.feed (input, output);

        const int inPoint = newestLoudPoint (*w.channels[0], 1.0f);
        const int outPoint = newestLoudPoint (*w.channels[1], 1.0f);
        ASSERT_GE (inPoint, 0) << c.rate;
        ASSERT_GE (outPoint, 0) << c.rate;
        const int inX = drawnPosition (w, 0, inPoint);
        const int outX = drawnPosition (w, 1, outPoint);
        // Within one point: the latency is rounded to whole points.
        EXPECT_LE (std::abs (inX - outX), 1) << c.rate << " Hz: input at " << inX << ", output at " << outX;
        EXPECT_GT (inX, 0) << c.rate;
    }
}

// Loud audio, yet nothing of either trace is drawn where the latency reaches back further than the display
// (a point per sample at a rate far above audio rates, or a latency of minutes) or where a point would take
// longer than any audio lasts (a rate far below 1 Hz).
TEST (LiveWaveformComponent, NoTraceWhereTheLatencyOrAPointOutlastsTheDisplay)
{
    struct Case
    {
        float rate;
        int latency;
    };
    for (const auto& c : {Case{3.0e38f, 5120}, Case{48000.0f, 10000000}, Case{1.0e-30f, 5120}})
    {
        FedWaveform fed (c.rate, c.latency);
        auto& w = fed.w;
        const std::vector<float> loud (100000, 0.8f);
        fed.feed (loud, loud);

        w.setSize (600, 100);
        juce::Image canvas (juce::Image::ARGB, 600, 100, true);
        {
            juce::Graphics g (canvas);
            w.paint (g);
        }
        int lit = 0;
        for (int y = 1; y < 99; ++y)
            for (int x = 1; x < 599; ++x)
                lit += canvas.getPixelAt (x, y) == juce::Colour (0xff000000) ? 0 : 1;
        EXPECT_EQ (lit, 0) << c.rate << " Hz, latency " << c.latency;
    }
}

TEST (LiveWaveformComponent, LevelPathScaleAndAutomaticGainDecrease)
{
    LiveWaveformComponent w;
    EXPECT_FLOAT_EQ (w.levelFraction (1.0f), 1.0f);
    EXPECT_FLOAT_EQ (w.levelFraction (std::exp (-6.0f)), 0.0f);
    EXPECT_EQ (w.levelFraction (0.0f), 0.0f);
    EXPECT_EQ (w.levelFraction (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ (w.levelFraction (std::numeric_limits<float>::infinity()), 0.0f);

    std::vector<juce::Range<float>> levels (600, juce::Range<float> (0.0f, 0.1f));
    levels[10] = {0.0f, 1.0f};
    juce::Path path;
    w.buildLevelPath (path, levels.data(), 600, 0, 588);
    EXPECT_FLOAT_EQ (w.displayGain, 0.96f);
    EXPECT_FLOAT_EQ (path.getBounds().getHeight(), 1.0f);
    EXPECT_FLOAT_EQ (path.getBounds().getWidth(), 587.0f);

    // In one paint the output path is built with the gain the input path already lowered.
    w.displayGain = 1.0f;
    w.channels[0]->levels.set (5, {0.0f, 1.5f});
    w.channels[1]->levels.set (5, {0.0f, 1.5f});
    w.setSize (300, 100);
    juce::Image canvas (juce::Image::ARGB, 300, 100, true);
    {
        juce::Graphics g (canvas);
        w.paint (g);
    }
    EXPECT_FLOAT_EQ (w.displayGain, 0.92f);

    juce::Path empty;
    const float before = w.displayGain;
    w.buildLevelPath (empty, levels.data(), 600, 0, 0);
    EXPECT_TRUE (empty.isEmpty());
    EXPECT_EQ (w.displayGain, before);
}

TEST (LiveWaveformComponent, DragAndWheelRulesOfTheDisplayGain)
{
    LiveWaveformComponent w;
    w.applyDragDistance (-11000); // 1 + 11 = 12
    EXPECT_FLOAT_EQ (w.displayGain, 12.0f);
    w.applyWheelDelta (-0.05f); // 12.06 limited to 5
    EXPECT_FLOAT_EQ (w.displayGain, 5.0f);
    w.applyWheelDelta (0.0025f);
    EXPECT_FLOAT_EQ (w.displayGain, 5.0f);
    w.applyWheelDelta (0.003f); // the float nearest 0.003 lies above it
    EXPECT_FLOAT_EQ (w.displayGain, static_cast<float> (5.0 - 0.003f * 1.2));
    w.applyDragDistance (-100000);
    EXPECT_FLOAT_EQ (w.displayGain, 20.0f);
    w.applyDragDistance (100000);
    EXPECT_FLOAT_EQ (w.displayGain, 0.5f);
    w.applyWheelDelta (std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ (w.displayGain, 0.5f);

    w.displayGain = 0.3f; // below 0.5 after automatic decreases: the next step brings it back
    w.applyDragDistance (0);
    EXPECT_FLOAT_EQ (w.displayGain, 0.5f);
}

TEST (LiveWaveformComponent, PaintDrawsBothTracesUnderTheVignetteAndBorder)
{
    LiveWaveformComponent w;
    w.setSize (600, 100);
    ASSERT_NE (w.vignette, nullptr);
    EXPECT_EQ (w.vignette->getPixelAt (300, 50).getAlpha(), 0);
    EXPECT_EQ (w.vignette->getPixelAt (0, 0).getAlpha(), 0x99);

    for (int i = 0; i < 600; ++i)
    {
        w.channels[0]->levels.set (i, {0.0f, 0.5f});
        w.channels[1]->levels.set (i, {0.0f, 0.01f});
    }
    juce::Image canvas (juce::Image::ARGB, 600, 100, true);
    {
        juce::Graphics g (canvas);
        w.paint (g);
    }
    // Output (cyan) near the bottom, input (translucent white) above it, black at the top.
    const auto low = canvas.getPixelAt (300, 95);
    EXPECT_GT (low.getGreen(), 200);
    EXPECT_LT (low.getRed(), 100);
    const auto middle = canvas.getPixelAt (300, 50);
    EXPECT_EQ (middle.getRed(), middle.getBlue());
    EXPECT_GT (middle.getRed(), 50);
    EXPECT_EQ (canvas.getPixelAt (300, 5), juce::Colour (0xff000000));
    EXPECT_EQ (canvas.getPixelAt (300, 0), juce::Colour (0xff6e6e6e));
}
