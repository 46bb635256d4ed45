#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points HOME (and with it the user's application-data folder, where the plug-in keeps its settings file)
// at a fresh temporary folder for the object's life, so that a test never touches the real settings.
struct TemporaryHome
{
    TemporaryHome()
    {
        previous = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        folder = juce::File::createTempFile ("quellar2-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // The plug-in's user settings file in this home.
    juce::File settingsFile() const
    {
        return folder.getChildFile (".config/Corvane/Quellar2/Quellar2.settings");
    }

    juce::String previous;
    juce::File folder;
};
