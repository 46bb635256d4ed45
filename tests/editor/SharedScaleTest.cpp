// Several editors open in one process share one interface scale (JUCE's desktop scale factor). Each of
// them may need a smaller one than the user's choice (its window or the screen has no room), and the
// scale must settle where every one of them is whole, without one editor raising what another lowered.

#include "EditorFixture.h"

#include "HostWindows.h"

#include "editor/EditorWindowFit.h"
#include "processor/UIContext.h"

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

// A host that puts the editor's window into a window of its own and sizes both to every size the editor
// asks for, as Ardour does with JUCE's VST3 wrapper. It hides a closed plug-in window as Ardour does, by
// hiding its own window: the embedded one stays as it was, for JUCE still visible and showing.
class EmbeddingHost : public juce::Component
{
public:
    EmbeddingHost (juce::Component& editor, juce::Point<int> position)
    {
        setBounds (juce::Rectangle<int> (editor.getWidth(), editor.getHeight()).withPosition (position));
        addToDesktop (0);
        setVisible (true);
        embedded = std::make_unique<Embedded> (editor, *this);
    }

    ~EmbeddingHost() override { embedded.reset(); }

private:
    class Embedded : public EditorFillingWindow
    {
    public:
        Embedded (juce::Component& editorToShow, juce::Component& hostsWindow)
            : EditorFillingWindow (editorToShow), host (hostsWindow)
        {
            open (juce::Rectangle<int> (editor.getWidth(), editor.getHeight()), host.getWindowHandle());
        }

    private:
        void sizeRequested() override
        {
            host.setSize (editor.getWidth(), editor.getHeight());
            setSize (editor.getWidth(), editor.getHeight());
        }

        juce::Component& host;
    };

    std::unique_ptr<Embedded> embedded;
};

enum class Host
{
    fitting,   // takes the editor's size, whatever it asks for (the Standalone, JUCE's VST3 hosts)
    growing,   // grows and never shrinks (Ardour's LV2 window)
    embedding, // embeds the editor's window in its own and takes its size (Ardour's VST3 window)
    refusing   // keeps the size it opened at, 650 x 515 at 100 %
};

struct OpenEditor
{
    std::unique_ptr<QuellarAudioProcessor> processor;
    std::unique_ptr<QuellarAudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> window; // the host's window, which the host hides and shows
    bool hidden = false;
};

