#include "processor/ParameterLayout.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Version hint of every parameter ID; the IDs themselves never change.
constexpr int parameterVersion = 1;

void addFloat (std::vector<std::unique_ptr<juce::RangedAudioParameter>>& list, const char* id,
               const char* name, float start, float end, float step, float defaultValue)
{
    list.push_back (std::make_unique<juce::AudioParameterFloat> (
        juce::ParameterID{id, parameterVersion}, name, juce::NormalisableRange<float> (start, end, step),
        defaultValue));
}

void addBool (std::vector<std::unique_ptr<juce::RangedAudioParameter>>& list, const char* id,
              const char* name, bool defaultValue)
{
    list.push_back (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{id, parameterVersion}, name,
                                                                defaultValue));
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    list.reserve (24);

    addFloat (list, "sensitivity", "Sensitivity", 1.0f, 100.0f, 1.0f, 50.0f);
    addFloat (list, "max_reduction", "Reduction", 0.0f, 40.0f, 0.1f, 40.0f);
    addFloat (list, "attack", "Attack", 0.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "release", "Release", 0.0f, 99.0f, 1.0f, 0.0f);
    addBool (list, "bypass", "Bypass", false);
    addBool (list, "difference", "Room Only", false);
    addBool (list, "link_channels", "Link L+R channel", true);
    addFloat (list, "band1-2", "Band Split 1/2", 100.0f, 2000.0f, 1.0f, 300.0f);
    addFloat (list, "band2-3", "Band Split 2/3", 300.0f, 6000.0f, 1.0f, 2000.0f);
    addFloat (list, "sensitivity_band1", "Sensitivity Band 1", -50.0f, 50.0f, 0.1f, 0.0f);
    addFloat (list, "max_reduction_band1", "Reduction Band 1", -40.0f, 40.0f, 0.1f, 0.0f);
    addFloat (list, "sensitivity_band2", "Sensitivity Band 2", -50.0f, 50.0f, 0.1f, 0.0f);
    addFloat (list, "max_reduction_band2", "Reduction Band 2", -40.0f, 40.0f, 0.1f, 0.0f);
    addFloat (list, "sensitivity_band3", "Sensitivity Band 3", -50.0f, 50.0f, 0.1f, 0.0f);
    addFloat (list, "max_reduction_band3", "Reduction Band 3", -40.0f, 40.0f, 0.1f, 0.0f);
    addFloat (list, "attack_band1", "Attack Band 1", -99.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "release_band1", "Release Band 1", -99.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "attack_band2", "Attack Band 2", -99.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "release_band2", "Release Band 2", -99.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "attack_band3", "Attack Band 3", -99.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "release_band3", "Release Band 3", -99.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "makeup", "Make-Up Gain", 0.0f, 20.0f, 0.1f, 0.0f);
    list.push_back (std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID{"solo_band", parameterVersion}, "Solo Band", 0, 3, 0));
    addBool (list, "spectralfocus", "Spectral Focus", false);

    return {list.begin(), list.end()};
}
