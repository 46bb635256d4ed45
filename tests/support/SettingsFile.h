#pragma once

#include "environment/TemporaryHome.h"

// Where the plug-in keeps its user settings in a temporary home: written out here, not taken from the
// plug-in's own options, so that the tests notice when the plug-in moves the file.
inline juce::File settingsFile (const TemporaryHome& home)
{
    return home.folder.getChildFile (".config/Corvane/Quellar2/Quellar2.settings");
}
