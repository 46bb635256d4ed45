// The editor in a real window when the interface scale changes. A window keeps its pixel size when the
// desktop scale factor changes, and the host lays the editor out in what that is at the new scale, as
// JUCE's plug-in wrappers and the Standalone do. A host that follows the editor's size must end with a
// window of the editor's size at the scale; one that keeps its window must not leave the footer, where
// the scale is chosen, out of reach.

#include "EditorFixture.h"

#include "HostWindows.h"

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

// A host's window that answers each of the editor's size requests only after `delayMs`, with the size in
// pixels that was asked for, as a host busy elsewhere does.
class LateWindow : public EditorFillingWindow, private juce::Timer
{
public:
    LateWindow (juce::Component& editorToShow, juce::Rectangle<int> pixels, int delay)
        : EditorFillingWindow (editorToShow), delayMs (delay)
    {
        open ((pixels.toFloat() / scaleFactor()).toNearestInt().withPosition (40, 40));
    }

private:
    void sizeRequested() override
    {
        requests.push_back ({juce::Time::getMillisecondCounter() + (juce::uint32)delayMs,
                             (editor.getLocalBounds().toFloat() * scaleFactor()).toNearestInt()});
        startTimer (20);
    }

    void timerCallback() override
    {
        while (!requests.empty() &&
               EditorWindowFit::hasReached (juce::Time::getMillisecondCounter(), requests.front().due))
        {
            setSize (juce::roundToInt ((float)requests.front().pixels.getWidth() / scaleFactor()),
                     juce::roundToInt ((float)requests.front().pixels.getHeight() / scaleFactor()));
            requests.erase (requests.begin());
        }
        if (requests.empty())
            stopTimer();
    }

    struct Request
    {
        juce::uint32 due;
        juce::Rectangle<int> pixels;
    };
    const int delayMs;
    std::vector<Request> requests;
};

// JUCE 7.0.5's LV2 wrapper, as its host sees it: a window of its own holding the editor, which asks the
// host for the editor's size as it appears in the wrapper's coordinates whenever the editor's size
// changes, and then takes that size itself. The host here sizes its window only from those requests.
class Lv2WrapperWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit Lv2WrapperWindow (juce::Component& editorToShow) : editor (editorToShow)
    {
        addAndMakeVisible (editor);
        setSize (editor.getWidth(), editor.getHeight());
        setTopLeftPosition (40, 40);
        addToDesktop (0);
        setVisible (true);
        editor.addComponentListener (this);
    }

    ~Lv2WrapperWindow() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> laying (layingOut, true);
        const auto area = editor.getLocalArea (this, getLocalBounds());
        editor.setBounds (0, 0, area.getWidth(), area.getHeight());
    }

    juce::Rectangle<int> lastRequest; // what the host was asked for

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (!wasResized || layingOut)
            return;
        const juce::ScopedValueSetter<bool> laying (layingOut, true);
        lastRequest = getLocalArea (&editor, editor.getLocalBounds()).withZeroOrigin();
        setSize (lastRequest.getWidth(), lastRequest.getHeight());
    }

    juce::Component& editor;
    bool layingOut = false;
};
} // namespace

TEST (WindowFitRules, TheLargestOfferedScaleWithinALimit)
{
    const std::vector<float> scales{0.8f, 1.0f, 1.5f};
    // The limit, and the scale for it: the largest offered one at most the limit, or the smallest one.
    const std::pair<float, float> cases[] = {{3.0f, 1.5f}, {1.5f, 1.5f}, {1.4999f, 1.5f}, {1.49f, 1.0f},
                                             {1.2f, 1.0f}, {1.0f, 1.0f}, {0.9f, 0.8f},    {0.5f, 0.8f}};
    for (const auto& [limit, expected] : cases)
        EXPECT_EQ (EditorWindowFit::largestScaleWithin (scales, limit), expected) << "limit " << limit;
}

