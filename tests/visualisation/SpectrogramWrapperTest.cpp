/*
 * Tests SpectrogramWrapper, which holds three spectrogram views and a waveform view and chooses
 * among them from the display-mode user setting. Each test builds a DisplayContext and may store a
 * mode under DisplayMode::settingKey before the wrapper exists. Modes then change through
 * setViewMode, which writes the setting and dispatches the change message at once, so the wrapper
 * reacts before the call returns. timerCallback is called by hand in place of the real timer, and
 * the tests read the FIFO indices to see which queues a tick drained.
 */
#include "VisualisationFixture.h"

#include "visualisation/DisplayMode.h"
#include "visualisation/SpectrogramWrapper.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace
{
void pushFrames (FrameFifo& fifo, int count, float magnitude)
{
    const std::vector<float> frame (kDisplayBins, magnitude);
    for (int i = 0; i < count; ++i)
        fifo.push (frame.data());
}

// Counts frames written but not yet read, wrapping through capacity(): with capacity 8, read index
// 6 and write index 2, 8 - (6 - 2) = 4 frames are waiting.
int waiting (const FrameFifo& fifo)
{
    const int r = fifo.readIndex.load(), w = fifo.writeIndex.load();
    return w >= r ? w - r : fifo.capacity() - (r - w);
}

// Alpha is ignored, so transparent black and opaque black both count as dark.
bool isDark (juce::Colour c)
{
    return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
}

// The visibility of the wrapper and its four views in one value, so each case compares all five at
// once.
struct Visibility
{
    bool wrapper, input, output, removed, waveform;
    bool operator== (const Visibility& o) const
    {
        return wrapper == o.wrapper && input == o.input && output == o.output && removed == o.removed &&
               waveform == o.waveform;
    }
};

Visibility visibilityOf (const SpectrogramWrapper& w)
{
    return {w.isVisible(), w.inputSpectrogram.isVisible(), w.outputSpectrogram.isVisible(),
            w.removedSpectrogram.isVisible(), w.waveform.isVisible()};
}
} // namespace

// With no stored setting the wrapper takes mode 4: only the waveform is shown, over the whole
// area, and the timer runs. The remaining checks show that each view is connected to the context's
// own queue or ring, and that the waveform is the fourth child.
TEST (SpectrogramWrapper, OpensInWaveformModeWhenTheSettingIsMissing)
{
    DisplayContext fixture;
    SpectrogramWrapper wrapper (fixture.context);
    wrapper.setSize (640, 165);
    EXPECT_EQ (wrapper.viewMode, 4);
    EXPECT_TRUE ((visibilityOf (wrapper) == Visibility{true, false, false, false, true}));
    EXPECT_EQ (wrapper.waveform.getBounds(), juce::Rectangle<int> (0, 0, 640, 165));
    EXPECT_TRUE (wrapper.isFeeding());
    EXPECT_EQ (wrapper.inputSpectrogram.fifo, &fixture.context.inputSpectrumFifo);
    EXPECT_EQ (wrapper.removedSpectrogram.frame.size(), 334u);
    EXPECT_EQ (wrapper.waveform.inputRing, &fixture.context.inputLevelRing);
    EXPECT_EQ (wrapper.getIndexOfChildComponent (&wrapper.waveform), 3);
}

TEST (SpectrogramWrapper, EachModeShowsItsDisplaysAndRunsOrStopsTheTimer)
{
    struct Case
    {
        int mode;
        Visibility visible;
        bool timer;
        int shown; // what the wrapper settles on (values it does not know give the default)
    };
    DisplayContext fixture;
    SpectrogramWrapper wrapper (fixture.context);
    wrapper.setSize (640, 165);
    const Visibility waveformOnly{true, false, false, false, true};
    // Modes 1 to 3 show spectrograms and 4 the waveform. Mode 5 hides the wrapper and stops the
    // timer but leaves the waveform marked visible. Mode 6 hides the wrapper and keeps whichever
    // view the previous mode had shown marked visible: the output view after mode 2, the waveform
    // after 7. The values 0, 7 and -3 are unknown and all settle on 4.
    for (const auto& c :
         {Case{1, {true, true, true, false, false}, true, 1},
          Case{2, {true, false, true, false, false}, true, 2},
          Case{3, {true, false, false, true, false}, true, 3}, Case{4, waveformOnly, true, 4},
          Case{5, {false, false, false, false, true}, false, 5},
          Case{2, {true, false, true, false, false}, true, 2},
          Case{6, {false, false, true, false, false}, false, 6}, Case{7, waveformOnly, true, 4},
          Case{6, {false, false, false, false, true}, false, 6}, Case{0, waveformOnly, true, 4},
          Case{2, {true, false, true, false, false}, true, 2}, Case{-3, waveformOnly, true, 4}})
    {
        fixture.setViewMode (c.mode);
        EXPECT_EQ (wrapper.viewMode, c.shown) << "mode " << c.mode;
        EXPECT_TRUE (visibilityOf (wrapper) == c.visible) << "mode " << c.mode;
        EXPECT_EQ (wrapper.isFeeding(), c.timer) << "mode " << c.mode;
    }
}

