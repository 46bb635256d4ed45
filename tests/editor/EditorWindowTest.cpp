/*
 * Checks the editor window's size and the vertical stack of its panels for every display mode with
 * spectral focus off and on, both when the editor opens and while it stays open. It also covers
 * delayed resizing under bursts of changes, UI scaling, host control lookup, the shared look and
 * feel and the background paint. The layoutCases table drives both layout tests through
 * expectLayout. For the opening test, settings are written through the fixture before
 * makeProcessor. While the editor is open they go through the processor's user settings, and
 * messages are pumped until the height follows.
 */
#include "EditorFixture.h"

namespace
{
// One expected layout: the display mode id as stored under the visualization setting, whether
// spectral focus is on, the window height, and the top edges of the signal view, gain view, band
// panel and knob row.
struct LayoutCase
{
    int mode;
    bool focus;
    // Worked from the rows: spectral focus adds the band panel's 135 pixels, so 515 becomes 650
    // and the knob row moves from 397 to 532. Dropping the signal view takes 165 off (515 to 350),
    // and dropping the gain view as well takes another 165 (350 to 185).
    int height;
    int signalY; // -1: left out of the layout
    int gainY;
    int bandY;
    int knobsY;
};

// Window size and the column's y positions for every display mode, spectral focus off and on.
const LayoutCase layoutCases[] = {
    {4, false, 515, 57, 227, -1, 397}, {1, false, 515, 57, 227, -1, 397}, {2, false, 515, 57, 227, -1, 397},
    {5, false, 350, -1, 62, -1, 232},  {6, false, 185, -1, -1, -1, 67},   {4, true, 650, 57, 227, 387, 532},
    {1, true, 650, 57, 227, 387, 532}, {2, true, 650, 57, 227, 387, 532}, {5, true, 485, -1, 62, 222, 367},
    {6, true, 320, -1, -1, 57, 202},   {3, false, 515, 57, 227, -1, 397}, {0, true, 650, 57, 227, 387, 532},
};

// The fixed frame (header, knob row, footer, overlay) is always checked. An absent optional panel
// passes if it is hidden or has empty bounds, so the editor may leave it out either way.
void expectLayout (QuellarAudioProcessorEditor& e, const LayoutCase& c)
{
    // Names the failing row, since both layout tests loop over the whole table.
    SCOPED_TRACE ("mode " + std::to_string (c.mode) + (c.focus ? " focus on" : " focus off"));
    EXPECT_EQ (e.getWidth(), 650);
    EXPECT_EQ (e.getHeight(), c.height);
    EXPECT_EQ (e.header.getBounds(), juce::Rectangle<int> (5, 5, 640, 49));

    if (c.signalY >= 0)
    {
        EXPECT_TRUE (e.spectrogramWrapper.isVisible());
        EXPECT_EQ (e.spectrogramWrapper.getBounds(), juce::Rectangle<int> (5, c.signalY, 640, 165));
    }
    else
    {
        EXPECT_FALSE (e.spectrogramWrapper.isVisible() && !e.spectrogramWrapper.getBounds().isEmpty());
    }

    if (c.gainY >= 0)
    {
        EXPECT_TRUE (e.gainVisualizer.isVisible());
        EXPECT_EQ (e.gainVisualizer.getBounds(), juce::Rectangle<int> (5, c.gainY, 640, 160));
    }
    else
    {
        EXPECT_FALSE (e.gainVisualizer.isVisible() && !e.gainVisualizer.getBounds().isEmpty());
    }

    if (c.bandY >= 0)
    {
        EXPECT_TRUE (e.spectralFocusControls.isVisible());
        EXPECT_EQ (e.spectralFocusControls.getBounds(), juce::Rectangle<int> (5, c.bandY, 640, 135));
    }
    else
    {
        EXPECT_FALSE (e.spectralFocusControls.isVisible() && !e.spectralFocusControls.getBounds().isEmpty());
    }

    EXPECT_EQ (e.controls.getBounds(), juce::Rectangle<int> (5, c.knobsY, 640, 95));
    // The footer starts 18 pixels above the bottom and is 2 pixels wider than the column, e.g. at
    // y 497 in a 515-high window.
    EXPECT_EQ (e.settingsFooter.getBounds(), juce::Rectangle<int> (1, c.height - 18, 648, 17));
    EXPECT_EQ (e.overlay.getBounds(), juce::Rectangle<int> (0, 0, 650, c.height));
}
} // namespace