TEST (WindowFitRules, DeadlinesHoldAcrossTheCountersWrap)
{
    struct Case
    {
        juce::uint32 now, deadline;
        bool reached;
    };
    const Case cases[] = {{100, 2100, false},         {2100, 2100, true},
                          {2200, 2100, true},         {0xfffffc00u, 0x3d0u, false},
                          {0x3d0u, 0x3d0u, true},     {0x500u, 0x3d0u, true},
                          {0x10u, 0xfffff900u, true}, {0xfffff000u, 0xfffff900u, false}};
    for (const auto& c : cases)
        EXPECT_EQ (EditorWindowFit::hasReached (c.now, c.deadline), c.reached)
            << "now " << c.now << ", deadline " << c.deadline;
}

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

TEST_F (WindowScaleTest, WindowThatKeepsItsSizeShowsTheLargestScaleThatFitsAndKeepsTheChoice)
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
        RefusingWindow window (*editor, {40, 40, c.windowWidth, c.windowHeight});
        pumpMessages (50);
        if (c.chosenScaling != 0)
            choose (editor->settingsFooter.scalingBox, c.chosenScaling);

        const float endScale = SettingsFooter::uiScaleFactors[c.endScaling - 1];
        pumpUntil ([&] { return scaleFactor() == endScale && showsFooter (window, *editor); },
                   EditorWindowFit::settleMs + 3000);
        pumpMessages (EditorWindowFit::checkIntervalMs * 3); // and it stays so

        EXPECT_FLOAT_EQ (scaleFactor(), endScale);
        // The smaller scale is only shown: the box and the settings keep the user's choice.
        const int choice = c.chosenScaling != 0 ? c.chosenScaling : c.storedScaling;
        EXPECT_EQ (editor->settingsFooter.scalingBox.getSelectedId(), choice);
        EXPECT_EQ (storedSetting ("ui_scaling"), choice);
        EXPECT_EQ (editor->settingsFooter.scalingBox.getTooltip().isNotEmpty(), c.endScaling != choice);
        EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (650, 515));
        EXPECT_TRUE (showsFooter (window, *editor));
        // The host kept its window (JUCE's scaling round trip may lose a pixel).
        EXPECT_NEAR (pixelSize (window).getWidth(), c.windowWidth, 1);
        EXPECT_NEAR (pixelSize (window).getHeight(), c.windowHeight, 1);
    }
}

TEST_F (WindowScaleTest, ScreenSmallerThanTheWindowShowsASmallerScaleUntilTheNextEditor)
{
    presetSetting ("ui_scaling", 3);
    openEditor();
    // 1024 x 768 pixels hold the window at 100 % but not at 150 % (772 pixels of editor alone).
    editor->windowFit.screenArea = screenOfPixels (1024, 768);
    {
        FittingWindow window (*editor);
        pumpUntil ([&] { return scaleFactor() == 1.0f && editor->windowFit.windowShowsEditor(); },
                   EditorWindowFit::settleMs + 3000);
        pumpMessages (EditorWindowFit::checkIntervalMs * 3); // and it stays so

        EXPECT_FLOAT_EQ (scaleFactor(), 1.0f);
        EXPECT_TRUE (showsFooter (window, *editor));
        EXPECT_LE (pixelSize (window).getHeight(), 768);
        EXPECT_EQ (editor->settingsFooter.scalingBox.getSelectedId(), 3);
        EXPECT_EQ (storedSetting ("ui_scaling"), 3);
    }
    closeEditor();

    // The next editor, on a screen with room, opens at the user's 150 %.
    openEditor();
    FittingWindow window (*editor);
    pumpUntil ([&] { return scaleFactor() == 1.5f && editor->windowFit.windowShowsEditor(); }, 3000);
    EXPECT_FLOAT_EQ (scaleFactor(), 1.5f);
    EXPECT_TRUE (editor->windowFit.windowShowsEditor());
}

