// Several editors open in one process share one interface scale (JUCE's desktop scale factor). Each of
// them may need a smaller one than the user's choice (its window or the screen has no room), and the
// scale must settle where every one of them is whole, without one editor raising what another lowered.

#include "EditorFixture.h"

#include "HostWindows.h"

#include "editor/EditorWindowFit.h"

#include "support/DesktopWindows.h"

#include <memory>
#include <vector>

namespace
{
// A host's window that, as Ardour's window for an LV2 editor, grows to every size the editor asks for and
// never shrinks.
class GrowingWindow : public EditorFillingWindow
{
public:
    GrowingWindow (juce::Component& editorToShow, juce::Point<int> position)
        : EditorFillingWindow (editorToShow)
    {
        open (juce::Rectangle<int> (editor.getWidth(), editor.getHeight()).withPosition (position));
    }

private:
    void sizeRequested() override
    {
        // It takes the size where it is larger, and lays the editor out in what it then is.
        setSize (juce::jmax (getWidth(), editor.getWidth()), juce::jmax (getHeight(), editor.getHeight()));
        resized();
    }
};

enum class Host
{
    fitting, // takes the editor's size, whatever it asks for (the Standalone, JUCE's VST3 hosts)
    growing  // grows and never shrinks (Ardour's LV2 window)
};

struct OpenEditor
{
    std::unique_ptr<QuellarAudioProcessor> processor;
    std::unique_ptr<QuellarAudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> window;
};
} // namespace

class SharedScaleTest : public EditorTest
{
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        if (!prepareDesktopWindows())
            GTEST_SKIP() << "no display to open windows on";
        presetSetting ("ui_scaling", 3);
    }

    void TearDown() override
    {
        while (!open.empty())
            close (open.size() - 1);
        EditorTest::TearDown();
    }

    // An editor on its own processor, in a window of the given host, on a screen of 1920 x 870 pixels
    // (the editor at 150 % is 772 pixels high without the band panel and 975 with it).
    void openOne (Host host)
    {
        OpenEditor one;
        makeProcessor();
        one.processor = std::move (processor);
        one.editor.reset (dynamic_cast<QuellarAudioProcessorEditor*> (one.processor->createEditor()));
        ASSERT_NE (one.editor, nullptr);
        one.editor->windowFit.screenArea = screenOfPixels (1920, 870);
        const juce::Point<int> position (40 + 20 * (int)open.size(), 0);
        if (host == Host::fitting)
        {
            auto window = std::make_unique<FittingWindow> (*one.editor);
            window->setTopLeftPosition (position);
            one.window = std::move (window);
        }
        else
        {
            one.window = std::make_unique<GrowingWindow> (*one.editor, position);
        }
        open.push_back (std::move (one));
    }

    void close (size_t index)
    {
        auto& one = open[index];
        one.window.reset();
        one.processor->editorBeingDeleted (one.editor.get());
        one.editor.reset();
        one.processor.reset();
        open.erase (open.begin() + (std::ptrdiff_t)index);
    }

    void setSpectralFocus (size_t index, bool on)
    {
        auto* p = open[index].processor->parameters.getParameter ("spectralfocus");
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    // Every open editor is whole in its window, or has at least its footer on the window and the screen.
    bool everyEditorUsable() const
    {
        for (auto& one : open)
        {
            auto& shown = *one.editor;
            if (shown.windowFit.windowShowsEditor())
                continue;
            auto* top = shown.getTopLevelComponent();
            const auto footer =
                top->getLocalArea (&shown.settingsFooter, shown.settingsFooter.getLocalBounds());
            const auto screen = shown.windowFit.screenArea (top->getScreenBounds());
            if (!top->getLocalBounds().contains (footer) ||
                !screen.contains (footer + top->getScreenPosition()))
                return false;
        }
        return true;
    }

    bool settledAt (float scale) const { return scaleFactor() == scale && everyEditorUsable(); }

    // Delivers messages until `done` holds, for at most the given time.
    static bool pumpUntil (const std::function<bool()>& done, int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && !done(); waited += 20)
            pumpMessages (20);
        return done();
    }

    // Delivers messages for the given time and counts the changes of the scale seen meanwhile.
    static int scaleChangesWithin (int milliseconds)
    {
        int changes = 0;
        float last = scaleFactor();
        for (int waited = 0; waited < milliseconds; waited += 10)
        {
            pumpMessages (10);
            if (scaleFactor() != last)
                ++changes;
            last = scaleFactor();
        }
        return changes;
    }

    void expectTheChoiceKept()
    {
        for (auto& one : open)
        {
            EXPECT_EQ (one.editor->settingsFooter.scalingBox.getSelectedId(), 3);
            auto* settings = one.processor->uiContext.settings.getUserSettings();
            EXPECT_EQ (settings->getIntValue ("ui_scaling"), 3);
        }
    }

    std::vector<OpenEditor> open;
};

