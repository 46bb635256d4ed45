/*
 * Tests the gain display. GainAxis maps frequencies, FFT bins and levels to pixel positions.
 * GainGraph drains gain frames from a FrameFifo on each update, smooths them into curves and
 * derives the axis bounds from the sample rate, the FFT size and the reduction parameters.
 * GainVisualizer lays out the graph and the band overlay and drives both from its timer. The tests
 * set parameters, queue, rate and FFT size through a DisplayContext, call update or timerCallback
 * directly, and paint into an image to check pixels.
 */
#include "VisualisationFixture.h"

#include "visualisation/GainAxis.h"
#include "visualisation/GainGraph.h"
#include "visualisation/GainVisualizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();

// This is the axis for 48 kHz with an FFT of 2048, spanning bins 3 to 334 of 1025, each 24000 /
// 1025 Hz wide. That runs from about 70.24 Hz to 7820.5 Hz, which matches the first case of
// FrequencyRangeFollowsRateAndFftSize.
GainAxis axisAt48k()
{
    GainAxis axis;
    axis.lastBin = 334.0f;
    axis.logLastBin = static_cast<float> (std::log (334.0));
    axis.logMinFreq = std::log (3.0f / 1025.0f * 24000.0f);
    axis.logMaxFreq = std::log (334.0f / 1025.0f * 24000.0f);
    axis.minDb = -45.0f;
    return axis;
}

// Fills every display bin with the same linear gain. An ASSERT in a void helper returns only from
// the helper, so a full queue fails the test while the caller goes on.
void pushGains (FrameFifo& fifo, float gain)
{
    const std::vector<float> frame (kDisplayBins, gain);
    ASSERT_TRUE (fifo.push (frame.data()));
}
} // namespace

TEST (GainAxis, FrequencyBinAndLevelPositionsAtTheirCheckPoints)
{
    const auto axis = axisAt48k();
    // The span runs from x 2 to width - 2. 100 Hz lies at ln(100/70.24) / ln(7820.5/70.24) =
    // 0.0750 of it, and 2 + 0.0750 * 632 = 49.37. Frequencies outside the span clamp to its ends.
    EXPECT_NEAR (axis.frequencyPosition (100.0f, 636), 49.37f, 0.01f);
    EXPECT_NEAR (axis.frequencyPosition (1000.0f, 636), 358.17f, 0.01f);
    EXPECT_NEAR (axis.frequencyPosition (3000.0f, 636), 505.50f, 0.01f);
    EXPECT_EQ (axis.frequencyPosition (8000.0f, 636), 634.0f);
    EXPECT_EQ (axis.frequencyPosition (9000.0f, 636), 634.0f);
    EXPECT_EQ (axis.frequencyPosition (0.0f, 636), 2.0f);
    EXPECT_EQ (axis.frequencyPosition (20.0f, 636), 2.0f);

    struct BinCase
    {
        int bin;
        float x;
    };
    // Bin b sits at 2 + 632 * ln(b/3) / ln(334/3). Bin 4 gives 40.6, truncated to 40, and bin 333
    // gives 633.6. Bins below the first shown bin, 3, clamp to the left edge.
    for (const auto& c : {BinCase{0, 2}, BinCase{1, 2}, BinCase{3, 2}, BinCase{4, 40}, BinCase{5, 70},
                          BinCase{333, 633}, BinCase{334, 634}})
        EXPECT_EQ (std::trunc (axis.binPosition (c.bin, 636)), c.x) << "bin " << c.bin;

    EXPECT_EQ (std::trunc (axis.levelPosition (0.0f, 156)), 10.0f);
    EXPECT_EQ (std::trunc (axis.levelPosition (-40.0f, 156)), 132.0f);
    EXPECT_EQ (std::trunc (axis.levelPosition (-45.0f, 156)), 147.0f);
    EXPECT_EQ (std::trunc (axis.levelPosition (-std::numeric_limits<float>::infinity(), 156)), 147.0f);
    EXPECT_EQ (axis.levelPosition (-20.0f, 156, true), 10.0f);
    EXPECT_TRUE (std::isfinite (axis.levelPosition (notANumber, 156)));
}

TEST (GainAxis, BeforeTheFirstTickTheSpanIsEmpty)
{
    GainAxis axis;
    // On the axis as constructed, 100 Hz clamps to the right end at width - 2 = 98 and 2 Hz to the
    // left end at 2.
    EXPECT_EQ (axis.frequencyPosition (100.0f, 100), 98.0f);
    EXPECT_EQ (axis.frequencyPosition (2.0f, 100), 2.0f);
    // A frequency exactly on an empty span has no position; the graph and the strip never draw it.
    axis.logMinFreq = axis.logMaxFreq = std::log (100.0f);
    EXPECT_TRUE (std::isnan (axis.frequencyPosition (100.0f, 100)));
}