// Counts the change messages of one instance's settings.
struct ChangeCounter : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// What the settings file itself holds under a key (-1 for nothing).
int inSettingsFile (const char* key)
{
    juce::PropertiesFile file (userSettingsOptions());
    return file.containsKey (key) ? file.getIntValue (key) : -1;
}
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
        else if (host == Host::growing)
        {
            one.window = std::make_unique<GrowingWindow> (*one.editor, position);
        }
        else if (host == Host::embedding)
        {
            one.window = std::make_unique<EmbeddingHost> (*one.editor, position);
        }
        else
        {
            one.window = std::make_unique<RefusingWindow> (
                *one.editor, juce::Rectangle<int> (650, 515).withPosition (position));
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

    // The host closes the editor's window without deleting the editor, or opens it again.
    void setHidden (size_t index, bool hidden)
    {
        open[index].hidden = hidden;
        open[index].window->setVisible (!hidden);
    }

    void chooseIn (size_t index, int id)
    {
        open[index].editor->settingsFooter.scalingBox.setSelectedId (id, juce::sendNotificationAsync);
    }

    juce::PropertiesFile& settingsOf (size_t index)
    {
        return *open[index].processor->uiContext.settings.getUserSettings();
    }

    void setSpectralFocus (size_t index, bool on)
    {
        auto* p = open[index].processor->parameters.getParameter ("spectralfocus");
        p->setValueNotifyingHost (on ? 1.0f : 0.0f);
    }

    // Every editor on the screen is whole in its window, or has at least its footer on the window and the
    // screen.
    bool everyEditorUsable() const
    {
        for (auto& one : open)
        {
            if (one.hidden)
                continue;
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
    ChangeCounter messages[2];
    for (size_t i = 0; i < 2; ++i)
        settingsOf (i).addChangeListener (&messages[i]);

    // The user picks 80 % in the second editor: both show it, both boxes say it, and nobody undoes it.
    chooseIn (1, 1);
    EXPECT_TRUE (pumpUntil ([&] { return settledAt (0.8f); }, 3000)) << "scale " << scaleFactor();
    EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1000), 0);
    EXPECT_FLOAT_EQ (scaleFactor(), 0.8f);
    for (auto& one : open)
    {
        EXPECT_EQ (one.editor->settingsFooter.scalingBox.getSelectedId(), 1);
        EXPECT_TRUE (one.editor->settingsFooter.scalingBox.getTooltip().isEmpty());
    }

    // Only the choosing instance stores it and tells its listeners; the other instance's settings are as
    // they were, with nothing to save.
    EXPECT_EQ (settingsOf (1).getIntValue ("ui_scaling"), 1);
    EXPECT_EQ (messages[1].count, 1);
    EXPECT_EQ (settingsOf (0).getIntValue ("ui_scaling"), 3);
    EXPECT_EQ (messages[0].count, 0);
    EXPECT_FALSE (settingsOf (0).needsToBeSaved());
    EXPECT_EQ (inSettingsFile ("ui_scaling"), 1);

    // And back to 150 % in the first editor, whose own settings still hold it from when they were loaded:
    // the file holds the choice all the same, and the second instance's settings stay as they were.
    chooseIn (0, 3);
    EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
    EXPECT_EQ (inSettingsFile ("ui_scaling"), 3);
    EXPECT_EQ (settingsOf (1).getIntValue ("ui_scaling"), 1);
    EXPECT_EQ (messages[1].count, 1);
    EXPECT_FALSE (settingsOf (1).needsToBeSaved());

    for (size_t i = 0; i < 2; ++i)
        settingsOf (i).removeChangeListener (&messages[i]);
}

TEST_F (SharedScaleTest, TheSettingsFileKeepsTheLastChoiceAndWhatOtherInstancesStored)
{
    openOne (Host::fitting);
    openOne (Host::fitting);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000));

    // The first instance stores a display mode, then 80 % is chosen in the second and 150 % in the first.
    open[0].editor->settingsFooter.visualizationBox.setSelectedId (1, juce::sendNotificationAsync);
    pumpMessages (50);
    chooseIn (1, 1);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (0.8f); }, 3000)) << "scale " << scaleFactor();
    chooseIn (0, 3);
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
    pumpMessages (3500); // the settings' own delay before saving
    EXPECT_EQ (inSettingsFile ("ui_scaling"), 3);
    EXPECT_EQ (inSettingsFile ("visualization"), 1);

    // Both editors close; the second instance's editor opens again with the last choice (its own settings
    // held 80 % from its own choice).
    for (auto& one : open)
    {
        one.window.reset();
        one.processor->editorBeingDeleted (one.editor.get());
        one.editor.reset();
    }
    pumpMessages (50);
    open[1].editor.reset (dynamic_cast<QuellarAudioProcessorEditor*> (open[1].processor->createEditor()));
    ASSERT_NE (open[1].editor, nullptr);
    open[1].editor->windowFit.screenArea = screenOfPixels (1920, 870);
    open[1].window = std::make_unique<FittingWindow> (*open[1].editor);
    open.erase (open.begin());
    EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
    EXPECT_EQ (open[0].editor->settingsFooter.scalingBox.getSelectedId(), 3);

    // Quitting: every instance goes, and the file still holds both.
    while (!open.empty())
        close (open.size() - 1);
    EXPECT_EQ (inSettingsFile ("ui_scaling"), 3);
    EXPECT_EQ (inSettingsFile ("visualization"), 1);
}

