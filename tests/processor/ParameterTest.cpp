/*
 * Checks the parameter list and plug-in identity that a host sees from a freshly made processor.
 * The first test walks the expected table alongside the processor's parameters, index by index,
 * and compares id, name, class, range, step and default, then checks the state tree's type and the
 * band split defaults. Later tests cover the help text for each parameter, JUCE's default text
 * conversions, the snapping of normalised host values to steps, host queries such as programs and
 * bypass, and which bus layouts are accepted.
 */
#include "processor/ParameterLayout.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// One expected parameter. `kind` decides which JUCE parameter class the test requires, and the
// default and range are plain values, not normalised ones.
struct ParameterRow
{
    const char* id;
    const char* name;
    char kind; // f float, b bool, i int
    float start, end, step, defaultValue;
};

// Row i is compared with the parameter at host index i, so the rows must stay in host order. A row
// inserted out of place makes every later comparison fail.
const ParameterRow table[] = {
    {"sensitivity", "Sensitivity", 'f', 1, 100, 1, 50},
    {"max_reduction", "Reduction", 'f', 0, 40, 0.1f, 40},
    {"attack", "Attack", 'f', 0, 99, 1, 0},
    {"release", "Release", 'f', 0, 99, 1, 0},
    {"bypass", "Bypass", 'b', 0, 1, 1, 0},
    {"difference", "Room Only", 'b', 0, 1, 1, 0},
    {"link_channels", "Link L+R channel", 'b', 0, 1, 1, 1},
    {"band1-2", "Band Split 1/2", 'f', 100, 2000, 1, 300},
    {"band2-3", "Band Split 2/3", 'f', 300, 6000, 1, 2000},
    {"sensitivity_band1", "Sensitivity Band 1", 'f', -50, 50, 0.1f, 0},
    {"max_reduction_band1", "Reduction Band 1", 'f', -40, 40, 0.1f, 0},
    {"sensitivity_band2", "Sensitivity Band 2", 'f', -50, 50, 0.1f, 0},
    {"max_reduction_band2", "Reduction Band 2", 'f', -40, 40, 0.1f, 0},
    {"sensitivity_band3", "Sensitivity Band 3", 'f', -50, 50, 0.1f, 0},
    {"max_reduction_band3", "Reduction Band 3", 'f', -40, 40, 0.1f, 0},
    {"attack_band1", "Attack Band 1", 'f', -99, 99, 1, 0},
    {"release_band1", "Release Band 1", 'f', -99, 99, 1, 0},
    {"attack_band2", "Attack Band 2", 'f', -99, 99, 1, 0},
    {"release_band2", "Release Band 2", 'f', -99, 99, 1, 0},
    {"attack_band3", "Attack Band 3", 'f', -99, 99, 1, 0},
    {"release_band3", "Release Band 3", 'f', -99, 99, 1, 0},
    {"makeup", "Make-Up Gain", 'f', 0, 20, 0.1f, 0},
    {"solo_band", "Solo Band", 'i', 0, 3, 1, 0},
    {"spectralfocus", "Spectral Focus", 'b', 0, 1, 1, 0},
};

// Throws instead of returning null, so a mistyped id fails the test with the id in the message
// rather than crashing on the dereference.
juce::RangedAudioParameter& parameter (QuellarAudioProcessor& p, const char* id)
{
    auto* result = p.parameters.getParameter (id);
    if (result == nullptr)
        throw std::runtime_error (std::string ("no parameter ") + id);
    return *result;
}
} // namespace

TEST (ParameterLayout, HostSeesTheTwentyFourParametersInOrder)
{
    QuellarAudioProcessor p;
    const auto& list = p.getParameters();
    ASSERT_EQ (list.size(), 24);

    for (int index = 0; index < 24; ++index)
    {
        const auto& row = table[index];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (list[index]);
        // ASSERT ends the whole test at the first parameter that is not ranged, so the later
        // checks never touch a null pointer.
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (juce::String (ParameterIDs::all[size_t (index)]), juce::String (row.id));
        EXPECT_EQ (ranged->getParameterIndex(), index);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getLabel(), "");
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);
        EXPECT_TRUE (ranged->isAutomatable());

        const auto& range = ranged->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        // A skew of 1 means the normalised value maps linearly onto start..end, which the snapping
        // arithmetic in HostValuesSnapToSteps relies on.
        EXPECT_EQ (range.skew, 1.0f);
        if (row.kind == 'f')
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
            // The step is compared only for float rows; the step column of bool and int rows goes
            // unchecked.
            EXPECT_EQ (range.interval, row.step);
        }
        if (row.kind == 'b')
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
        }
        if (row.kind == 'i')
        {
            EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr);
        }

        // The default comes back normalised and is converted to a plain value before the
        // comparison. FLOAT_EQ absorbs rounding on the way.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        // The raw value is the plain value, so it is compared with the same plain default.
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
    }
    EXPECT_EQ (p.parameters.state.getType().toString(), "Quellar2");
    // These hold the plain Hz values of "band1-2" and "band2-3", at their defaults of 300 and
    // 2000.
    EXPECT_FLOAT_EQ (p.band12Value->load(), 300.0f);
    EXPECT_FLOAT_EQ (p.band23Value->load(), 2000.0f);
}