TEST (GainGraph, LabelTextsAndLevelGrid)
{
    struct Case
    {
        float hz;
        const char* text;
    };
    for (const auto& c :
         {Case{100.0f, "100Hz"}, Case{300.0f, "300Hz"}, Case{999.6f, "1000Hz"}, Case{1000.0f, "1kHz"},
          Case{1500.0f, "1.5kHz"}, Case{3000.0f, "3kHz"}, Case{12345.0f, "12.3kHz"}})
        EXPECT_EQ (formatFrequencyLabel (c.hz), juce::String (c.text)) << c.hz;
    EXPECT_EQ (GainGraph::formatLevelLabel (0.0f), "0dB");
    EXPECT_EQ (GainGraph::formatLevelLabel (-5.0f), "-5dB");
    EXPECT_EQ (GainGraph::formatLevelLabel (-39.6f), "-40dB");

    DisplayContext fixture;
    GainAxis axis;
    // The graph reads the axis it was given, so changing axis.minDb below changes the grid it
    // computes.
    GainGraph graph (fixture.context, axis);
    struct GridCase
    {
        float minDb;
        std::vector<float> levels;
    };
    // The step widens with the range: 2 dB for 10 dB, 5 dB for 30 dB, and 10 dB for 45 dB and 65
    // dB. Levels run from 0 down to the last step not below minDb.
    for (const auto& c :
         {GridCase{-45.0f, {0, -10, -20, -30, -40}}, GridCase{-10.0f, {0, -2, -4, -6, -8, -10}},
          GridCase{-30.0f, {0, -5, -10, -15, -20, -25, -30}},
          GridCase{-65.0f, {0, -10, -20, -30, -40, -50, -60}}})
    {
        axis.minDb = c.minDb;
        EXPECT_EQ (graph.levelGridLevels(), c.levels) << c.minDb;
    }
    axis.minDb = notANumber;
    EXPECT_TRUE (graph.levelGridLevels().size() <= 1);
}

TEST (GainGraph, CurvePointsAreThinnedToTenPixels)
{
    DisplayContext fixture;
    GainAxis axis = axisAt48k();
    GainGraph graph (fixture.context, axis);
    graph.setFifo (&fixture.context.gainFifo);
    // Low bins lie tens of pixels apart and are all kept (bins 3, 4 and 5 at x 2, 40 and 70),
    // while higher ones are thinned. At width 12, only the two ends remain.
    const auto bins = graph.curvePointBins (636);
    ASSERT_EQ (bins.size(), 51u);
    EXPECT_EQ (bins.front(), 3);
    EXPECT_EQ (bins[1], 4);
    EXPECT_EQ (bins[2], 5);
    EXPECT_EQ (bins.back(), 333);
    EXPECT_EQ (graph.curvePointBins (12), (std::vector<int>{3, 333}));
}

TEST (GainGraph, SetFifoSizesTheCurvesEvenBeforeTheQueueHasSlots)
{
    DisplayContext fixture;
    GainAxis axis;
    GainGraph graph (fixture.context, axis);
    FrameFifo unprepared;
    graph.setFifo (&unprepared);
    EXPECT_EQ (graph.frame.size(), 334u);
    EXPECT_EQ (axis.lastBin, 334.0f);
    // ln(334) = 5.811141.
    EXPECT_FLOAT_EQ (axis.logLastBin, 5.811141f);
    graph.update(); // drains nothing, does not fail
}

TEST (GainGraph, LevelRangeFollowsTheReductionSettings)
{
    DisplayContext fixture;
    GainAxis axis;
    GainGraph graph (fixture.context, axis);
    graph.setFifo (&fixture.context.gainFifo);
    struct Case
    {
        float reduction, band1, band2, band3;
        bool focus;
        float minDb;
    };
    // The cases fit minDb = -(reduction + 5), adding the largest band reduction when focus is on,
    // held between -65 and -10. For example, 20 + 5 + 5 gives -30, 40 + 40 + 5 clamps to -65, and
    // 0 - 40 + 5 clamps to -10.
    for (const auto& c :
         {Case{40, 0, 0, 0, false, -45}, Case{0, 0, 0, 0, false, -10}, Case{30, 0, 0, 0, false, -35},
          Case{20, -10, 5, 0, true, -30}, Case{40, 40, 0, 0, true, -65}, Case{0, -40, -40, -40, true, -10},
          Case{20, -10, 5, 0, false, -25}})
    {
        fixture.setParameter ("max_reduction", c.reduction);
        fixture.setParameter ("max_reduction_band1", c.band1);
        fixture.setParameter ("max_reduction_band2", c.band2);
        fixture.setParameter ("max_reduction_band3", c.band3);
        fixture.setParameter ("spectralfocus", c.focus ? 1.0f : 0.0f);
        graph.update();
        EXPECT_FLOAT_EQ (axis.minDb, c.minDb) << c.reduction << " " << c.focus;
    }

    // A reduction that is not a number gives the widest range rather than an unusable one.
    graph.maxReduction->store (notANumber);
    graph.update();
    EXPECT_EQ (axis.minDb, -65.0f);
}

