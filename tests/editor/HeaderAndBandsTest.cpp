/*
 * Tests the header's logo, title and row of four titled toggles, the toggles' parameter bindings,
 * and the stereo-only link toggle. It also tests the spectral focus band panels: solo buttons that
 * keep at most one band soloed, panel layout, painting, and readouts that combine a global
 * parameter with a per-band offset within limits. Several tests change parameters from a second
 * thread and pump messages before asserting, since such changes reach the widgets asynchronously.
 * HostView records what a host would be told about one parameter, including change gestures.
 */
#include "EditorFixture.h"

#include <thread>
#include <vector>

// The toggle row is laid out from the right. In the 300-wide row bypass ends at 300 with 8-pixel
// gaps between buttons. Shrunk to 100 wide, bypass keeps its 50 at the right, room-only gets the
// 42 left after the gap, and spectral focus gets width 0.
TEST_F (EditorTest, HeaderLaysOutLogoTitleAndToggles)
{
    openEditor();
    auto& h = editor->header;
    EXPECT_EQ (h.logoComponent.getBounds(), juce::Rectangle<int> (0, 0, 48, 49));
    EXPECT_EQ (h.title.getBounds(), juce::Rectangle<int> (48, 0, 150, 49));
    EXPECT_EQ (h.headerControls.getBounds(), juce::Rectangle<int> (340, 0, 300, 49));
    EXPECT_EQ (h.title.getText(), juce::String (juce::CharPointer_UTF8 ("Quellar\xe2\x80\x8a\xc2\xb2")));
    EXPECT_FLOAT_EQ (h.title.getFont().getHeight(), 25.0f);
    EXPECT_TRUE (h.logo.isValid());
    // The logo image is 96 pixels wide while its component is 48.
    EXPECT_EQ (h.logo.getWidth(), 96);

    auto& row = h.headerControls;
    EXPECT_EQ (row.bypassButton.getBounds(), juce::Rectangle<int> (250, 3, 50, 46));
    EXPECT_EQ (row.roomOnlyButton.getBounds(), juce::Rectangle<int> (162, 3, 80, 46));
    EXPECT_EQ (row.spectralFocusButton.getBounds(), juce::Rectangle<int> (74, 3, 88, 46));
    EXPECT_EQ (row.linkButton.getBounds(), juce::Rectangle<int> (13, 3, 46, 46));
    EXPECT_FLOAT_EQ (row.bypassButton.toggleButton.toggleLookAndFeel.drawablePadding, 6.0f);
    EXPECT_FLOAT_EQ (row.roomOnlyButton.toggleButton.toggleLookAndFeel.drawablePadding, 5.0f);
    EXPECT_FLOAT_EQ (row.spectralFocusButton.toggleButton.toggleLookAndFeel.drawablePadding, 5.0f);
    EXPECT_FLOAT_EQ (row.linkButton.toggleButton.toggleLookAndFeel.drawablePadding, 8.0f);
    // Inside a titled button, the 13-pixel title sits at the top and the 30-pixel toggle from y 16
    // down to the bottom.
    EXPECT_EQ (row.bypassButton.toggleButton.getBounds(), juce::Rectangle<int> (0, 16, 50, 30));
    EXPECT_EQ (row.bypassButton.titleLabel.getBounds(), juce::Rectangle<int> (0, 0, 50, 13));

    row.setSize (100, 49);
    EXPECT_EQ (row.bypassButton.getBounds(), juce::Rectangle<int> (50, 3, 50, 46));
    EXPECT_EQ (row.roomOnlyButton.getBounds(), juce::Rectangle<int> (0, 3, 42, 46));
    EXPECT_EQ (row.spectralFocusButton.getWidth(), 0);
}

