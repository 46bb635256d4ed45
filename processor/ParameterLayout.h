#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// The 24 parameters in the order the host lists them.
namespace ParameterIDs
{
inline constexpr std::array<const char*, 24> all{"sensitivity",
                                                 "max_reduction",
                                                 "attack",
                                                 "release",
                                                 "bypass",
                                                 "difference",
                                                 "link_channels",
                                                 "band1-2",
                                                 "band2-3",
                                                 "sensitivity_band1",
                                                 "max_reduction_band1",
                                                 "sensitivity_band2",
                                                 "max_reduction_band2",
                                                 "sensitivity_band3",
                                                 "max_reduction_band3",
                                                 "attack_band1",
                                                 "release_band1",
                                                 "attack_band2",
                                                 "release_band2",
                                                 "attack_band3",
                                                 "release_band3",
                                                 "makeup",
                                                 "solo_band",
                                                 "spectralfocus"};
} // namespace ParameterIDs

// The parameter tree's type, which is also the plug-in's name and the saved state's root tag.
inline constexpr const char* parameterTreeType = "Quellar2";

// Builds the layout of the 24 parameters with JUCE's default text conversions.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// What a parameter means to someone choosing its value (the renderer's --list-parameters prints it).
struct ParameterHelp
{
    const char* id;
    const char* unit;        // "" for switches and choices
    const char* description; // what it does and which way it goes, one line
    bool spectralFocusOnly;  // changes nothing while "spectralfocus" is off
};

// The help of each parameter in the order of ParameterIDs::all.
const std::array<ParameterHelp, 24>& parameterHelp();