// Mode 1 stacks the input view above the output view with one row of overlap: at height 165 the
// input takes rows 0 to 81 and the output starts at row 81 with the remaining 84 rows. At height
// 164 only the output loses a row. Mode 3 gives the removed view the full height.
TEST (SpectrogramWrapper, LayoutOfTheStackedSpectrograms)
{
    DisplayContext fixture;
    fixture.userSettings().setValue (DisplayMode::settingKey, 1);
    SpectrogramWrapper wrapper (fixture.context);
    wrapper.setSize (640, 165);
    EXPECT_EQ (wrapper.inputSpectrogram.getBounds(), juce::Rectangle<int> (0, 0, 640, 82));
    EXPECT_EQ (wrapper.outputSpectrogram.getBounds(), juce::Rectangle<int> (0, 81, 640, 84));
    wrapper.setSize (640, 164);
    EXPECT_EQ (wrapper.inputSpectrogram.getBounds(), juce::Rectangle<int> (0, 0, 640, 82));
    EXPECT_EQ (wrapper.outputSpectrogram.getBounds(), juce::Rectangle<int> (0, 81, 640, 83));
    fixture.setViewMode (3);
    EXPECT_EQ (wrapper.removedSpectrogram.getBounds(), juce::Rectangle<int> (0, 0, 640, 164));
}

// Mode 2 shows only the output view, so a tick drains the output FIFO and leaves the input's
// backlog of 3 frames untouched.
TEST (SpectrogramWrapper, TimerDrainsOnlyTheShownQueues)
{
    DisplayContext fixture;
    auto& ctx = fixture.context;
    fixture.userSettings().setValue (DisplayMode::settingKey, 2);
    SpectrogramWrapper wrapper (ctx);
    wrapper.setSize (640, 165);

    pushFrames (ctx.inputSpectrumFifo, 3, 1.0f);
    pushFrames (ctx.outputSpectrumFifo, 3, 1.0f);
    wrapper.timerCallback();
    EXPECT_EQ (waiting (ctx.outputSpectrumFifo), 0);
    EXPECT_EQ (waiting (ctx.inputSpectrumFifo), 3);
    // Full-scale frames light the newest column with the top colour of the palette.
    EXPECT_EQ (wrapper.outputSpectrogram.image->getPixelAt (249, 80), juce::Colour (0xfffcfdbf));

    // After the switch to input-over-output, the input view is blank and ignores its backlog.
    fixture.setViewMode (1);
    // The reset drops the backlog by moving the read index, as the unchanged write index of 3
    // shows, and clears the output image to black.
    EXPECT_EQ (waiting (ctx.inputSpectrumFifo), 0);
    EXPECT_EQ (ctx.inputSpectrumFifo.writeIndex.load(), 3);
    EXPECT_TRUE (isDark (wrapper.outputSpectrogram.image->getPixelAt (249, 40)));
    wrapper.timerCallback();
    EXPECT_TRUE (isDark (wrapper.inputSpectrogram.image->getPixelAt (249, 40)));

    pushFrames (ctx.inputSpectrumFifo, 1, 0.0f);
    wrapper.timerCallback();
    // 0xff000004 is the palette's first colour, one blue step away from the opaque black a reset
    // leaves, which is how a drawn column is told apart from a cleared one.
    EXPECT_EQ (wrapper.inputSpectrogram.image->getPixelAt (249, 40), juce::Colour (0xff000004));

    // Any settings change, even of an unrelated key, resets the views and drops their backlog.
    pushFrames (ctx.outputSpectrumFifo, 2, 1.0f);
    fixture.userSettings().setValue ("ui_scaling", 3);
    fixture.userSettings().dispatchPendingMessages();
    // viewMode stays 1 because the mode setting itself did not change.
    EXPECT_EQ (wrapper.viewMode, 1);
    EXPECT_EQ (waiting (ctx.outputSpectrumFifo), 0);
    EXPECT_EQ (wrapper.inputSpectrogram.image->getPixelAt (249, 40), juce::Colour (0xff000000));
}