// The parameter ID sits on the inner toggle, while the titled wrapper has none. Each toggle is
// flipped by hand to show that the parameter follows. The parameter is then set back, and messages
// are pumped before checking that the toggle follows it.
TEST_F (EditorTest, HeaderTogglesAreBoundToTheirParameters)
{
    openEditor();
    auto& row = editor->header.headerControls;
    struct Case
    {
        TitledToggleDrawableButton* button;
        const char* id;
        const char* title;
        const char* tooltip;
    };
    const Case cases[] = {
        {&row.bypassButton, "bypass", "Bypass", "bypass all processing"},
        {&row.roomOnlyButton, "difference", "Room Only", "listen to only removed reverb components"},
        {&row.spectralFocusButton, "spectralfocus", "SpectralFocus",
         "switch between broadband and spectralfocus mode"},
        {&row.linkButton, "link_channels", "Link L+R",
         "link or unlink stereo channels (unlink consumes more CPU)"},
    };
    for (const auto& c : cases)
    {
        auto& toggle = c.button->toggleButton;
        EXPECT_EQ (toggle.getComponentID(), c.id);
        EXPECT_TRUE (c.button->getComponentID().isEmpty());
        EXPECT_EQ (c.button->titleLabel.getText(), c.title);
        EXPECT_EQ (toggle.getTooltip(), c.tooltip);
        EXPECT_NE (toggle.toggleLookAndFeel.drawableOn, nullptr);
        EXPECT_NE (toggle.toggleLookAndFeel.drawableOff, nullptr);

        // A boolean parameter counts as on above 0.5.
        const bool initial = parameter (c.id) > 0.5f;
        EXPECT_EQ (toggle.getToggleState(), initial) << c.id;
        toggle.setToggleState (!initial, juce::sendNotificationSync);
        EXPECT_EQ (parameter (c.id) > 0.5f, !initial) << c.id;
        setParameter (c.id, initial ? 1.0f : 0.0f);
        pumpMessages (10);
        EXPECT_EQ (toggle.getToggleState(), initial) << c.id;
    }
}

// The default fixture processor is stereo and shows the link toggle. A mono one hides it, and the
// other toggles keep their places, spectral focus still at x 74.
TEST_F (EditorTest, LinkToggleShowsOnlyForStereo)
{
    openEditor();
    EXPECT_TRUE (editor->header.headerControls.linkButton.isVisible());
    closeEditor();
    processor.reset();

    makeProcessor (false);
    ASSERT_FALSE (processor->uiContext.isStereo.load());
    openEditor();
    auto& row = editor->header.headerControls;
    EXPECT_FALSE (row.linkButton.isVisible());
    EXPECT_TRUE (row.bypassButton.isVisible());
    EXPECT_EQ (row.spectralFocusButton.getBounds(), juce::Rectangle<int> (74, 3, 88, 46));
}

// solo_band holds 0 for no solo or the soloed band number. The three buttons mirror it, so at most
// the matching band is on, and a restored value shows without being written back.
TEST_F (EditorTest, SoloButtonsFollowTheParameterAndNeverTwoAreOn)
{
    makeProcessor();
    setParameter ("solo_band", 2.0f);
    setParameter ("spectralfocus", 1.0f);
    openEditor();
    auto& panel = editor->spectralFocusControls;
    SoloButton* buttons[] = {&panel.lowBand.soloButton, &panel.midBand.soloButton,
                             &panel.highBand.soloButton};

    const auto expectOn = [&] (int band)
    {
        for (int b = 1; b <= 3; ++b)
            EXPECT_EQ (buttons[b - 1]->getToggleState(), b == band) << "band " << b << " expected " << band;
        EXPECT_FLOAT_EQ (parameter ("solo_band"), (float)band);
    };
    expectOn (2); // from the restored value, with nothing written

    // Pairs of clicked band and expected solo, traced from 2: clicking the soloed band clears it
    // (2 gives 0), and clicking another band moves solo to it (1, then 3). Clicking 3 again clears
    // it, then 2 and 1 each take solo.
    const std::pair<int, int> clicks[] = {{2, 0}, {1, 1}, {3, 3}, {3, 0}, {2, 2}, {1, 1}};
    for (const auto& [clicked, expected] : clicks)
    {
        buttons[clicked - 1]->triggerClick();
        pumpMessages (10);
        expectOn (expected);
    }

    // Host automation from another thread; the buttons follow only after messages are delivered.
    std::thread automation (
        [this]
        {
            auto* p = processor->parameters.getParameter ("solo_band");
            // setValueNotifyingHost takes a 0 to 1 value, so band 2 is converted first.
            p->setValueNotifyingHost (p->convertTo0to1 (2.0f));
        });
    automation.join();
    pumpMessages (20);
    expectOn (2);

    EXPECT_EQ (buttons[0]->getBounds(), juce::Rectangle<int> (86, 80, 41, 15));
    EXPECT_EQ (buttons[2]->getBounds(), juce::Rectangle<int> (87, 80, 40, 15));
}