TEST_F (SharedScaleTest, AnEditorOffTheScreenHasNoSayInTheScale)
{
    // How the host takes the first editor's window off the screen: a window of its own hidden, which JUCE
    // knows of, or the host's window around the embedded one hidden, which only the X server knows of.
    for (const auto host : {Host::fitting, Host::embedding})
    {
        SCOPED_TRACE (host == Host::fitting ? "window of its own" : "embedded window");
        openOne (host);
        openOne (Host::fitting);
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
        setSpectralFocus (0, true);
        ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.0f); }, 3000)) << "scale " << scaleFactor();

        // The first editor's window closes: the other editor gets the user's 150 %, and keeps it.
        setHidden (0, true);
        EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
        EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1000), 0);

        // Choices made meanwhile are shown as chosen.
        chooseIn (1, 1);
        EXPECT_TRUE (pumpUntil ([&] { return settledAt (0.8f); }, 3000)) << "scale " << scaleFactor();
        chooseIn (1, 3);
        EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.5f); }, 3000)) << "scale " << scaleFactor();
        EXPECT_EQ (open[0].editor->settingsFooter.scalingBox.getSelectedId(), 3);

        // The window opens again: the editor is fitted as one that opens, and the scale holds.
        setHidden (0, false);
        EXPECT_TRUE (pumpUntil ([&] { return settledAt (1.0f); }, 3000)) << "scale " << scaleFactor();
        EXPECT_TRUE (open[0].editor->windowFit.windowShowsEditor());
        EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1000), 0);
        EXPECT_TRUE (settledAt (1.0f)) << "scale " << scaleFactor();

        while (!open.empty())
            close (open.size() - 1);
        juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
        pumpMessages (20);
    }
}

TEST_F (SharedScaleTest, AnotherEditorOpeningKeepsWhatAWindowThatNeverResizesTaught)
{
    // The first editor's host never resizes its window (650 x 515 pixels): the stored 150 % is tried, and
    // the editor shown at 100 % once the host has not given the room.
    openOne (Host::refusing);
    ASSERT_TRUE (pumpUntil ([&] { return scaleFactor() == 1.5f; }, 1000));
    ASSERT_TRUE (pumpUntil ([&] { return settledAt (1.0f); }, EditorWindowFit::settleMs + 3000))
        << "scale " << scaleFactor();
    pumpMessages (EditorWindowFit::settleMs);

    // A second editor opens and applies the stored choice, which is the one in force: the scale stays.
    openOne (Host::fitting);
    EXPECT_EQ (scaleChangesWithin (EditorWindowFit::settleMs + 1500), 0);
    EXPECT_TRUE (settledAt (1.0f)) << "scale " << scaleFactor();
    expectTheChoiceKept();
}

namespace
{
// A stand-in editor that counts what it is told, and may close another one when told.
struct CountingMember : SharedScale::Member
{
    float limitForChoice (float choice) override { return choice; }
    void scaleShown (float, float, bool) override
    {
        ++told;
        if (onTold)
            onTold();
    }
    int told = 0;
    std::function<void()> onTold;
};
} // namespace

using SharedScaleRules = EditorTest;

TEST_F (SharedScaleRules, NoEditorThatClosedWhileTheOthersWereToldIsTold)
{
    SharedScale shared;
    CountingMember first, second, third;
    for (auto* member : {&first, &second, &third})
        shared.join (*member, 1.0f);
    // The first one's reaction closes the second (a host may delete an editor while it resizes another).
    first.onTold = [&] { shared.leave (second); };
    const int secondBefore = second.told, thirdBefore = third.told;

    shared.choose (0.8f);
    EXPECT_EQ (second.told, secondBefore);
    EXPECT_EQ (third.told, thirdBefore + 1);
    first.onTold = nullptr;
    shared.leave (first);
    shared.leave (third);
}