TEST_F (SharedScaleTest, EditorsSettleOnOneScaleAndKeepIt)
{
    // Editors and their hosts, and the editor whose band panel is switched on and off.
    struct Case
    {
        std::vector<Host> hosts;
        size_t withBandPanel;
    };
    const Case cases[] = {{{Host::growing, Host::growing}, 0},
                          {{Host::growing, Host::growing}, 1},
                          {{Host::fitting, Host::fitting}, 0},
                          {{Host::growing, Host::fitting, Host::growing}, 1},
                          {{Host::fitting, Host::growing, Host::fitting}, 2}};
    // What the test allows for a scale to settle, and how long it must then hold.
    const int settleWithin = 3000, holdFor = EditorWindowFit::settleMs + 1500;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int)c.hosts.size()) + " editors, band panel in editor " +
                      juce::String ((int)c.withBandPanel) + ", first host " +
                      (c.hosts[0] == Host::fitting ? "fitting" : "growing"));
        for (const auto host : c.hosts)
            openOne (host);
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, settleWithin));

        // The band panel does not fit the screen at 150 %: every editor is shown at 100 %, and it holds.
        setSpectralFocus (c.withBandPanel, true);
        EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.0f); }, settleWithin)) << "scale " << scaleFactor();
        EXPECT_EQ (scaleChangesWithin (holdFor), 0);
        EXPECT_TRUE (settledAt (1.0f)) << "scale " << scaleFactor();
        expectTheChoiceKept();

        // Without it, the user's 150 % comes back to every editor, and holds.
        setSpectralFocus (c.withBandPanel, false);
        EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, settleWithin)) << "scale " << scaleFactor();
        EXPECT_EQ (scaleChangesWithin (holdFor), 0);
        EXPECT_TRUE (settledAt (1.5f)) << "scale " << scaleFactor();
        for (auto& one : open)
            EXPECT_TRUE (one.editor->settingsFooter.scalingBox.getTooltip().isEmpty());
        expectTheChoiceKept();

        while (!open.empty())
            close (open.size() - 1);
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        pumpMessages (20);
    }
}

TEST_F (SharedScaleTest, ClosingAnEditorGivesTheOthersTheScaleTheyHaveRoomFor)
{
    openOne (Host::growing);
    openOne (Host::growing);
    openOne (Host::fitting);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000));
    setSpectralFocus (0, true);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.0f); }, 3000));

    // An editor with room closes while the one with the band panel is open: nothing changes.
    close (1);
    EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1000), 0);
    EXPECT_TRUE (settledAt (1.0f)) << "scale " << scaleFactor();

    // The editor with the band panel closes: the others have room for the user's 150 %.
    close (0);
    EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
    EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1000), 0);
    expectTheChoiceKept();
}

TEST_F (SharedScaleTest, AChoiceInOneEditorIsEveryEditorsChoice)
{
    openOne (Host::fitting);
    openOne (Host::growing);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000));

    // The user picks 80 % in the second editor: both show it, both boxes say it, and nobody undoes it.
    open[1].editor->settingsFooter.scalingBox.setSelectedId (1, juce::sendNotificationAsync);
    EXPECT_TRUE (pumpUntil ([&] { return settledAt (0.8f); }, 3000)) << "scale " << scaleFactor();
    EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1000), 0);
    EXPECT_FLOAT_EQ (scaleFactor(), 0.8f);
    for (auto& one : open)
    {
        EXPECT_EQ (one.editor->settingsFooter.scalingBox.getSelectedId(), 1);
        EXPECT_TRUE (one.editor->settingsFooter.scalingBox.getTooltip().isEmpty());
    }
    EXPECT_EQ (open[1].processor->uiContext.settings.getUserSettings()->getIntValue ("ui_scaling"), 1);
}