TEST (GainGraph, FrequencyRangeFollowsRateAndFftSize)
{
    DisplayContext fixture;
    GainAxis axis;
    GainGraph graph (fixture.context, axis);
    graph.setFifo (&fixture.context.gainFifo);
    struct Case
    {
        float rate, fft, low, high;
    };
    // Each bound is a bin times the bin width (rate / 2) / (fft / 2 + 1), with the low bound at
    // bin 3 and the high bound at bin 334. At 32 kHz with an FFT of 1024, the low bound is 3 *
    // 16000 / 513 = 93.567 Hz.
    for (const auto& c : {Case{48000, 2048, 70.244f, 7820.49f}, Case{44100, 2048, 64.537f, 7185.07f},
                          Case{96000, 4096, 70.278f, 7824.30f}, Case{32000, 1024, 93.567f, 10417.15f}})
    {
        fixture.context.sampleRate = c.rate;
        fixture.context.fftSize = c.fft;
        graph.update();
        EXPECT_NEAR (std::exp (axis.logMinFreq), c.low, c.low * 1e-4f) << c.rate;
        EXPECT_NEAR (std::exp (axis.logMaxFreq), c.high, c.high * 1e-4f) << c.rate;
    }

    // A rate that is not usable (as an absurd host rate arrives in single precision) is taken as 48 kHz,
    // here with the FFT size of 1024 from the last case.
    for (const float rate : {0.0f, notANumber, -1.0f, std::numeric_limits<float>::infinity()})
    {
        // A good rate is set first so that the bounds differ beforehand; the fallback then gives 3
        // * 24000 / 513 = 140.351 Hz.
        fixture.context.sampleRate = 32000.0f;
        graph.update();
        fixture.context.sampleRate = rate;
        graph.update();
        EXPECT_NEAR (std::exp (axis.logMinFreq), 140.351f, 0.01f) << rate;
        EXPECT_NEAR (std::exp (axis.logMaxFreq), 15625.73f, 1.0f) << rate;
    }
    // An FFT size that is not usable keeps the last good bounds.
    const float low = axis.logMinFreq;
    // The rate changes too, so a recompute would move the low bound to 93.567 Hz; seeing 140.351
    // shows the bounds were left alone.
    fixture.context.sampleRate = 32000.0f;
    fixture.context.fftSize = notANumber;
    graph.update();
    EXPECT_EQ (axis.logMinFreq, low);
}

TEST (GainGraph, CurvesTakeOneStepPerTickFromTheNewestFrame)
{
    DisplayContext fixture;
    GainAxis axis;
    GainGraph graph (fixture.context, axis);
    graph.setFifo (&fixture.context.gainFifo);
    auto& fifo = fixture.context.gainFifo;

    graph.update();
    EXPECT_EQ (graph.smoothedDb[10], 0.0f); // no frame: unchanged

    pushGains (fifo, 1.0f);
    pushGains (fifo, 0.5f);
    pushGains (fifo, 0.0f); // only this one counts: minus infinity dB, clamped to minDb -45
    graph.update();
    EXPECT_EQ (fifo.readIndex.load(), fifo.writeIndex.load());
    // Each tick moves 30 % of the way to the target: 0.3 * (-45 - 0) = -13.5. After 13 ticks,
    // 0.7^13 = 0.0097 of the distance is left, within the 0.45 dB allowed.
    EXPECT_FLOAT_EQ (graph.smoothedDb[10], -13.5f);
    EXPECT_FLOAT_EQ (graph.envelopeDb[10], -13.5f);

    for (int tick = 1; tick < 13; ++tick)
    {
        pushGains (fifo, 0.0f);
        graph.update();
    }
    EXPECT_NEAR (graph.smoothedDb[10], -45.0f, 0.45f); // within 1 % after 13 ticks

    // Back to unity: the smoothed curve returns as fast, the envelope by 2 % of the distance per tick.
    const float envelopeBefore = graph.envelopeDb[10];
    pushGains (fifo, 1.0f);
    graph.update();
    EXPECT_NEAR (graph.envelopeDb[10], envelopeBefore * 0.98f, 1e-4f);

    // Gains that are not numbers or are negative move neither curve.
    const float smoothedBefore = graph.smoothedDb[20];
    std::vector<float> bad (kDisplayBins, notANumber);
    bad[20] = -1.0f;
    fifo.push (bad.data());
    graph.update();
    EXPECT_EQ (graph.smoothedDb[20], smoothedBefore);
    EXPECT_TRUE (std::isfinite (graph.smoothedDb[21]));
}

