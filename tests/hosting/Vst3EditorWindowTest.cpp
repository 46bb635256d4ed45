// The built VST3's editor in a real window, opened through JUCE's own VST3 hosting as JUCE-based hosts
// open it: the window the host gives the editor must be the editor's size at the interface scale, the one
// that the user settings hold or the one the user chooses in the editor's footer, or the bottom of the
// editor (its footer, where the scale is chosen) is cut off.

#include "editor/EditorWindowFit.h"
#include "environment/TemporaryHome.h"
#include "support/BuiltBundles.h"
#include "support/DesktopWindows.h"
#include "support/MessageLoop.h"
#include "support/SettingsFile.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUELLAR2_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUELLAR2_SANITIZED_BUILD 1
#endif
#endif

namespace
{
// Writes the plug-in's user settings file as an earlier run would have left it.
void storeSettings (const TemporaryHome& home, int uiScaling, int visualization)
{
    const auto file = settingsFile (home);
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                          "  <VALUE name=\"ui_scaling\" val=\"" +
                          juce::String (uiScaling) + "\"/>\n  <VALUE name=\"visualization\" val=\"" +
                          juce::String (visualization) + "\"/>\n</PROPERTIES>\n");
}

// With QUELLAR2_SCREENSHOT_DIR set, saves a PNG of the window's part of the screen there (the plug-in
// draws into a window of its own, which only the display holds a picture of).
void saveScreenshot (const juce::Component& window, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QUELLAR2_SCREENSHOT_DIR", {});
    if (folder.isEmpty())
        return;
    juce::File (folder).createDirectory();
    const auto area = window.getScreenBounds();
    juce::ChildProcess import;
    if (import.start (
            juce::StringArray{"import", "-window", "root", "-crop",
                              juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" +
                                  juce::String (area.getX()) + "+" + juce::String (area.getY()),
                              "+repage", juce::File (folder).getChildFile (name + ".png").getFullPathName()}))
        import.waitForProcessToFinish (10000);
}

bool programInstalled (const juce::String& name)
{
    for (const auto& folder :
         juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (folder.isNotEmpty() && juce::File (folder).getChildFile (name).existsAsFile())
            return true;
    return false;
}

// Runs xdotool with the arguments and returns its output, or nothing when it fails. The plug-in's events
// arrive through the host's run loop, so the loop keeps running while xdotool does.
juce::String xdotool (juce::StringArray arguments)
{
    arguments.insert (0, "xdotool");
    juce::ChildProcess process;
    if (!process.start (arguments))
        return {};
    if (!runMessageLoopUntil ([&] { return !process.isRunning(); }, 10000))
    {
        process.kill();
        return {};
    }
    const auto output = process.readAllProcessOutput();
    return process.getExitCode() == 0 ? output : juce::String();
}

// The NAME=value lines that xdotool's --shell options print.
juce::StringPairArray shellValues (const juce::String& output)
{
    juce::StringPairArray values;
    for (const auto& line : juce::StringArray::fromLines (output))
        values.set (line.upToFirstOccurrenceOf ("=", false, false),
                    line.fromFirstOccurrenceOf ("=", false, false));
    return values;
}

// A top-level window on the display: its X id and its area on the screen.
struct ScreenWindow
{
    juce::String id;
    juce::Rectangle<int> area;
};

// The plug-in's open menu window (JUCE names its menu windows "menu"; the plug-in's are this process's),
// or one with no id.
ScreenWindow openMenu()
{
    const auto values =
        shellValues (xdotool ({"search", "--all", "--onlyvisible", "--pid", juce::String (getpid()), "--name",
                               "^menu$", "getwindowgeometry", "--shell"}));
    return {values["WINDOW"],
            {values["X"].getIntValue(), values["Y"].getIntValue(), values["WIDTH"].getIntValue(),
             values["HEIGHT"].getIntValue()}};
}

// The loop runs until `done` holds, which is checked only every 200 ms: a check that runs a program is slow
// (forking the test program all the more so under the sanitizers), and the plug-in's messages would pile
// up behind checks made back to back.
bool runMessageLoopUntilProgramSays (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32 (timeoutMilliseconds);
    while (!done())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        runMessageLoop (200);
    }
    return true;
}

// Where to click: a point on the screen, and the window that must be under the mouse there.
struct ClickTarget
{
    juce::Point<int> point;
    juce::String window;
};

