// Loads the built VST3 and LV2 bundles with JUCE's own plug-in hosting, the code that JUCE-based hosts
// use, and checks them against the processor used directly.

#include "processor/QuellarAudioProcessor.h"
#include "support/BuiltBundles.h"
#include "support/HostileStates.h"
#include "support/TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <utility>

namespace juce
{
// JUCE's own message dispatch step (used by its modal loops, which this build does not enable).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
// Lets the hosted plug-in's asynchronous notifications (a latency change, for one) reach the host.
void runMessageLoop (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32 (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);
}

juce::AudioBuffer<float> run (juce::AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                              int blockSize)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += blockSize)
    {
        const int n = std::min (blockSize, output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
    return output;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float difference = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int s = 0; s < a.getNumSamples(); ++s)
            difference = std::max (difference, std::abs (a.getSample (c, s) - b.getSample (c, s)));
    return difference;
}

void setHostedParameter (juce::AudioProcessor& processor, const juce::String& name, float normalised)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
        {
            parameter->setValueNotifyingHost (normalised);
            return;
        }
    FAIL() << "no hosted parameter " << name;
}

// VST3 identifies parameters by a number: JUCE's hash of the parameter ID, kept positive. It must stay the
// same from version to version, or hosts lose their automation.
juce::String vst3ParameterId (const char* id)
{
    return juce::String (static_cast<juce::uint32> (juce::String (id).hashCode()) & 0x7fffffffu);
}

enum class Format
{
    vst3,
    lv2
};

// What every format must show: identity, parameters, latency, and the same audio as the processor itself.
void checkInstance (juce::AudioPluginInstance& instance, Format format)
{
    EXPECT_EQ (instance.getName(), "Quellar2");
    EXPECT_EQ (instance.getPluginDescription().manufacturerName, "corvane");

    QuellarAudioProcessor reference;
    const auto& hosted = instance.getParameters();
    juce::StringArray hostedNames;
    for (auto* parameter : hosted)
        hostedNames.add (parameter->getName (100));

    if (format == Format::vst3)
    {
        // VST3 keeps the order and identifies each parameter by a stable number.
        ASSERT_EQ (hosted.size(), 24) << hostedNames.joinIntoString (", ");
        for (int i = 0; i < 24; ++i)
        {
            auto* expected = reference.getParameters()[i];
            EXPECT_EQ (hosted[i]->getName (100), expected->getName (100)) << i;
            EXPECT_NEAR (hosted[i]->getValue(), expected->getValue(), 1e-6f) << i;
            auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (hosted[i]);
            ASSERT_NE (withId, nullptr);
            EXPECT_EQ (withId->getParameterID(), vst3ParameterId (ParameterIDs::all[size_t (i)]));
        }
    }
    else
    {
        // LV2 lists the parameters by their URIs and adds the host-side "enabled" port as one more.
        EXPECT_EQ (hosted.size(), 25) << hostedNames.joinIntoString (", ");
        for (auto* expected : reference.getParameters())
        {
            const auto name = expected->getName (100);
            int index = -1; // the last of equal names: the host's own port comes first
            for (int i = 0; i < hostedNames.size(); ++i)
                if (hostedNames[i] == name)
                    index = i;
            ASSERT_GE (index, 0) << name;
            EXPECT_NEAR (hosted[index]->getValue(), expected->getValue(), 1e-6f) << name;
        }
    }

    for (int channels : {2, 1})
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        if (!instance.setBusesLayout (layout))
        {
            EXPECT_EQ (channels, 1) << "the hosted plug-in refuses stereo";
            continue;
        }
        ASSERT_TRUE (reference.setBusesLayout (layout));

        instance.prepareToPlay (48000.0, 512);
        reference.prepareToPlay (48000.0, 512);
        // The plug-in announces its latency asynchronously; give the announcement time to arrive.
        const auto prepared = juce::Time::getMillisecondCounter();
        while (instance.getLatencySamples() != 5120 && juce::Time::getMillisecondCounter() - prepared < 5000)
            runMessageLoop (20);
        const auto input = noise (channels, 48000, 17u + unsigned (channels));
        const auto hostedOutput = run (instance, input, 512);
        const auto directOutput = run (reference, input, 512);
        EXPECT_EQ (instance.getLatencySamples(), 5120) << channels << " channels";
        EXPECT_LT (maxDifference (hostedOutput, directOutput), 1e-5f) << channels << " channels";
        EXPECT_GT (directOutput.getMagnitude (5120, 40000), 1e-4f); // the comparison is not of silence
        instance.releaseResources();
    }
}

// The normalised distance of one step of a parameter: a restored value may be snapped by up to this much.
float normalisedStep (const juce::RangedAudioParameter& parameter)
{
    const auto& range = parameter.getNormalisableRange();
    return range.interval / (range.end - range.start);
}

