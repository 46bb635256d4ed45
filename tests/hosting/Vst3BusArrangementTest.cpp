// Talks to the built VST3 through its own interfaces, making the bus calls in the order that a given host
// makes them, and checks that the blocks that follow are processed.

#include "support/BuiltBundles.h"
#include "support/TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>
#pragma GCC diagnostic pop

#include <cmath>
#include <cstring>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr int blockSize = 1024;

// The built VST3 library, entered as a host enters it; the component and its processor interface.
class Vst3Component
{
public:
    ~Vst3Component()
    {
        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
        if (factory != nullptr)
            factory->release();
        if (entered)
            reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit"))();
    }

    void open()
    {
        const auto bundle = findBuiltBundle ("Quellar2.vst3");
        ASSERT_TRUE (bundle.isDirectory()) << "build the Quellar2_VST3 target first";
        const auto module = bundle.getChildFile ("Contents/x86_64-linux/Quellar2.so");
        ASSERT_TRUE (library.open (module.getFullPathName())) << module.getFullPathName();

        auto* moduleEntry = reinterpret_cast<bool (*) (void*)> (library.getFunction ("ModuleEntry"));
        auto* getFactory = reinterpret_cast<IPluginFactory* (*)()> (library.getFunction ("GetPluginFactory"));
        ASSERT_NE (moduleEntry, nullptr);
        ASSERT_NE (getFactory, nullptr);
        ASSERT_TRUE (moduleEntry (library.getNativeHandle()));
        entered = true;

        factory = getFactory();
        ASSERT_NE (factory, nullptr);
        for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        {
            PClassInfo info;
            if (factory->getClassInfo (i, &info) == kResultOk &&
                std::strcmp (info.category, kVstAudioEffectClass) == 0)
                factory->createInstance (info.cid, Vst::IComponent_iid,
                                         reinterpret_cast<void**> (&component));
        }
        ASSERT_NE (component, nullptr);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);
        ASSERT_EQ (
            component->queryInterface (Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)),
            kResultOk);
    }

    int mainBusChannels (Vst::BusDirection direction)
    {
        Vst::BusInfo info{};
        EXPECT_EQ (component->getBusCount (Vst::kAudio, direction), 1);
        EXPECT_EQ (component->getBusInfo (Vst::kAudio, direction, 0, info), kResultOk);
        return info.channelCount;
    }

    juce::DynamicLibrary library;
    bool entered = false;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
};

// What a host does when a track's channels change: stop, enable both main buses, ask for an arrangement,
// start again (the answer to the request is the host's to act on, or not).
void rearrange (Vst3Component& plugin, Vst::SpeakerArrangement in, Vst::SpeakerArrangement out)
{
    plugin.processor->setProcessing (false);
    plugin.component->setActive (false);
    plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    plugin.processor->setBusArrangements (&in, 1, &out, 1);
    plugin.component->setActive (true);
    plugin.processor->setProcessing (true);
}

float rms (const std::vector<float>& samples, size_t from)
{
    double sum = 0.0;
    for (size_t i = from; i < samples.size(); ++i)
        sum += double (samples[i]) * samples[i];
    return float (std::sqrt (sum / double (samples.size() - from)));
}

struct TrackCase
{
    const char* track;
    Vst::SpeakerArrangement requestedOutput;
};

class Vst3BusArrangement : public ::testing::TestWithParam<TrackCase>
{
};

// Ardour 7.3, a track with the plug-in inserted: it counts the channels of the main buses once, sets up
// processing, enables both buses and asks for the default arrangement, and starts. On the first cycle of a
// track whose output is one channel it asks again for stereo in and the track's arrangement out, and then
// passes as many channels per bus as it counted at first (a mono track's input in the first, silence in
// the second, and a scratch buffer for the second output).
TEST_P (Vst3BusArrangement, ArdoursCallsForATrackLeaveTheBlocksProcessed)
{
    Vst3Component plugin;
    ASSERT_NO_FATAL_FAILURE (plugin.open());

    const int inputs = plugin.mainBusChannels (Vst::kInput);
    const int outputs = plugin.mainBusChannels (Vst::kOutput);
    ASSERT_EQ (inputs, 2);
    ASSERT_EQ (outputs, 2);

    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, blockSize, 48000.0};
    ASSERT_EQ (plugin.processor->setupProcessing (setup), kResultOk);
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    plugin.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    plugin.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    EXPECT_EQ (plugin.processor->setBusArrangements (&stereo, 1, &stereo, 1), kResultOk);
    plugin.component->setActive (true);
    plugin.processor->setProcessing (true);

    rearrange (plugin, Vst::SpeakerArr::kStereo, GetParam().requestedOutput);

    // Two seconds of noise on the first input: far beyond the reported latency.
    const int length = 96 * blockSize;
    const auto signal = noise (1, length, 35);
    std::vector<float> silence (blockSize, 0.0f), in (blockSize), out0 (blockSize), out1 (blockSize);
    std::vector<float> output;
    for (int start = 0; start < length; start += blockSize)
    {
        std::memcpy (in.data(), signal.getReadPointer (0, start), sizeof (float) * blockSize);
        float* inputChannels[] = {in.data(), silence.data()};
        float* outputChannels[] = {out0.data(), out1.data()};
        Vst::AudioBusBuffers inputBus{}, outputBus{};
        inputBus.numChannels = inputs;
        inputBus.channelBuffers32 = inputChannels;
        outputBus.numChannels = outputs;
        outputBus.channelBuffers32 = outputChannels;

        Vst::ProcessData data{};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        ASSERT_EQ (plugin.processor->process (data), kResultOk);
        output.insert (output.end(), out0.begin(), out0.end());
    }

    // The speech-free noise is reduced, not removed: after the latency the first output carries signal.
    const float inputLevel =
        rms (std::vector<float> (signal.getReadPointer (0), signal.getReadPointer (0) + length), 0);
    const float outputLevel = rms (output, size_t (16 * blockSize));
    EXPECT_GT (outputLevel, 0.01f * inputLevel) << GetParam().track << " track: the output stays silent";

    plugin.processor->setProcessing (false);
    plugin.component->setActive (false);
}

INSTANTIATE_TEST_SUITE_P (Ardour, Vst3BusArrangement,
                          ::testing::Values (TrackCase{"mono", Vst::SpeakerArr::kMono},
                                             TrackCase{"stereo", Vst::SpeakerArr::kStereo}),
                          [] (const auto& test) { return std::string (test.param.track) + "Track"; });
} // namespace
