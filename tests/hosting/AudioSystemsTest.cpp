// The audio systems that the Standalone offers: its build shares this module configuration.

#include <juce_audio_devices/juce_audio_devices.h>
#include <gtest/gtest.h>

TEST (StandaloneAudioSystems, OffersJackBesideAlsa)
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    juce::AudioDeviceManager().createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* type : types)
        names.add (type->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}