TEST (GainGraph, PaintsGridsAndCurvesWithoutFailingOnAnEmptySpan)
{
    DisplayContext fixture;
    GainAxis axis;
    GainGraph graph (fixture.context, axis);
    graph.setSize (636, 156);
    juce::Image canvas (juce::Image::ARGB, 636, 156, true);
    {
        juce::Graphics g (canvas); // before any tick: an empty frequency span, no curves
        graph.paint (g);
    }
    EXPECT_TRUE (graph.curvePath.isEmpty());

    // With no queue, the default settings give minDb -45, so the level grid is drawn.
    graph.update(); // no queue yet: the axis follows the settings, nothing else
    canvas.clear (canvas.getBounds());
    {
        juce::Graphics g (canvas);
        graph.paint (g);
    }
    // The -20 dB grid line lies at y = trunc(10 + 0.444 * 138) = 71, drawn one pixel wide on that row.
    const int lineRed = std::max (canvas.getPixelAt (30, 70).getRed(), canvas.getPixelAt (30, 71).getRed());
    EXPECT_GT (lineRed, 0x10);
    // Row 64 lies between the -10 dB line near row 40 and the -20 dB line, so it stays black.
    EXPECT_EQ (canvas.getPixelAt (30, 64).getRed(), 0);

    graph.setFifo (&fixture.context.gainFifo);
    for (int i = 0; i < 20; ++i)
    {
        pushGains (fixture.context.gainFifo, 0.01f); // -40 dB
        graph.update();
    }
    {
        juce::Graphics g (canvas);
        graph.paint (g);
    }
    EXPECT_FALSE (graph.curvePath.isEmpty());
    // Above the level axis, which starts 10 rows down, the pixel is opaque black.
    EXPECT_EQ (canvas.getPixelAt (560, 3), juce::Colour (0xff000000));
    // The white area hangs from the top of the axis down to about -40 dB (y 132).
    EXPECT_GT (canvas.getPixelAt (318, 100).getRed(), 0x20);
    EXPECT_EQ (canvas.getPixelAt (318, 145).getRed(), 0);
}

TEST (GainVisualizer, ConstructionLayoutAndStripVisibility)
{
    DisplayContext fixture;
    GainVisualizer panel (fixture.context);
    EXPECT_TRUE (panel.isFeeding());
    EXPECT_EQ (panel.axis.lastBin, 334.0f);
    EXPECT_EQ (panel.gainGraph.fifo, &fixture.context.gainFifo);
    // JUCE paints later children over earlier ones, so the band overlay is drawn over the graph.
    EXPECT_EQ (panel.getIndexOfChildComponent (&panel.gainGraph), 0);
    EXPECT_EQ (panel.getIndexOfChildComponent (&panel.bandVisualizer), 1);
    EXPECT_TRUE (panel.bandVisualizer.isVisible());

    panel.setSize (640, 160);
    EXPECT_EQ (panel.gainGraph.getBounds(), juce::Rectangle<int> (2, 2, 636, 156));
    EXPECT_EQ (panel.bandVisualizer.getBounds(), juce::Rectangle<int> (2, 2, 636, 156));
    // A size smaller than the 2-pixel inset on each side gives empty bounds, not negative ones.
    panel.setSize (4, 3);
    EXPECT_EQ (panel.gainGraph.getBounds(), juce::Rectangle<int> (2, 2, 0, 0));
    panel.setSize (640, 160);

    panel.timerCallback();
    EXPECT_FALSE (panel.bandVisualizer.isVisible());
    EXPECT_NEAR (std::exp (panel.axis.logMinFreq), 70.244f, 0.01f);
    EXPECT_EQ (panel.axis.minDb, -45.0f);

    fixture.setParameter ("spectralfocus", 1.0f);
    fixture.setParameter ("band1-2", 1000.0f);
    panel.timerCallback();
    EXPECT_TRUE (panel.bandVisualizer.isVisible());
    EXPECT_EQ (panel.bandVisualizer.split1Hz, 1000.0f);
    EXPECT_NEAR (panel.bandVisualizer.split1X, 358.17f, 0.01f); // over the graph's grid line

    // Focus at 1 shows the overlay; 0.5 and NaN both hide it.
    for (const float raw : {0.5f, notANumber})
    {
        panel.spectralFocus->store (raw);
        panel.timerCallback();
        EXPECT_FALSE (panel.bandVisualizer.isVisible()) << raw;
    }
}
