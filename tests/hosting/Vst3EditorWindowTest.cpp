// The built VST3's editor in a real window, opened through JUCE's own VST3 hosting as JUCE-based hosts
// open it: the window the host gives the editor must be the editor's size at the interface scale that the
// user settings hold, or the bottom of the editor (its footer, where the scale is chosen) is cut off.

#include "support/BuiltBundles.h"
#include "support/DesktopWindows.h"
#include "support/MessageLoop.h"
#include "support/TemporaryHome.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

namespace
{
// Writes the plug-in's user settings file as a previous session would have left it.
void storeSettings (const TemporaryHome& home, int uiScaling, int visualization)
{
    const auto file = home.settingsFile();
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
} // namespace

TEST (PluginHosting, Vst3EditorWindowIsTheEditorsSizeAtTheStoredScale)
{
    if (!prepareDesktopWindows())
        GTEST_SKIP() << "no display to open windows on";

    TemporaryHome home;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    ASSERT_NO_FATAL_FAILURE (describeVst3Bundle (format, types));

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
        storeSettings (home, c.storedScaling, c.storedView);

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);

        {
            FittingWindow window (*editor);
            const auto fits = [&] {
                return std::abs (editor->getWidth() - c.width) <= 1 &&
                       std::abs (editor->getHeight() - c.height) <= 1;
            };
            // The stored scale is applied just after the editor opens; give the resize time to settle, then
            // check that it stays.
            runMessageLoopUntil (fits, 5000);
            runMessageLoop (300);
            EXPECT_NEAR (editor->getWidth(), c.width, 1);
            EXPECT_NEAR (editor->getHeight(), c.height, 1);
            EXPECT_NEAR (window.getContentComponent()->getHeight(), c.height, 1);
            saveScreenshot (window, "vst3-stored-" + juce::String (c.storedScaling) + "-view-" +
                                        juce::String (c.storedView));
        }
        // JUCE 7.0.5's window embedding queues a call with a raw pointer to itself whenever the plug-in's
        // window is reconfigured, and taking it out of the host window does that: let every such call run
        // before the editor goes, with no message delivered in between.
        runMessageLoop (300);
        runPendingMessages();
        editor.reset();
        instance.reset();
        runMessageLoop (50);
    }
}