// What a host does to test a saved state: random normalised values on every parameter, save, other random
// values, restore. Every on/off parameter must come back on the side of 0.5 it was set to (its value is
// then exactly 0 or 1, which is why pluginval's own restoration test, comparing with the unsnapped value
// within 0.1, fails on them), every other parameter within one step of the value set. A save writes no
// parameter: "Band Split 1/2" comes back as set even where it stands too close to "Band Split 2/3", unless
// the plug-in's message thread (a thread of its own in a loaded bundle) has moved it down since, as it may
// at any moment.
void checkRandomisedStateRestoration (juce::AudioProcessor& instance, unsigned seed)
{
    SCOPED_TRACE ("seed " + std::to_string (seed));
    QuellarAudioProcessor reference; // kinds and steps, in the host's order
    const auto& hosted = instance.getParameters();
    ASSERT_EQ (hosted.size(), 24);

    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::vector<float> set;
    for (auto* parameter : hosted)
    {
        set.push_back (unit (rng));
        parameter->setValueNotifyingHost (set.back());
    }
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    for (auto* parameter : hosted)
        parameter->setValueNotifyingHost (unit (rng));
    instance.setStateInformation (state.getData(), int (state.getSize()));

    auto index = [] (std::string_view id)
    {
        return size_t (std::find (ParameterIDs::all.begin(), ParameterIDs::all.end(), id) -
                       ParameterIDs::all.begin());
    };
    const auto& lower = *reference.parameters.getParameter ("band1-2");
    const auto& upper = *reference.parameters.getParameter ("band2-3");
    const auto lowerIndex = index ("band1-2");
    const float movedDown = lower.convertTo0to1 (limitedLowerBandSplit (
        lower.convertFrom0to1 (set[lowerIndex]), upper.convertFrom0to1 (set[index ("band2-3")])));

    for (int i = 0; i < 24; ++i)
    {
        const auto& kind = *reference.parameters.getParameter (ParameterIDs::all[size_t (i)]);
        const float restored = hosted[i]->getValue();
        if (size_t (i) == lowerIndex && std::abs (restored - movedDown) <= normalisedStep (kind) * 1.0001f)
            continue;
        if (kind.isBoolean())
            EXPECT_EQ (restored >= 0.5f, set[size_t (i)] >= 0.5f)
                << kind.getName (100) << " set " << set[size_t (i)] << " restored " << restored;
        else
            EXPECT_NEAR (restored, set[size_t (i)], normalisedStep (kind) * 1.0001f) << kind.getName (100);
    }
}
} // namespace

TEST (PluginHosting, Vst3BundleLoadsAndMatchesTheProcessor)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    ASSERT_NO_FATAL_FAILURE (describeVst3Bundle (format, types));
    EXPECT_EQ (types[0]->name, "Quellar2");
    EXPECT_EQ (types[0]->manufacturerName, "corvane");
    EXPECT_EQ (types[0]->version, "2.0.4");
    EXPECT_FALSE (types[0]->isInstrument);

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    checkInstance (*instance, Format::vst3);

    // The state the host keeps restores into a second instance.
    setHostedParameter (*instance, "Sensitivity", 0.25f);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    auto second = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), int (state.getSize()));
    for (auto* parameter : second->getParameters())
    {
        if (parameter->getName (100) == "Sensitivity")
        {
            EXPECT_NEAR (parameter->getValue(), 0.25f, 0.006f);
        }
    }
}

namespace
{
// Loads the built VST3 as a host does, saves its state (the host's own block) with "Sensitivity" at 0.25,
// then sets "Sensitivity" to 0.75.
void loadVst3AndSaveAQuarter (std::unique_ptr<juce::AudioPluginInstance>& instance, juce::MemoryBlock& saved)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    ASSERT_NO_FATAL_FAILURE (describeVst3Bundle (format, types));
    juce::String error;
    instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    setHostedParameter (*instance, "Sensitivity", 0.25f);
    instance->getStateInformation (saved);
    setHostedParameter (*instance, "Sensitivity", 0.75f);
}

// "Sensitivity" of a hosted instance, normalised (-1 when there is no such parameter).
float hostedSensitivity (juce::AudioProcessor& instance)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (100) == "Sensitivity")
            return parameter->getValue();
    return -1.0f;
}
} // namespace