// At 44.1 kHz a point covers 457 samples, so 5120 latency samples span 11 whole points. One tick
// empties the input ring into the trace.
TEST (SpectrogramWrapper, WaveformModeFeedsTheTracesAndFollowsTheRate)
{
    DisplayContext fixture;
    auto& ctx = fixture.context;
    SpectrogramWrapper wrapper (ctx);
    wrapper.setSize (640, 165);
    EXPECT_EQ (wrapper.waveform.samplesPerPoint, 420);

    ctx.sampleRate = 44100.0f;
    ctx.latencySamples = 5120;
    const std::vector<float> levels (1000, 0.5f);
    ctx.inputLevelRing.write (levels.data(), 1000);
    ctx.outputLevelRing.write (levels.data(), 1000);
    wrapper.timerCallback();
    EXPECT_EQ (wrapper.waveform.samplesPerPoint, 457);
    EXPECT_EQ (wrapper.waveform.latencyPoints, 11);
    EXPECT_EQ (ctx.inputLevelRing.count(), 0);
    EXPECT_EQ (wrapper.waveform.channels[0]->nextIndex.load(), 3); // (0,0) point, then 2 x 457

    // Choosing the traces once more wipes both.
    fixture.setViewMode (4);
    // The tick had written levels[3]; selecting the mode again leaves an empty range there.
    EXPECT_EQ (wrapper.waveform.channels[0]->levels[3], juce::Range<float>());
    EXPECT_EQ (wrapper.waveform.channels[1]->samplesToGo.load(), 0);

    // An unusable rate falls back to 48 kHz; a latency change alone still moves the trace.
    ctx.sampleRate = std::numeric_limits<float>::quiet_NaN();
    wrapper.timerCallback();
    // After the fallback, 12 and then 6 points are the whole points in 5120 and 2560 samples at
    // 420 samples per point, the starting value.
    EXPECT_EQ (wrapper.waveform.cachedSampleRate, 48000);
    EXPECT_EQ (wrapper.waveform.latencyPoints, 12);
    ctx.latencySamples = 2560;
    wrapper.timerCallback();
    EXPECT_EQ (wrapper.waveform.latencyPoints, 6);
}

// Opening in mode 6 hides the wrapper, yet its timer runs and a tick does nothing. Only the next
// settings message, from any key, stops the timer.
TEST (SpectrogramWrapper, OpeningInAHiddenModeRunsTheTimerUntilTheNextSettingsMessage)
{
    DisplayContext fixture;
    fixture.userSettings().setValue (DisplayMode::settingKey, 6);
    SpectrogramWrapper wrapper (fixture.context);
    EXPECT_FALSE (wrapper.isVisible());
    EXPECT_TRUE (wrapper.isFeeding());
    wrapper.timerCallback(); // does nothing
    fixture.userSettings().setValue ("ui_scaling", 1);
    fixture.userSettings().dispatchPendingMessages();
    EXPECT_FALSE (wrapper.isFeeding());
}

namespace
{
// Placed in the memory of a destroyed wrapper; counts calls the settings file should no longer make.
struct ListenerProbe : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};
} // namespace

// Builds a wrapper in raw storage, destroys it, and then constructs a ListenerProbe at the address
// of the wrapper's ChangeListener base. Had the destructor left the wrapper registered with the
// settings file, the two mode changes below would call through that stale pointer, reach the
// probe's override and be counted.
TEST (SpectrogramWrapper, AfterDestructionNoSettingsChangeReachesIt)
{
    DisplayContext fixture;
    // The storage is aligned for both types, and the static_assert further down ensures that the
    // probe fits inside it.
    alignas (SpectrogramWrapper) alignas (ListenerProbe) unsigned char storage[sizeof (SpectrogramWrapper)];
    auto* wrapper = new (storage) SpectrogramWrapper (fixture.context);
    EXPECT_EQ (wrapper->viewMode, 4);
    // The base is private: a C-style cast is the one that may name it.
    auto* asListener = (juce::ChangeListener*)wrapper;
    wrapper->~SpectrogramWrapper();

    // If the wrapper had stayed registered, the settings file would now call the probe through asListener.
    static_assert (sizeof (ListenerProbe) <= sizeof (SpectrogramWrapper));
    // The probe is placed exactly where the settings file would hold its listener pointer.
    auto* probe = new (static_cast<void*> (asListener)) ListenerProbe();
    fixture.setViewMode (1);
    fixture.setViewMode (2);
    EXPECT_EQ (probe->calls, 0);
    // Placement new gives no automatic destruction, so the probe is destroyed by hand.
    probe->~ListenerProbe();
}