// Clicks where `findTarget` says until `done` holds, up to three times: a busy machine may let a click go
// by. JUCE's menus highlight the item under the mouse from a timer and a click chooses the highlighted
// one, so the mouse rests before each click. A click is made only while the target stays where it was
// and its window is the one under the mouse: a window may still be moving into place, and other test
// programs may show windows on the same display. `missed` tells what the last attempt found.
bool clickUntil (const std::function<ClickTarget()>& findTarget, const std::function<bool()>& done,
                 juce::String& missed)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const auto target = findTarget();
        xdotool ({"mousemove", juce::String (target.point.x), juce::String (target.point.y)});
        runMessageLoop (300);
        const auto underMouse = shellValues (xdotool ({"getmouselocation", "--shell"}))["WINDOW"];
        const auto now = findTarget();
        const bool onTarget = target.window.isNotEmpty() && now.window == target.window &&
                              now.point == target.point && underMouse == target.window;
        if (onTarget)
        {
            xdotool ({"mousedown", "1"});
            runMessageLoop (150);
            xdotool ({"mouseup", "1"});
        }
        if (runMessageLoopUntilProgramSays (done, onTarget ? 4000 : 0))
            return true;
        missed = "at " + target.point.toString() + " for window " + target.window + " (now " +
                 now.point.toString() + " for " + now.window + "), window " + underMouse + " under the mouse";
    }
    return false;
}

// The built VST3's editor, opened through the host's VST3 format with the user settings given, in a host
// window that takes the editor's size.
class Vst3EditorWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!prepareDesktopWindows())
            GTEST_SKIP() << "no display to open windows on";
        ASSERT_NO_FATAL_FAILURE (describeVst3Bundle (format, types));
    }

    void TearDown() override { close(); }

    void open (int storedScaling, int storedView)
    {
        storeSettings (home, storedScaling, storedView);
        juce::String error;
        instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        editor.reset (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        window = std::make_unique<FittingWindow> (*editor);
    }

    // Other test programs (this one's other cases among them) open their windows at the top left of the
    // same display: the window that is clicked goes to the right, clear of theirs.
    void moveClearOfOtherWindows()
    {
        constexpr int widestWindow = 1000; // the editor at 150 % in the window's border, with room to spare
        window->setTopLeftPosition (juce::jmax (screen().getX(), screen().getRight() - widestWindow), 40);
        window->toFront (false);
    }

    static juce::Rectangle<int> screen()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    void close()
    {
        window.reset();
        // JUCE 7.0.5's window embedding queues a call with a raw pointer to itself whenever the plug-in's
        // window is reconfigured, and taking it out of the host window does that: let every such call run
        // before the editor goes, with no message delivered in between.
        runMessageLoop (300);
        runPendingMessages();
        editor.reset();
        instance.reset();
        runMessageLoop (50);
    }

    // Waits for the editor and the window's content to take the size, then checks that they keep it past
    // the time after which the editor, judging its window too small, would fall back to a smaller scale.
    void expectWindowSize (int width, int height, const juce::String& screenshotName)
    {
        runMessageLoopUntil ([&] { return hasSize (width, height); }, 5000);
        runMessageLoop (EditorWindowFit::settleMs + 3 * EditorWindowFit::checkIntervalMs);
        EXPECT_NEAR (editor->getWidth(), width, 1);
        EXPECT_NEAR (editor->getHeight(), height, 1);
        EXPECT_NEAR (window->getContentComponent()->getWidth(), width, 1);
        EXPECT_NEAR (window->getContentComponent()->getHeight(), height, 1);
        saveScreenshot (*window, screenshotName);
    }

    // Whether the editor and the window's content have the size, give or take the rounding of a pixel.
    bool hasSize (int width, int height) const
    {
        const auto* content = window->getContentComponent();
        return std::abs (editor->getWidth() - width) <= 1 && std::abs (editor->getHeight() - height) <= 1 &&
               std::abs (content->getWidth() - width) <= 1 && std::abs (content->getHeight() - height) <= 1;
    }

    // Chooses item `item` of the footer's "UI Scaling:" box with the mouse, as a user would, until the
    // editor has the size that the choice should give it, up to five times: a JUCE menu closes without a
    // choice when another program on the display takes the input focus, and the user would open it again.
    void chooseScaling (int item, float scale, int width, int height)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            ASSERT_NO_FATAL_FAILURE (clickScalingItem (item, scale));
            if (runMessageLoopUntil ([&] { return hasSize (width, height); }, 5000))
                return;
        }
    }

    // The box's centre lies 36 x 9 editor pixels from the editor's bottom right corner, at the scale in
    // force.
    void clickScalingItem (int item, float scale)
    {
        constexpr int items = 3;
        const auto corner = editor->getScreenBounds().getBottomRight();
        const auto box =
            corner - juce::Point<int> (juce::roundToInt (36 * scale), juce::roundToInt (9 * scale));
        const juce::String hostWindow ((juce::uint64) (juce::pointer_sized_uint)window->getWindowHandle());
        juce::String missed;
        const auto onBox = [&] { return ClickTarget{box, hostWindow}; };
        const auto menuOpen = [] { return openMenu().id.isNotEmpty(); };
        ASSERT_TRUE (clickUntil (onBox, menuOpen, missed))
            << "no menu opened on a click " << missed << " (editor at "
            << editor->getScreenBounds().toString() << ")";

        const auto itemOfOpenMenu = [item]
        {
            const auto menu = openMenu();
            return ClickTarget{{menu.area.getCentreX(),
                                menu.area.getY() + menu.area.getHeight() * (2 * item + 1) / (2 * items)},
                               menu.id};
        };
        const auto menuClosed = [] { return openMenu().id.isEmpty(); };
        ASSERT_TRUE (clickUntil (itemOfOpenMenu, menuClosed, missed))
            << "the menu did not close on a click " << missed;
        const auto away = screen().getBottomRight() - juce::Point<int> (1, 1); // out of everyone's way
        xdotool ({"mousemove", juce::String (away.x), juce::String (away.y)});
    }

    TemporaryHome home;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<FittingWindow> window;
};
} // namespace