// JUCE's VST3 wrapper finds its private-data trailer at the end of the component state and subtracts the
// size written there; a huge size wraps that arithmetic and the plug-in is handed a size far larger than
// the state. The plug-in reads only the state, and restores it.
TEST (PluginHosting, Vst3StateWithAWrappingTrailerSizeRestoresWithinTheState)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock hostState;
    ASSERT_NO_FATAL_FAILURE (loadVst3AndSaveAQuarter (instance, hostState));

    // The host keeps the component's stream as base64 text; take it out, damage it, put it back.
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), int (hostState.getSize()));
    ASSERT_NE (head, nullptr);
    auto* component = head->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock stream;
    ASSERT_TRUE (stream.fromBase64Encoding (component->getAllSubText()));
    const auto size = stream.getSize();
    auto* bytes = static_cast<char*> (stream.getData());
    const juce::String identifier ("JUCEPrivateData");
    ASSERT_GT (size, 64u);
    ASSERT_EQ (std::memcmp (bytes, "VC2!", 4), 0) << "the stream starts with the plug-in's own state";
    ASSERT_EQ (std::memcmp (bytes + size - 15, identifier.toRawUTF8(), 15), 0);

    // The wrapper hands over (size - trailerSize - 31) in 64 bits, cut to an int: 100,000 bytes too many.
    const auto trailerSize = juce::ByteOrder::swapIfBigEndian (juce::uint64 (0) - 100031u);
    std::memcpy (bytes + size - 23, &trailerSize, 8);
    const auto length = juce::ByteOrder::swapIfBigEndian (juce::uint32 (0x7fffffff));
    std::memcpy (bytes + 4, &length, 4); // and the length field claims the most it can

    component->deleteAllTextElements();
    component->addTextElement (stream.toBase64Encoding());
    juce::MemoryBlock damaged;
    juce::AudioProcessor::copyXmlToBinary (*head, damaged);
    instance->setStateInformation (damaged.getData(), int (damaged.getSize()));
    EXPECT_NEAR (hostedSensitivity (*instance), 0.25f, 0.006f);
}

namespace
{
// The state a host keeps for a hosted VST3, with `block` as the plug-in's own part of the component's
// stream (no private-data trailer follows it, so the wrapper hands the plug-in the whole stream).
juce::MemoryBlock vst3HostStateCarrying (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), int (hostState.getSize()));
    if (head == nullptr || head->getChildByName ("IComponent") == nullptr)
        return {};
    auto* component = head->getChildByName ("IComponent");
    component->deleteAllTextElements();
    component->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock carrying;
    juce::AudioProcessor::copyXmlToBinary (*head, carrying);
    return carrying;
}
} // namespace

// The blocks that trap the XML parser (a host frozen for ever, a stack overflow, a read past the buffer,
// minutes of work) and saves cut off inside a tag (which JUCE's restore would turn into the defaults)
// reach the plug-in through the VST3 as a host loads it: each is refused and changes nothing, and a good
// state restores after them.
TEST (PluginHosting, Vst3RefusesStatesThatTrapTheParser)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock good;
    ASSERT_NO_FATAL_FAILURE (loadVst3AndSaveAQuarter (instance, good));
    std::vector<float> before;
    for (auto* parameter : instance->getParameters())
        before.push_back (parameter->getValue());

    auto traps = HostileStates::parserTraps();
    for (auto& cut : HostileStates::cutStates())
        traps.push_back (std::move (cut));
    for (const auto& trap : traps)
    {
        const auto state = vst3HostStateCarrying (*instance, trap.bytes);
        ASSERT_GT (state.getSize(), trap.bytes.getSize()) << trap.what;
        instance->setStateInformation (state.getData(), int (state.getSize()));
        // The host's copy of a value it set may differ from the plug-in's by the snap to the step.
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_NEAR (instance->getParameters()[int (i)]->getValue(), before[i], 0.006f) << trap.what;
    }

    instance->setStateInformation (good.getData(), int (good.getSize()));
    EXPECT_NEAR (hostedSensitivity (*instance), 0.25f, 0.006f);
}

TEST (PluginHosting, Lv2BundleLoadsAndMatchesTheProcessor)
{
    const auto bundle = findBuiltBundle ("Quellar2.lv2");
    ASSERT_TRUE (bundle.isDirectory()) << "build the Quellar2_LV2 target first";

    juce::LV2PluginFormat format;
    const auto uris = format.searchPathsForPlugins (
        juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
    ASSERT_TRUE (uris.contains ("https://corvane.example/plugins/Quellar2")) << uris.joinIntoString (", ");

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, "https://corvane.example/plugins/Quellar2");
    ASSERT_EQ (types.size(), 1);
    EXPECT_EQ (types[0]->name, "Quellar2");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    checkInstance (*instance, Format::lv2);
}

// The processor itself and its VST3 as a host loads it (the wrapper pluginval tests) restore the same way.
TEST (PluginHosting, RandomisedStateRestoresEveryParameter)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    ASSERT_NO_FATAL_FAILURE (describeVst3Bundle (format, types));

    for (unsigned seed = 1; seed <= 20; ++seed)
    {
        QuellarAudioProcessor direct;
        checkRandomisedStateRestoration (direct, seed);

        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);
        ASSERT_NE (instance, nullptr) << error;
        checkRandomisedStateRestoration (*instance, seed);
    }
}