TEST_F (WindowScaleTest, SpectralFocusOnAndOffOnAScreenThatHoldsOnlyTheSmallerHeight)
{
    presetSetting ("ui_scaling", 3);
    openEditor();
    // 870 pixels hold the 515 high editor at 150 %, but not the 650 high one with the band panel.
    editor->windowFit.screenArea = screenOfPixels (1920, 870);
    FittingWindow window (*editor);
    const auto settledAt = [&] (float scale, int height) {
        return scaleFactor() == scale && editor->getHeight() == height &&
               editor->windowFit.windowShowsEditor();
    };
    pumpUntil ([&] { return settledAt (1.5f, 515); }, 3000);
    ASSERT_TRUE (settledAt (1.5f, 515));

    // The band panel: the largest scale that fits, at once, and only shown.
    setParameter ("spectralfocus", 1.0f);
    pumpUntil ([&] { return settledAt (1.0f, 650); }, 3000);
    pumpMessages (EditorWindowFit::settleMs + EditorWindowFit::checkIntervalMs * 3); // and it stays so
    EXPECT_TRUE (settledAt (1.0f, 650));
    EXPECT_TRUE (showsFooter (window, *editor));
    EXPECT_LE (pixelSize (window).getHeight(), 870);
    EXPECT_EQ (editor->settingsFooter.scalingBox.getSelectedId(), 3);
    EXPECT_EQ (storedSetting ("ui_scaling"), 3);

    // Without it, the user's 150 % comes back.
    setParameter ("spectralfocus", 0.0f);
    pumpUntil ([&] { return settledAt (1.5f, 515); }, 3000);
    EXPECT_TRUE (settledAt (1.5f, 515));
    EXPECT_TRUE (showsFooter (window, *editor));
    EXPECT_TRUE (editor->settingsFooter.scalingBox.getTooltip().isEmpty());
    EXPECT_EQ (storedSetting ("ui_scaling"), 3);
}

TEST_F (WindowScaleTest, HostThatResizesLateGetsTheChosenScaleBack)
{
    presetSetting ("ui_scaling", 3);
    openEditor();
    // The host's window is still the size of a 100 % editor, and it takes longer than the editor waits
    // to give the room for 150 %.
    LateWindow window (*editor, {650, 515}, EditorWindowFit::settleMs + 1000);

    // Meanwhile the editor is shown at 100 %, whole ...
    pumpUntil ([&] { return scaleFactor() == 1.0f; }, EditorWindowFit::settleMs + 800);
    EXPECT_FLOAT_EQ (scaleFactor(), 1.0f);
    EXPECT_TRUE (showsFooter (window, *editor));

    // ... and at the user's 150 % once the window has the room.
    const auto atChosenScale = [&] {
        return scaleFactor() == 1.5f && editor->windowFit.windowShowsEditor() &&
               showsFooter (window, *editor);
    };
    pumpUntil (atChosenScale, EditorWindowFit::settleMs + 4000);
    pumpMessages (EditorWindowFit::checkIntervalMs * 3); // and it stays so
    EXPECT_TRUE (atChosenScale());
    EXPECT_NEAR (pixelSize (window).getWidth(), 975, 1);
    EXPECT_NEAR (pixelSize (window).getHeight(), 772, 1);
    EXPECT_EQ (storedSetting ("ui_scaling"), 3);
}

TEST_F (WindowScaleTest, Lv2HostIsAskedForTheWindowsSizeInScreenPixels)
{
    // The processor is made as JUCE's LV2 wrapper makes it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    presetSetting ("ui_scaling", 3);
    openEditor();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_LV2);
    Lv2WrapperWindow window (*editor);

    const auto asked = [&] (int width, int height)
    {
        return std::abs (window.lastRequest.getWidth() - width) <= 1 &&
               std::abs (window.lastRequest.getHeight() - height) <= 1;
    };
    pumpUntil ([&] { return scaleFactor() == 1.5f && asked (975, 772); }, 3000);
    pumpMessages (EditorWindowFit::checkIntervalMs * 3);
    EXPECT_TRUE (asked (975, 772)) << "the host was asked for " << window.lastRequest.toString();
    EXPECT_NEAR (pixelSize (window).getWidth(), 975, 1);
    EXPECT_NEAR (pixelSize (window).getHeight(), 772, 1);
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (650, 515));
    EXPECT_TRUE (editor->getTransform().isIdentity());

    // And at each choice after.
    choose (editor->settingsFooter.scalingBox, 1);
    pumpUntil ([&] { return asked (520, 412); }, 3000);
    EXPECT_TRUE (asked (520, 412)) << "the host was asked for " << window.lastRequest.toString();
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (650, 515));
}