namespace
{
// What a host hears of one parameter: the values it is told and the change gestures around them.
struct HostView : juce::AudioProcessorListener
{
    // index is the parameter's host index, as from getParameterIndex.
    explicit HostView (int parameterIndex) : index (parameterIndex) {}
    // Records values for the watched index only, in arrival order.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
    {
        if (i == index)
            values.push_back (value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Counts gesture begins and ends for any parameter, so a gesture on any index would fail the
    // test.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ended; }
    int index;
    std::vector<float> values;
    int begun = 0, ended = 0;
};
} // namespace

// The host switches solo off and the user clicks before the parameter tree has caught up (it follows the
// parameters only on its timer): the click must still solo the band. A click is told to the host as a
// value, with no change gesture around it, and the next click takes solo off again.
TEST_F (EditorTest, SoloClickRightAfterAHostChangeIsNotLost)
{
    makeProcessor();
    setParameter ("spectralfocus", 1.0f);
    openEditor();
    auto& mid = editor->spectralFocusControls.midBand.soloButton;
    mid.onClick();
    pumpMessages (200); // the tree now holds 2 as well
    ASSERT_FLOAT_EQ (parameter ("solo_band"), 2.0f);

    setParameter ("solo_band", 0.0f); // host automation; no message delivered since
    // The button already shows the host's 0, though the tree has not caught up.
    EXPECT_FALSE (mid.getToggleState());
    auto* solo = processor->parameters.getParameter ("solo_band");
    // Listens only from here, so the setup changes are not recorded.
    HostView host (solo->getParameterIndex());
    processor->addListener (&host);
    mid.onClick();
    // Solo goes back to 2, although the tree still held 2 from before the host's change.
    EXPECT_FLOAT_EQ (parameter ("solo_band"), 2.0f);
    EXPECT_TRUE (mid.getToggleState());
    mid.onClick();
    processor->removeListener (&host);
    EXPECT_FLOAT_EQ (parameter ("solo_band"), 0.0f);
    EXPECT_FALSE (mid.getToggleState());

    // The host sees exactly the two clicks, normalised band 2 and then 0.
    EXPECT_EQ (host.values, (std::vector<float>{solo->convertTo0to1 (2.0f), 0.0f}));
    EXPECT_EQ (host.begun, 0);
    EXPECT_EQ (host.ended, 0);
}

// The 640-wide panel splits 213, 213 and 214, with the high band taking the leftover pixel.
TEST_F (EditorTest, BandPanelsAreLaidOutSideBySide)
{
    makeProcessor();
    setParameter ("spectralfocus", 1.0f);
    openEditor();
    auto& p = editor->spectralFocusControls;
    EXPECT_EQ (p.lowBand.getBounds(), juce::Rectangle<int> (0, 0, 213, 135));
    EXPECT_EQ (p.midBand.getBounds(), juce::Rectangle<int> (213, 0, 213, 135));
    EXPECT_EQ (p.highBand.getBounds(), juce::Rectangle<int> (426, 0, 214, 135));
    EXPECT_EQ (p.lowBand.titleLabel.getText(), "LOW");
    EXPECT_EQ (p.midBand.titleLabel.getText(), "MID");
    EXPECT_EQ (p.highBand.titleLabel.getText(), "HIGH");

    auto& low = p.lowBand;
    EXPECT_EQ (low.titleLabel.getBounds(), juce::Rectangle<int> (0, 5, 213, 130));
    EXPECT_EQ (low.sensitivityReadout.getBounds(), juce::Rectangle<int> (3, 5, 103, 12));
    EXPECT_EQ (low.reductionReadout.getBounds(), juce::Rectangle<int> (106, 5, 103, 12));
    EXPECT_EQ (low.sensitivityKnob.getBounds(), juce::Rectangle<int> (24, 21, 60, 60));
    EXPECT_EQ (low.reductionKnob.getBounds(), juce::Rectangle<int> (127, 21, 60, 60));
    // The second row of readouts and knobs sits 65 pixels below the first (y 5 to 70, y 21 to 86).
    EXPECT_EQ (low.attackReadout.getBounds(), juce::Rectangle<int> (3, 70, 103, 12));
    EXPECT_EQ (low.attackKnob.getBounds(), juce::Rectangle<int> (24, 86, 60, 60));
    EXPECT_EQ (low.releaseKnob.getBounds(), juce::Rectangle<int> (127, 86, 60, 60));
    auto& high = p.highBand;
    // With its extra pixel, the high band gives its right readout 104 pixels and moves its knob to
    // x 129.
    EXPECT_EQ (high.reductionReadout.getBounds(), juce::Rectangle<int> (107, 5, 104, 12));
    EXPECT_EQ (high.reductionKnob.getBounds(), juce::Rectangle<int> (129, 21, 60, 60));
}

// Each readout shows the global value plus the mid band's offset within limits. Sensitivity stays
// between 1% and 100% (80 + 50 shows 100%). Reduction floors at 0dB and reads INF at the top (30 +
// 15 shows INF, while 40 − 0.1 shows 39.9dB). Attack stays between 0% and 99%.
TEST_F (EditorTest, BandReadoutsShowTheSumsWithinTheirLimits)
{
    openEditor();
    auto& mid = editor->spectralFocusControls.midBand;
    EXPECT_EQ (mid.sensitivityReadout.getText(), "Sensitivity: 50%");
    EXPECT_EQ (mid.reductionReadout.getText(), "Reduction: INF");
    EXPECT_EQ (mid.attackReadout.getText(), "Attack: 0%");
    EXPECT_EQ (mid.releaseReadout.getText(), "Release: 0%");

    struct Case
    {
        const char* global;
        float globalValue;
        const char* offset;
        float offsetValue;
        juce::Label SpectralFocusBand::*readout;
        const char* text;
    };
    const Case cases[] = {
        {"sensitivity", 50, "sensitivity_band2", 2.3f, &SpectralFocusBand::sensitivityReadout,
         "Sensitivity: 52.3%"},
        {"sensitivity", 100, "sensitivity_band2", 10, &SpectralFocusBand::sensitivityReadout,
         "Sensitivity: 100%"},
        {"sensitivity", 1, "sensitivity_band2", -50, &SpectralFocusBand::sensitivityReadout,
         "Sensitivity: 1%"},
        {"sensitivity", 80, "sensitivity_band2", 50, &SpectralFocusBand::sensitivityReadout,
         "Sensitivity: 100%"},
        {"max_reduction", 40, "max_reduction_band2", -0.1f, &SpectralFocusBand::reductionReadout,
         "Reduction: 39.9dB"},
        {"max_reduction", 30, "max_reduction_band2", 15, &SpectralFocusBand::reductionReadout,
         "Reduction: INF"},
        {"max_reduction", 12.5f, "max_reduction_band2", 0, &SpectralFocusBand::reductionReadout,
         "Reduction: 12.5dB"},
        {"max_reduction", 10, "max_reduction_band2", -20, &SpectralFocusBand::reductionReadout,
         "Reduction: 0dB"},
        {"attack", 99, "attack_band2", 99, &SpectralFocusBand::attackReadout, "Attack: 99%"},
        {"attack", 0, "attack_band2", -99, &SpectralFocusBand::attackReadout, "Attack: 0%"},
        {"release", 20, "release_band2", 5, &SpectralFocusBand::releaseReadout, "Release: 25%"},
    };
    for (const auto& c : cases)
    {
        // Set on the message thread: each change must show at once, including the value just set.
        setParameter (c.global, c.globalValue);
        setParameter (c.offset, c.offsetValue);
        EXPECT_EQ ((mid.*c.readout).getText(), c.text) << c.global << " " << c.offset;
        // Resets the offset so the next case starts from the global value alone.
        setParameter (c.offset, 0.0f);
    }
}

// A global change reaches every band's readout, but a band offset only its own band's: 70 − 10
// shows 60% on the high band only.
TEST_F (EditorTest, BandReadoutsFollowGlobalAndOwnBandParametersOnly)
{
    openEditor();
    auto& panel = editor->spectralFocusControls;

    setParameter ("sensitivity", 70.0f);
    for (auto* band : {&panel.lowBand, &panel.midBand, &panel.highBand})
        EXPECT_EQ (band->sensitivityReadout.getText(), "Sensitivity: 70%");

    setParameter ("sensitivity_band3", -10.0f);
    EXPECT_EQ (panel.highBand.sensitivityReadout.getText(), "Sensitivity: 60%");
    EXPECT_EQ (panel.lowBand.sensitivityReadout.getText(), "Sensitivity: 70%");
    EXPECT_EQ (panel.midBand.sensitivityReadout.getText(), "Sensitivity: 70%");

    // Turning a band knob shows its new value at once.
    panel.midBand.reductionKnob.setValue (-12.5, juce::sendNotificationSync);
    // The readout shows the sum with the default global reduction, while the knob's own text is
    // just the −12.5 offset.
    EXPECT_EQ (panel.midBand.reductionReadout.getText(), "Reduction: 27.5dB");
    EXPECT_EQ (panel.midBand.reductionKnob.getTextFromValue (panel.midBand.reductionKnob.getValue()),
               "-12.5");

    // Automation from another thread arrives through one asynchronous update.
    std::thread automation (
        [this]
        {
            auto* p = processor->parameters.getParameter ("release");
            p->setValueNotifyingHost (p->convertTo0to1 (44.0f));
        });
    automation.join();
    pumpMessages (20);
    for (auto* band : {&panel.lowBand, &panel.midBand, &panel.highBand})
        EXPECT_EQ (band->releaseReadout.getText(), "Release: 44%");
}

// Each band paints black with 1-pixel edges: every band has a bottom edge and none a top edge. The
// low and mid bands have a left edge, and the mid and high bands a right edge.
TEST_F (EditorTest, BandPanelsPaintBlackWithTheirEdges)
{
    makeProcessor();
    setParameter ("spectralfocus", 1.0f);
    openEditor();
    auto& p = editor->spectralFocusControls;
    // Each edge is a 1-pixel line centred on the boundary, so half of it shows: grey, never black.
    const auto isEdge = [] (juce::Colour c) { return c.getRed() > 0x20 && c.getRed() == c.getBlue(); };
    for (auto* band : {&p.lowBand, &p.midBand, &p.highBand})
    {
        const auto image = band->createComponentSnapshot (band->getLocalBounds(), false, 1.0f);
        const int w = image.getWidth(), h = image.getHeight();
        // band->band is the band number, 1 to 3, which picks the side edges below.
        EXPECT_TRUE (isEdge (image.getPixelAt (w / 2, h - 1))) << band->band;         // bottom edge
        EXPECT_EQ (image.getPixelAt (w / 2, 0).getARGB(), 0xff000000u) << band->band; // no top edge
        EXPECT_EQ (image.getPixelAt (w / 2, 2).getARGB(), 0xff000000u) << band->band;
        EXPECT_EQ (isEdge (image.getPixelAt (0, 60)), band->band != 3) << band->band;
        EXPECT_EQ (isEdge (image.getPixelAt (w - 1, 60)), band->band != 1) << band->band;
    }
}

// Builds a standalone solo button for band 1 on the processor's UI context and counts snapshot
// pixels of one exact colour. Off, the text uses the first colour and none of the second; once
// solo_band is 1, the second replaces the first completely.
TEST_F (EditorTest, SoloTextColourFollowsState)
{
    makeProcessor();
    SoloButton button (processor->uiContext, 1);
    button.setSize (40, 20);
    const auto countOf = [&] (juce::uint32 argb)
    {
        const auto image = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                n += image.getPixelAt (x, y).getARGB() == argb ? 1 : 0;
        return n;
    };
    EXPECT_GT (countOf (0xff787878), 0); // off
    EXPECT_EQ (countOf (0xffff0000), 0);
    // Set on the message thread, the button follows at once with no messages pumped.
    setParameter ("solo_band", 1.0f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_GT (countOf (0xffff0000), 0); // on
    EXPECT_EQ (countOf (0xff787878), 0);
}