// Each row builds a new processor so the preset visualization setting is read at construction.
// Spectral focus is set before the editor opens, so its first size already reflects it.
TEST_F (EditorTest, OpensWithTheSizeAndLayoutOfEachDisplayMode)
{
    for (const auto& c : layoutCases)
    {
        // Drops the previous row's settings before writing this row's mode.
        presets.clear();
        presetSetting ("visualization", c.mode);
        makeProcessor();
        setParameter ("spectralfocus", c.focus ? 1.0f : 0.0f);
        openEditor();
        expectLayout (*editor, c);
        pumpMessages (20);
        closeEditor();
        // Destroys the processor so the next row's makeProcessor builds a fresh one.
        processor.reset();
    }
}

// Runs the same table against one open editor, changing focus and mode in place; the window must
// reach each row's height.
TEST_F (EditorTest, FollowsDisplayModeAndSpectralFocusWhileOpen)
{
    openEditor();
    pumpMessages (30); // the footer's stored choices come back once

    for (const auto& c : layoutCases)
    {
        // Only the opening test covers modes 0 and 3.
        if (c.mode == 0 || c.mode == 3)
            continue;
        setParameter ("spectralfocus", c.focus ? 1.0f : 0.0f);
        processor->uiContext.settings.getUserSettings()->setValue ("visualization", c.mode);
        // Pumps until the height matches, because a change made while the editor is open reaches
        // the window through messages, not at once.
        pumpUntilHeight (c.height);
        expectLayout (*editor, c);
    }
}

// Sets spectral focus from a second thread, as host automation would. The window keeps 515 until
// the message thread delivers the change, then grows to 650.
TEST_F (EditorTest, SpectralFocusFromAnotherThreadReachesTheWindow)
{
    openEditor();
    pumpMessages (20);
    std::thread automation (
        [this] { processor->parameters.getParameter ("spectralfocus")->setValueNotifyingHost (1.0f); });
    automation.join();
    // No messages have run since the change, so the window has not followed it yet.
    EXPECT_EQ (editor->getHeight(), 515);
    pumpUntilHeight (650);
    EXPECT_EQ (editor->getHeight(), 650);
    EXPECT_TRUE (editor->spectralFocusControls.isVisible());
}

// Automation that flips spectral focus in a burst (pluginval does, for ten seconds) resizes the window
// once, when it stops: each resize is a window reconfiguration that the host has to follow.
TEST_F (EditorTest, BurstOfSpectralFocusChangesResizesTheWindowOnce)
{
    openEditor();
    pumpMessages (20);
    // Counts only notifications that report a size change, ignoring plain moves.
    struct ResizeCounter : juce::ComponentListener
    {
        int count = 0;
        void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
        {
            count += wasResized;
        }
    } resizes;
    // Delivers messages until the editor's settle timer, restarted by the last change, has run: a timer
    // started after it with a longer interval runs after it (JUCE calls due timers in the order they fall
    // due). At most a few seconds.
    const auto pumpUntilSettled = []
    {
        struct Marker : juce::Timer
        {
            bool fired = false;
            void timerCallback() override
            {
                fired = true;
                stopTimer();
            }
        } marker;
        // Set one millisecond longer than the editor's settle interval, for the ordering the
        // comment above relies on.
        marker.startTimer (QuellarAudioProcessorEditor::spectralFocusSettleMs + 1);
        // Gives up after 3000 ms so that a timer that never fires cannot hang the test.
        const auto deadline = juce::Time::getMillisecondCounter() + 3000;
        while (!marker.fired && juce::Time::getMillisecondCounter() < deadline)
            pumpMessages (1);
    };

    editor->addComponentListener (&resizes);
    // Twenty alternating changes starting with on, so the last one (i = 19) sets focus off again.
    for (int i = 0; i < 20; ++i)
    {
        const bool on = i % 2 == 0;
        setParameter ("spectralfocus", on ? 1.0f : 0.0f);
        // Each change reaches the editor before the next, without time passing in between.
        for (int waited = 0; waited < 3000 && editor->pendingSpectralFocus != on; waited += 10)
            pumpMessages (10);
        // Aborts the test if one change never reached the editor within its 3-second wait.
        ASSERT_EQ (editor->pendingSpectralFocus, on);
    }
    pumpUntilSettled();
    editor->removeComponentListener (&resizes);
    EXPECT_EQ (resizes.count, 0); // the burst ended where it began: off
    EXPECT_EQ (editor->getHeight(), 515);

    // A single change afterwards must still produce exactly one resize once it has settled.
    setParameter ("spectralfocus", 1.0f);
    editor->addComponentListener (&resizes);
    pumpUntilHeight (650);
    // Also waits out the settle timer, so a second, late resize would be counted.
    pumpUntilSettled();
    editor->removeComponentListener (&resizes);
    EXPECT_EQ (resizes.count, 1);
    EXPECT_EQ (editor->getHeight(), 650);
}

