/*
 * Builds the plug-in's parameter list for JUCE's value tree state and a matching table of help
 * texts. createParameterLayout adds 24 parameters in a fixed order, each with the same version
 * hint. Floats and switches go through two small helpers, and the one integer parameter is built
 * in place. parameterHelp returns a static table with one entry per parameter in that same order,
 * so its ids, their count and their order must stay in step with ParameterIDs::all and with the
 * calls below.
 */
#include "processor/ParameterLayout.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Version hint of every parameter ID; the IDs themselves never change.
constexpr int parameterVersion = 1;

// Adds a float parameter that runs from start to end in steps of step; JUCE's NormalisableRange
// snaps every value to that step, so max_reduction, for example, moves in 0.1 dB steps from 0 to
// 40.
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

// The order of these calls is the order in which hosts list the parameters. A parameter added or
// moved here must be added or moved at the same place in ParameterIDs::all and parameterHelp(), or
// the help and the id list no longer line up.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> list;
    // Exactly the 24 parameters added below, so the vector never reallocates while it is filled.
    list.reserve (24);

    addFloat (list, "sensitivity", "Sensitivity", 1.0f, 100.0f, 1.0f, 50.0f);
    addFloat (list, "max_reduction", "Reduction", 0.0f, 40.0f, 0.1f, 40.0f);
    addFloat (list, "attack", "Attack", 0.0f, 99.0f, 1.0f, 0.0f);
    addFloat (list, "release", "Release", 0.0f, 99.0f, 1.0f, 0.0f);
    addBool (list, "bypass", "Bypass", false);
    addBool (list, "difference", "Room Only", false);
    addBool (list, "link_channels", "Link L+R channel", true);
    // The two split ranges overlap (100 to 2000 Hz against 300 to 6000 Hz), so a host can set them
    // too close. BandSplitKeeper then lowers band1-2 to band2-3 minus 150 Hz: with band2-3 at 400
    // and band1-2 at 300, it becomes 250. The defaults of 300 and 2000 already keep the gap.
    addFloat (list, "band1-2", "Band Split 1/2", 100.0f, 2000.0f, 1.0f, 300.0f);
    addFloat (list, "band2-3", "Band Split 2/3", 300.0f, 6000.0f, 1.0f, 2000.0f);
    // The band values are signed offsets added to the main value, and the sum is held to the main
    // range: sensitivity 80 with +30 here counts as 100.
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
    // solo_band is the only integer parameter and neither helper makes one, so it is built here. 0
    // passes all bands, and 1 to 3 passes only that band.
    list.push_back (std::make_unique<juce::AudioParameterInt> (
        juce::ParameterID{"solo_band", parameterVersion}, "Solo Band", 0, 3, 0));
    addBool (list, "spectralfocus", "Spectral Focus", false);

    // The layout takes ownership of the parameters from the iterator range over the unique_ptrs.
    return {list.begin(), list.end()};
}

// The table is built on the first call as a function-local static and returned by reference, so a
// caller may keep the reference until the process ends.
const std::array<ParameterHelp, 24>& parameterHelp()
{
    // The band values are added to the main ones, and the sums are held to the main ranges.
    static const std::array<ParameterHelp, 24> help{{
        {"sensitivity", "", "how readily sound is judged to be room and removed: higher removes more", false},
        {"max_reduction", "dB", "the deepest cut: lower is gentler; 40 sets no limit", false},
        {"attack", "ms", "how slowly a cut sets in: higher is smoother, 0 at once", false},
        {"release", "ms", "how slowly a cut lets go: higher is smoother, 0 at once", false},
        {"bypass", "",
         "1 leaves the cut out (the sound is still delayed by the latency; solo_band still acts)", false},
        {"difference", "", "1 (Room Only) outputs what would be removed instead of the cleaned sound", false},
        {"link_channels", "", "1 cuts both channels alike, from their mean; 0 judges each on its own", false},
        {"band1-2", "Hz", "where band 1 ends and band 2 starts (kept 150 Hz or more below band2-3)", true},
        {"band2-3", "Hz", "where band 2 ends and band 3 starts", true},
        {"sensitivity_band1", "", "added to sensitivity in band 1 (sum held to 1 to 100)", true},
        {"max_reduction_band1", "dB", "added to max_reduction in band 1 (sum held to 0 to 40)", true},
        {"sensitivity_band2", "", "added to sensitivity in band 2 (sum held to 1 to 100)", true},
        {"max_reduction_band2", "dB", "added to max_reduction in band 2 (sum held to 0 to 40)", true},
        {"sensitivity_band3", "", "added to sensitivity in band 3 (sum held to 1 to 100)", true},
        {"max_reduction_band3", "dB", "added to max_reduction in band 3 (sum held to 0 to 40)", true},
        {"attack_band1", "ms", "added to attack in band 1 (sum held to 0 to 99)", true},
        {"release_band1", "ms", "added to release in band 1 (sum held to 0 to 99)", true},
        {"attack_band2", "ms", "added to attack in band 2 (sum held to 0 to 99)", true},
        {"release_band2", "ms", "added to release in band 2 (sum held to 0 to 99)", true},
        {"attack_band3", "ms", "added to attack in band 3 (sum held to 0 to 99)", true},
        {"release_band3", "ms", "added to release in band 3 (sum held to 0 to 99)", true},
        {"makeup", "dB", "gain added to the cleaned sound (not to Room Only): higher is louder", false},
        {"solo_band", "", "1, 2 or 3 lets only that band through; 0 all of them", true},
        {"spectralfocus", "", "1 lets the band parameters act: three bands, each cut its own way", false},
    }};
    return help;
}
