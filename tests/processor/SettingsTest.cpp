#include "environment/TemporaryHome.h"
#include "processor/QuellarAudioProcessor.h"
#include "support/SettingsFile.h"

#include <gtest/gtest.h>

namespace juce
{
// JUCE's own message dispatch step (used by its modal loops, which this build does not enable).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Every test reads and writes the settings file in a temporary home of its own, never the real one.
struct SettingsFile : ::testing::Test
{
    TemporaryHome home;

    juce::File settingsFile() const { return ::settingsFile (home); }

    static void runMessageLoop (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + juce::uint32 (milliseconds);
        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (5);
    }

    int storedValue (const char* key) const
    {
        const auto xml = juce::parseXML (settingsFile());
        if (xml == nullptr)
            return -1;
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getIntAttribute ("val");
        return -1;
    }
};
} // namespace

TEST_F (SettingsFile, OptionsNameTheFileInTheUsersFolder)
{
    QuellarAudioProcessor p;
    const auto options = userSettingsOptions();
    EXPECT_EQ (options.applicationName, "Quellar2");
    EXPECT_EQ (options.filenameSuffix, ".settings");
    EXPECT_EQ (options.millisecondsBeforeSaving, 3000);
    EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
    EXPECT_FALSE (options.commonToAllUsers);
    EXPECT_EQ (p.uiContext.settings.getUserSettings()->getFile(), settingsFile());
}

TEST_F (SettingsFile, MissingOrDamagedFileGivesDefaults)
{
    {
        QuellarAudioProcessor p;
        auto* settings = p.uiContext.settings.getUserSettings();
        EXPECT_EQ (settings->getIntValue ("visualization", 4), 4);
        EXPECT_EQ (settings->getIntValue ("ui_scaling", 2), 2);
    }
    EXPECT_FALSE (settingsFile().exists()); // reading alone writes nothing

    ASSERT_TRUE (settingsFile().getParentDirectory().createDirectory());
    ASSERT_TRUE (settingsFile().replaceWithText ("visualization=1 -- not a settings file"));
    {
        QuellarAudioProcessor p;
        auto* settings = p.uiContext.settings.getUserSettings();
        EXPECT_EQ (settings->getIntValue ("visualization", 4), 4);
        EXPECT_EQ (settings->getIntValue ("ui_scaling", 2), 2);
    }

    // A stored value that is not a number reads as 0.
    ASSERT_TRUE (
        settingsFile().replaceWithText ("<?xml version=\"1.0\"?><PROPERTIES><VALUE name=\"ui_scaling\" "
                                        "val=\"abc\"/></PROPERTIES>"));
    QuellarAudioProcessor p;
    EXPECT_EQ (p.uiContext.settings.getUserSettings()->getIntValue ("ui_scaling", 2), 0);
}

TEST_F (SettingsFile, ChangesAreSavedThreeSecondsAfterTheLast)
{
    QuellarAudioProcessor p;
    auto* settings = p.uiContext.settings.getUserSettings();
    settings->setValue ("visualization", 1);
    runMessageLoop (1500);
    settings->setValue ("visualization", 5); // restarts the delay
    const auto secondChange = juce::Time::getMillisecondCounter();
    runMessageLoop (2000);
    EXPECT_FALSE (settingsFile().exists()); // 3.5 s after the first change, 2 s after the second

    // The write comes 3 s after the second change (later only if the machine is busy).
    while (!settingsFile().exists() && juce::Time::getMillisecondCounter() - secondChange < 10000)
        runMessageLoop (50);
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_GE (juce::Time::getMillisecondCounter() - secondChange, 2950u);
    EXPECT_EQ (storedValue ("visualization"), 5);

    QuellarAudioProcessor later;
    EXPECT_EQ (later.uiContext.settings.getUserSettings()->getIntValue ("visualization", 4), 5);
}

TEST_F (SettingsFile, DestroyingTheProcessorWritesPendingChanges)
{
    {
        QuellarAudioProcessor p;
        p.uiContext.settings.getUserSettings()->setValue ("ui_scaling", 3);
    }
    ASSERT_TRUE (settingsFile().existsAsFile());
    EXPECT_EQ (storedValue ("ui_scaling"), 3);
}
