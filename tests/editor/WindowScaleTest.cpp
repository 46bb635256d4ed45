// The editor in a real window when the interface scale changes. A window keeps its pixel size when the
// desktop scale factor changes, and the host lays the editor out in what that is at the new scale, as
// JUCE's plug-in wrappers and the Standalone do. A host that follows the editor's size must end with a
// window of the editor's size at the scale; one that keeps its window must not leave the footer, where
// the scale is chosen, out of reach.

#include "EditorFixture.h"

#include "editor/EditorWindowFit.h"

#include "support/DesktopWindows.h"

namespace
{
// The window's size in screen pixels (the platform's own scale is 1 on the test display).
juce::Rectangle<int> pixelSize (const juce::Component& window)
{
    auto* peer = window.getPeer();
    return peer != nullptr ? peer->getBounds().withZeroOrigin() : juce::Rectangle<int>();
}

// Whether the editor's footer lies wholly within the window.
bool showsFooter (const juce::Component& window, const QuellarAudioProcessorEditor& editor)
{
    return window.getLocalBounds().contains (
        window.getLocalArea (&editor.settingsFooter, editor.settingsFooter.getLocalBounds()));
}

// A host's window that keeps its size: the editor fills it, as JUCE's plug-in wrappers lay it out, and
// the editor's own size requests go unanswered.
class RefusingWindow : public juce::Component
{
public:
    RefusingWindow (juce::Component& editorToShow, juce::Rectangle<int> size) : editor (editorToShow)
    {
        addAndMakeVisible (editor);
        setBounds (size.withPosition (40, 40));
        addToDesktop (0);
        setVisible (true);
    }

    ~RefusingWindow() override { removeChildComponent (&editor); }

    void resized() override { editor.setBounds (getLocalBounds()); }

private:
    juce::Component& editor;
};

float scaleFactor()
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}
} // namespace

class WindowScaleTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (!prepareDesktopWindows())
            GTEST_SKIP() << "no display to open windows on";
    }

    // Delivers messages until `done` holds, for at most the given time.
    static bool pumpUntil (const std::function<bool()>& done, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && !done(); waited += 20)
            pumpMessages (20);
        return done();
    }

    void choose (juce::ComboBox& box, int id)
    {
        box.setSelectedId (id, juce::sendNotificationAsync); // as a click in its menu does
        pumpMessages (20);
    }
};

TEST_F (WindowScaleTest, FittingWindowTakesTheEditorsSizeAtEachScale)
{
    openEditor();
    FittingWindow window (*editor);
    pumpMessages (50);
    // The window's own frame (title bar, border) around the editor, at 100 %.
    const int frameWidth = window.getWidth() - editor->getWidth();
    const int frameHeight = window.getHeight() - editor->getHeight();

    // Chosen scale (item ID) and display mode, and the editor's size that goes with the mode.
    struct Case
    {
        int scaling, view, width, height;
    };
    const Case cases[] = {{3, 4, 650, 515}, {1, 4, 650, 515}, {2, 4, 650, 515},
                          {3, 4, 650, 515}, {3, 5, 650, 350}, {3, 4, 650, 515}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("ui_scaling ") + juce::String (c.scaling) + ", visualization " +
                      juce::String (c.view));
        choose (editor->settingsFooter.scalingBox, c.scaling);
        choose (editor->settingsFooter.visualizationBox, c.view);
        const float scale = SettingsFooter::uiScaleFactors[c.scaling - 1];
        const auto expected =
            (juce::Rectangle<float> ((float)(c.width + frameWidth), (float)(c.height + frameHeight)) * scale)
                .toNearestInt();
        const auto settled = [&]
        {
            const auto pixels = pixelSize (window);
            return std::abs (pixels.getWidth() - expected.getWidth()) <= 1 &&
                   std::abs (pixels.getHeight() - expected.getHeight()) <= 1;
        };
        pumpUntil (settled, 3000);

        EXPECT_TRUE (settled()) << "window of " << pixelSize (window).toString() << " pixels, not "
                                << expected.toString();
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (c.width, c.height));
        EXPECT_FLOAT_EQ (scaleFactor(), scale);
        EXPECT_TRUE (showsFooter (window, *editor));
    }
}

TEST_F (WindowScaleTest, WindowThatKeepsItsSizeGetsTheLargestScaleThatFits)
{
    // The host's fixed window (in pixels at 100 %), the scale stored before the editor opens and the one
    // chosen in it (0: none), and the scale the interface must end at.
    struct Case
    {
        int windowWidth, windowHeight, storedScaling, chosenScaling, endScaling;
    };
    const Case cases[] = {{650, 515, 3, 0, 2}, {650, 515, 2, 3, 2}, {540, 430, 3, 0, 1}, {540, 430, 2, 0, 1}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("window ") + juce::String (c.windowWidth) + " x " +
                      juce::String (c.windowHeight) + ", stored " + juce::String (c.storedScaling) +
                      ", chosen " + juce::String (c.chosenScaling));
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        closeEditor();
        processor.reset();
        presetSetting ("ui_scaling", c.storedScaling);
        openEditor();
        RefusingWindow window (*editor, {c.windowWidth, c.windowHeight});
        pumpMessages (50);
        if (c.chosenScaling != 0)
            choose (editor->settingsFooter.scalingBox, c.chosenScaling);

        const float endScale = SettingsFooter::uiScaleFactors[c.endScaling - 1];
        pumpUntil ([&] { return scaleFactor() == endScale && showsFooter (window, *editor); },
                   EditorWindowFit::settleMs + 3000);
        pumpMessages (EditorWindowFit::checkIntervalMs * 3); // and it stays so

        EXPECT_FLOAT_EQ (scaleFactor(), endScale);
        EXPECT_EQ (editor->settingsFooter.scalingBox.getSelectedId(), c.endScaling);
        EXPECT_EQ (storedSetting ("ui_scaling"), c.endScaling); // so the next editor opens usable too
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (650, 515));
        EXPECT_TRUE (showsFooter (window, *editor));
        // The host kept its window (JUCE's scaling round trip may lose a pixel).
        EXPECT_NEAR (pixelSize (window).getWidth(), c.windowWidth, 1);
        EXPECT_NEAR (pixelSize (window).getHeight(), c.windowHeight, 1);
    }
}
