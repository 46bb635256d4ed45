#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

// The plug-in bundles of this build, as hosts find them.
inline juce::File builtArtefacts()
{
    return juce::File (QUELLAR2_BINARY_DIR).getChildFile ("Quellar2_artefacts");
}

inline juce::File findBuiltBundle (const juce::String& name)
{
    for (const auto& entry :
         juce::RangedDirectoryIterator (builtArtefacts(), true, name, juce::File::findDirectories))
        return entry.getFile();
    return {};
}

// The one description the built VST3 bundle gives a host (a fatal failure unless there is exactly one).
inline void describeVst3Bundle (juce::VST3PluginFormat& format,
                                juce::OwnedArray<juce::PluginDescription>& types)
{
    const auto bundle = findBuiltBundle ("Quellar2.vst3");
    ASSERT_TRUE (bundle.isDirectory()) << "build the Quellar2_VST3 target first";
    format.findAllTypesForFile (types, bundle.getFullPathName());
    ASSERT_EQ (types.size(), 1);
}