// --list-parameters describes every parameter, in the host's order.
TEST (ParameterLayout, EveryParameterHasItsHelp)
{
    for (size_t index = 0; index < ParameterIDs::all.size(); ++index)
    {
        // The help list is read with the same index as ParameterIDs::all, so its order must match
        // the host's and it needs at least as many entries.
        const auto& help = parameterHelp()[index];
        EXPECT_STREQ (help.id, ParameterIDs::all[index]);
        EXPECT_GT (std::strlen (help.description), 20u) << help.id;
    }
}

TEST (ParameterLayout, TextConversionsAreJucesDefaults)
{
    QuellarAudioProcessor p;
    auto text = [&] (const char* id)
    {
        auto& param = parameter (p, id);
        // getText takes the normalised value. The 1024 limit is long enough that nothing is cut
        // off.
        return param.getText (param.getValue(), 1024);
    };
    EXPECT_EQ (text ("max_reduction"), "40.0");
    EXPECT_EQ (text ("sensitivity"), "50");
    EXPECT_EQ (text ("bypass"), "Off");
    EXPECT_EQ (text ("link_channels"), "On");
    EXPECT_EQ (text ("solo_band"), "0");
    EXPECT_EQ (text ("makeup"), "0.0");
    EXPECT_EQ (text ("band2-3"), "2000");

    auto& makeup = parameter (p, "makeup");
    // getValueForText returns a normalised value. Converting it back on the 0..20 range must give
    // 12.3 again.
    EXPECT_FLOAT_EQ (makeup.convertFrom0to1 (makeup.getValueForText ("12.3")), 12.3f);
    auto& bypass = parameter (p, "bypass");
    EXPECT_EQ (bypass.getValueForText ("On"), 1.0f);
}

TEST (ParameterLayout, HostValuesSnapToSteps)
{
    QuellarAudioProcessor p;
    // On the range 1..100, 0.505 maps to 1 + 0.505 × 99 = 50.995, which snaps to the step of 51.
    parameter (p, "sensitivity").setValueNotifyingHost (0.505f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 51.0f);

    auto& solo = parameter (p, "solo_band");
    // On 0..3, 0.6 maps to 1.8, which snaps to 2. getValue then reports 2/3, not the 0.6 that was
    // set.
    solo.setValueNotifyingHost (0.6f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("solo_band")->load(), 2.0f);
    EXPECT_FLOAT_EQ (solo.getValue(), 2.0f / 3.0f);

    auto& bypass = parameter (p, "bypass");
    // A bool parameter reads 0.5 as on and 0.49 as off.
    bypass.setValueNotifyingHost (0.5f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("bypass")->load(), 1.0f);
    bypass.setValueNotifyingHost (0.49f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("bypass")->load(), 0.0f);
}

TEST (PluginIdentity, HostFacingQueries)
{
    QuellarAudioProcessor p;
    EXPECT_EQ (p.getName(), "Quellar2");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    // There is only program 0, so asking for program 3 leaves the current program at 0.
    p.setCurrentProgram (3);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (5), "");
    auto* bypass = p.getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass, p.getBypassParameter());
    EXPECT_EQ (bypass, p.parameters.getParameter ("bypass"));
    EXPECT_EQ (p.getBusCount (true), 1);
    EXPECT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p.getMainBusNumInputChannels(), 2);
    EXPECT_EQ (PluginIdentity::versionCode, 0x20004);
}

TEST (PluginIdentity, AcceptsMonoAndStereoWithEqualInputAndOutput)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool hasIn, hasOut, accepted;
    };
    // Only matching mono or stereo on both sides is accepted. A missing bus, mismatched widths,
    // LCR and disabled sets are all rejected.
    const Case cases[] = {
        {Set::mono(), Set::mono(), true, true, true},
        {Set::stereo(), Set::stereo(), true, true, true},
        {Set::mono(), Set::stereo(), true, true, false},
        {Set::stereo(), Set::mono(), true, true, false},
        {Set(), Set::stereo(), false, true, false},
        {Set::stereo(), Set(), true, false, false},
        {Set::createLCR(), Set::createLCR(), true, true, false},
        {Set::disabled(), Set::disabled(), true, true, false},
    };
    QuellarAudioProcessor p;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        // When hasIn is false, no input bus is added at all, which differs from adding a disabled
        // set.
        if (c.hasIn)
            layout.inputBuses.add (c.in);
        if (c.hasOut)
            layout.outputBuses.add (c.out);
        EXPECT_EQ (p.isBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
