#include "EditorFixture.h"

#include "editor/BandVisualizer.h"

#include <cmath>

namespace
{
// A strip 604 wide over an axis from 20 Hz to 24 kHz, with the splits at their defaults (300, 2000 Hz).
struct Strip
{
    explicit Strip (UIContext& context) : strip (context, axis)
    {
        axis.logMinFreq = std::log (20.0f);
        axis.logMaxFreq = std::log (24000.0f);
        strip.setSize (604, 150);
        strip.updateSplitPositions();
    }

    GainAxis axis;
    BandVisualizer strip;
};
} // namespace

TEST_F (EditorTest, BandSplitDragsRespectTheirLimits)
{
    makeProcessor();
    Strip s (processor->uiContext);
    auto& strip = s.strip;
    const float mid = 75.0f;

    const auto drag = [&] (float fromX, float fromY, float toX)
    {
        strip.mouseDrag (mouseEvent (strip, {toX, fromY}, {fromX, fromY}, true));
        strip.mouseUp (mouseEvent (strip, {toX, fromY}, {fromX, fromY}, true));
        strip.updateSplitPositions();
    };
    const float handle1 = strip.split1X + 2.0f; // pointer x less the margin hits the line
    const float handle2 = strip.split2X + 2.0f;

    drag (handle1, mid, 600.0f); // band1-2 to the right: stops 150 Hz below band2-3
    EXPECT_FLOAT_EQ (parameter ("band1-2"), 1850.0f);

    drag (strip.split1X + 2.0f, mid, 0.0f); // and to the far left: the parameter's 100 Hz
    EXPECT_FLOAT_EQ (parameter ("band1-2"), 100.0f);

    drag (handle2, mid, 0.0f); // band2-3 to the left: stops 150 Hz above band1-2
    EXPECT_FLOAT_EQ (parameter ("band2-3"), 300.0f);

    drag (strip.split2X + 2.0f, mid, 604.0f); // to the far right: the parameter's 6 kHz
    EXPECT_FLOAT_EQ (parameter ("band2-3"), 6000.0f);

    // A press off the middle row moves nothing for the whole gesture.
    const float before1 = parameter ("band1-2"), before2 = parameter ("band2-3");
    drag (strip.split1X + 2.0f, mid + 20.0f, 300.0f);
    drag (strip.split2X + 2.0f, 5.0f, 100.0f);
    EXPECT_FLOAT_EQ (parameter ("band1-2"), before1);
    EXPECT_FLOAT_EQ (parameter ("band2-3"), before2);
    EXPECT_FALSE (strip.dragging1 || strip.dragging2 || strip.hover1 || strip.hover2);
}

TEST_F (EditorTest, BandSplitHoverAndDarkening)
{
    makeProcessor();
    Strip s (processor->uiContext);
    auto& strip = s.strip;
    const auto x1 = strip.split1X;

    strip.mouseMove (mouseEvent (strip, {x1 + 2.0f, 75.0f}, {x1 + 2.0f, 75.0f}, false));
    EXPECT_TRUE (strip.hover1);
    EXPECT_FALSE (strip.hover2);
    strip.mouseMove (mouseEvent (strip, {x1 + 2.0f, 90.0f}, {x1 + 2.0f, 90.0f}, false));
    EXPECT_FALSE (strip.hover1);

    setParameter ("solo_band", 2.0f);
    const auto image = strip.createComponentSnapshot (strip.getLocalBounds(), false, 1.0f);
    const int x2 = (int)strip.split2X;
    EXPECT_EQ (image.getPixelAt ((int)x1 / 2, 20).getAlpha(), 0xa6);     // LOW darkened
    EXPECT_EQ (image.getPixelAt (((int)x1 + x2) / 2, 20).getAlpha(), 0); // MID clear
    EXPECT_EQ (image.getPixelAt ((x2 + 604) / 2, 20).getAlpha(), 0xa6);  // HIGH darkened
    EXPECT_EQ (image.getPixelAt ((int)x1, 75).getARGB(), 0xffdcdcdcu);   // handle
}

// An axis whose span is empty (logMinFreq == logMaxFreq) or a strip no wider than its margins maps every
// frequency to one point: a drag there has no frequency to give and must leave the splits alone.
TEST_F (EditorTest, BandSplitStripSurvivesAnEmptyAxis)
{
    makeProcessor();
    setParameter ("band1-2", 700.0f);
    setParameter ("band2-3", 2500.0f);
    struct Case
    {
        float logMin, logMax;
        int width;
    };
    for (const auto& c :
         {Case{1.0f, 1.0f, 4}, Case{1.0f, 1.0f, 604}, Case{std::log (20.0f), std::log (24000.0f), 4},
          Case{std::log (20.0f), std::log (24000.0f), 2}})
    {
        SCOPED_TRACE (std::to_string (c.logMin) + " " + std::to_string (c.width));
        GainAxis axis;
        axis.logMinFreq = c.logMin;
        axis.logMaxFreq = c.logMax;
        BandVisualizer strip (processor->uiContext, axis);
        strip.setSize (c.width, 10);
        strip.updateSplitPositions();
        EXPECT_TRUE (std::isfinite (strip.split1X) && std::isfinite (strip.split2X));

        // Press on the first handle (pointer x less the margin hits it) and drag across the strip.
        const float handle = strip.split1X + 2.0f;
        strip.mouseDrag (mouseEvent (strip, {handle + 50.0f, 5.0f}, {handle, 5.0f}, true));
        strip.mouseUp (mouseEvent (strip, {handle + 50.0f, 5.0f}, {handle, 5.0f}, true));
        EXPECT_FLOAT_EQ (parameter ("band1-2"), 700.0f);
        EXPECT_FLOAT_EQ (parameter ("band2-3"), 2500.0f);
        EXPECT_TRUE (strip.createComponentSnapshot (strip.getLocalBounds(), false, 1.0f).isValid());
    }
}