TEST_F (Vst3EditorWindow, IsTheEditorsSizeAtTheStoredScale)
{
    // Stored scale and display mode, and the window the host should end with (650 x 515 or 650 x 350 at
    // the scale; JUCE rounds the half pixel to even).
    struct Case
    {
        int storedScaling, storedView, width, height;
    };
    const Case cases[] = {{3, 4, 975, 772}, {1, 4, 520, 412}, {2, 4, 650, 515}, {3, 5, 975, 525}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("ui_scaling ") + juce::String (c.storedScaling) + ", visualization " +
                      juce::String (c.storedView));
        ASSERT_NO_FATAL_FAILURE (open (c.storedScaling, c.storedView));
        // The stored scale is applied just after the editor opens.
        expectWindowSize (c.width, c.height,
                          "vst3-stored-" + juce::String (c.storedScaling) + "-view-" +
                              juce::String (c.storedView));
        close();
    }
}

TEST_F (Vst3EditorWindow, FollowsTheScaleChosenInTheFooter)
{
    if (!programInstalled ("xdotool"))
        GTEST_SKIP() << "xdotool is not installed (tools/install-deps.sh installs it)";
#ifdef QUELLAR2_SANITIZED_BUILD
    // The plug-in's editor draws so slowly there that its menu opens ten seconds or more after a click.
    GTEST_SKIP()
        << "the plug-in answers clicks too slowly in a sanitizer build; the Release build checks them";
#endif

    ASSERT_NO_FATAL_FAILURE (open (2, 4));
    moveClearOfOtherWindows();
    expectWindowSize (650, 515, "vst3-chosen-start-100");

    // Each choice is clicked where the footer lies at the scale in force, so a window that keeps a cut-off
    // editor fails at the next choice too.
    struct Step
    {
        int item;
        float scale;
        int width, height;
    };
    const Step steps[] = {{2, 1.5f, 975, 772}, {0, 0.8f, 520, 412}, {1, 1.0f, 650, 515}};

    float scaleInForce = 1.0f;
    for (const auto& step : steps)
    {
        const auto percent = juce::String (juce::roundToInt (step.scale * 100));
        SCOPED_TRACE ("chose " + percent + " %");
        ASSERT_NO_FATAL_FAILURE (chooseScaling (step.item, scaleInForce, step.width, step.height));
        expectWindowSize (step.width, step.height, "vst3-chosen-" + percent);
        scaleInForce = step.scale;
    }
}