// Item 3 is the 150% choice. It changes only the desktop's global scale factor, while the editor
// keeps its 650 by 515 logical bounds and its inner layout.
TEST_F (EditorTest, UiScaleDoesNotChangeTheLogicalSize)
{
    openEditor();
    pumpMessages (20);
    editor->settingsFooter.scalingBox.setSelectedId (3, juce::sendNotificationSync);
    pumpMessages (20);
    EXPECT_FLOAT_EQ (juce::Desktop::getInstance().getGlobalScaleFactor(), 1.5f);
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (0, 0, 650, 515));
    EXPECT_EQ (editor->controls.getBounds(), juce::Rectangle<int> (5, 397, 640, 95));
}

TEST_F (EditorTest, HostControlLookupFollowsComponentIds)
{
    openEditor();
    struct Case
    {
        const char* id;
        int index;
    };
    // IDs map to fixed parameter indices, e.g. sensitivity_band1 gives 9 and max_reduction_band3
    // gives 14. Attack, release, bypass, empty and unknown IDs all give -1.
    const Case cases[] = {{"sensitivity", 0},
                          {"max_reduction", 1},
                          {"makeup", 21},
                          {"sensitivity_band1", 9},
                          {"max_reduction_band1", 10},
                          {"sensitivity_band2", 11},
                          {"max_reduction_band2", 12},
                          {"sensitivity_band3", 13},
                          {"max_reduction_band3", 14},
                          {"attack", -1},
                          {"release", -1},
                          {"attack_band1", -1},
                          {"bypass", -1},
                          {"", -1},
                          {"unknown", -1}};
    for (const auto& c : cases)
    {
        // A bare component with only an ID shows that the lookup goes by the ID alone, not by the
        // control's type.
        juce::Component probe;
        probe.setComponentID (c.id);
        EXPECT_EQ (editor->getControlParameterIndex (probe), c.index) << c.id;
    }

    // The real controls carry their parameter IDs.
    EXPECT_EQ (editor->getControlParameterIndex (editor->controls.sensitivityKnob), 0);
    EXPECT_EQ (editor->getControlParameterIndex (editor->controls.reductionKnob), 1);
    EXPECT_EQ (editor->getControlParameterIndex (editor->controls.attackKnob), -1);
    // The mid band is band 2, so its reduction knob maps like max_reduction_band2, to 12.
    EXPECT_EQ (editor->getControlParameterIndex (editor->spectralFocusControls.midBand.reductionKnob), 12);
    EXPECT_EQ (editor->getControlParameterIndex (editor->spectralFocusControls.highBand.sensitivityKnob), 13);
}

// Opening the editor makes the processor's look and feel both the global default and the editor's
// own. Both colour checks read that same shared object.
TEST_F (EditorTest, CreateEditorMakesTheSharedLookAndFeelTheDefault)
{
    openEditor();
    auto& shared = processor->lookAndFeel.get();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &shared);
    EXPECT_EQ (&editor->getLookAndFeel(), &shared);
    EXPECT_EQ (shared.findColour (juce::PopupMenu::backgroundColourId), juce::Colour (0xff000000));
    EXPECT_EQ (shared.findColour (juce::ProgressBar::backgroundColourId), juce::Colour (0xff464646));

    // A second processor hands out the same instance, so one look and feel serves every processor.
    auto second = std::make_unique<QuellarAudioProcessor>();
    EXPECT_EQ (&second->lookAndFeel.get(), &shared);
}

// Snapshots the editor at scale 1 and compares a corner with a point inside the header's empty
// stretch. The corner is a dark grey, and the point nearer the centre is brighter but still within
// the limit.
TEST_F (EditorTest, BackgroundIsARadialGradientShowingThroughTheHeader)
{
    openEditor();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
    const auto corner = image.getPixelAt (0, 0);
    EXPECT_NEAR (corner.getRed(), 0x05, 1);
    // Equal red and blue shows the corner is grey rather than tinted.
    EXPECT_EQ (corner.getRed(), corner.getBlue());
    const auto nearCentre = image.getPixelAt (300, 30); // the empty stretch of the header
    EXPECT_GT (nearCentre.getRed(), corner.getRed() + 5);
    EXPECT_LE (nearCentre.getRed(), 0x19);
}