TEST_F (EditorTest, AboutOpensOnTheLogoAndClosesEveryWay)
{
    openEditor();
    auto& logo = editor->header.logoComponent;
    const auto pressLogo = [&] { editor->header.mouseDown (mouseEvent (logo, {10, 10}, {10, 10}, false)); };

    pressLogo();
    ASSERT_NE (editor->aboutWindow.getComponent(), nullptr);
    auto* window = editor->aboutWindow.getComponent();
    EXPECT_EQ (window->getBounds(), juce::Rectangle<int> (225, 177, 200, 160));
    EXPECT_EQ (window->getParentComponent(), editor.get());
    EXPECT_FALSE (window->isOnDesktop());
    EXPECT_TRUE (editor->overlay.isVisible());
    EXPECT_GT (editor->getIndexOfChildComponent (window),
               editor->getIndexOfChildComponent (&editor->overlay));

    auto* section = dynamic_cast<AboutSection*> (window->getContentComponent());
    ASSERT_NE (section, nullptr);
    EXPECT_EQ (section->versionLabel.getText(), "Corvane Quellar\nVersion: 2.0.4");
    const int w = section->getWidth();
    EXPECT_EQ (section->versionLabel.getBounds(), juce::Rectangle<int> (10, 10, w - 20, 24));
    EXPECT_EQ (section->noticeLabel.getBounds(), juce::Rectangle<int> (10, 46, w - 20, 60));
    EXPECT_EQ (section->contactLink.getBounds(), juce::Rectangle<int> (15, 118, w - 20, 12));
    EXPECT_EQ (section->websiteLink.getBounds(), juce::Rectangle<int> (15, 130, w - 20, 12));
    EXPECT_TRUE (section->contactLink.getURL().toString (true).startsWith ("mailto:"));
    EXPECT_EQ (section->contactLink.getURL().getParameterValues()[0], "Quellar Version:2.0.4");

    // Escape and the window's own close both take the veil with the box, so no click is swallowed.
    EXPECT_TRUE (
        static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (editor->aboutWindow.getComponent(), nullptr);
    EXPECT_FALSE (editor->overlay.isVisible());
    pressLogo();
    ASSERT_NE (editor->aboutWindow.getComponent(), nullptr);
    editor->aboutWindow->closeButtonPressed();
    EXPECT_EQ (editor->aboutWindow.getComponent(), nullptr);
    EXPECT_FALSE (editor->overlay.isVisible());

    // A click on the veil closes an open window.
    pressLogo();
    ASSERT_NE (editor->aboutWindow.getComponent(), nullptr);
    editor->overlay.mouseDown (mouseEvent (editor->overlay, {5, 5}, {5, 5}, false));
    EXPECT_EQ (editor->aboutWindow.getComponent(), nullptr);
    EXPECT_FALSE (editor->overlay.isVisible());

    // A second press on the logo closes it too.
    pressLogo();
    pressLogo();
    EXPECT_EQ (editor->aboutWindow.getComponent(), nullptr);
    EXPECT_FALSE (editor->overlay.isVisible());

    // A press on the title does nothing.
    editor->header.mouseDown (mouseEvent (editor->header.title, {10, 10}, {10, 10}, false));
    EXPECT_EQ (editor->aboutWindow.getComponent(), nullptr);
}

TEST_F (EditorTest, AboutIsCentredInEverySize)
{
    const std::pair<int, juce::Rectangle<int>> cases[] = {{6, {225, 12, 200, 160}},
                                                          {4, {225, 177, 200, 160}}};
    for (const auto& [mode, bounds] : cases)
    {
        presets.clear();
        presetSetting ("visualization", mode);
        makeProcessor();
        openEditor();
        editor->showAboutWindow();
        ASSERT_NE (editor->aboutWindow.getComponent(), nullptr);
        EXPECT_EQ (editor->aboutWindow->getBounds(), bounds);
        closeEditor();
        processor.reset();
    }
}

TEST_F (EditorTest, AnAboutWindowStillOpenIsDeletedWithTheEditor)
{
    openEditor();
    editor->showAboutWindow();
    juce::Component::SafePointer<AboutWindow> window (editor->aboutWindow.getComponent());
    ASSERT_NE (window.getComponent(), nullptr);
    closeEditor();
    EXPECT_EQ (window.getComponent(), nullptr);
}

TEST_F (EditorTest, OverlayTintsTheEditor)
{
    openEditor();
    editor->showAboutWindow();
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f);
    const auto withVeil = image.getPixelAt (2, 300);
    editor->showAboutWindow();
    const auto without =
        editor->createComponentSnapshot (editor->getLocalBounds(), false, 1.0f).getPixelAt (2, 300);
    const auto expected = without.overlaidWith (juce::Colour (0x33ffffff));
    EXPECT_NEAR (withVeil.getRed(), expected.getRed(), 2);
    EXPECT_NEAR (withVeil.getGreen(), expected.getGreen(), 2);
    EXPECT_GT (withVeil.getRed(), without.getRed() + 30);
    EXPECT_EQ (image.getPixelAt (400, 216).getARGB(), 0xff141414u); // the window's own background
}
