// What the processor does for JUCE's LV2 wrapper, which hosts read parameters and presets through.

#include "processor/QuellarAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <thread>

namespace
{
// A processor as the given plug-in wrapper creates it.
std::unique_ptr<QuellarAudioProcessor> createFor (juce::AudioProcessor::WrapperType type)
{
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto processor = std::make_unique<QuellarAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Stands where the LV2 wrapper listens: the last value it was told for each parameter index.
struct ReportedValues : juce::AudioProcessorListener
{
    std::map<int, float> values;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        values[index] = value;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

void setNormalised (QuellarAudioProcessor& p, const char* id, float value)
{
    p.parameters.getParameter (id)->setValueNotifyingHost (value);
}
} // namespace

// The wrapper passes on only the values it is told; a host that never hears a value shows 0 for it.
TEST (Lv2Wrapper, ReportsEveryParameterValueWhenPreparedAndAfterARestore)
{
    auto p = createFor (juce::AudioProcessor::wrapperType_LV2);
    setNormalised (*p, "sensitivity", 0.7f);
    ReportedValues reported;
    p->addListener (&reported);

    p->prepareToPlay (48000.0, 512);
    ASSERT_EQ (reported.values.size(), 24u);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ (reported.values[i], p->getParameters()[i]->getValue()) << ParameterIDs::all[size_t (i)];
    EXPECT_NEAR (reported.values[0], 0.7f, 0.006f);

    // A saved state that differs in one parameter only: the restore still reports all of them.
    juce::MemoryBlock state;
    p->getStateInformation (state);
    setNormalised (*p, "makeup", 0.5f);
    reported.values.clear();
    p->setStateInformation (state.getData(), int (state.getSize()));
    ASSERT_EQ (reported.values.size(), 24u);
    EXPECT_EQ (reported.values[21], 0.0f); // makeup back at its saved value
    EXPECT_NEAR (reported.values[0], 0.7f, 0.006f);
    p->removeListener (&reported);
}

// Under other wrappers, preparing reports nothing: their hosts ask for values themselves.
TEST (Lv2Wrapper, OtherWrappersAreNotToldValuesWhenPrepared)
{
    for (auto type : {juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone,
                      juce::AudioProcessor::wrapperType_Undefined})
    {
        auto p = createFor (type);
        ReportedValues reported;
        p->addListener (&reported);
        p->prepareToPlay (48000.0, 512);
        EXPECT_TRUE (reported.values.empty()) << int (type);
        p->removeListener (&reported);
    }
}

// The wrapper writes one preset per program; the single unnamed program must not become an empty preset.
TEST (Lv2Wrapper, OffersNoUnnamedPreset)
{
    EXPECT_EQ (createFor (juce::AudioProcessor::wrapperType_LV2)->getNumPrograms(), 0);
    EXPECT_EQ (createFor (juce::AudioProcessor::wrapperType_VST3)->getNumPrograms(), 1);
    EXPECT_EQ (createFor (juce::AudioProcessor::wrapperType_Undefined)->getNumPrograms(), 1);
}

// The wrapper would write a bypass parameter from the host's on/off port in every block; under LV2 the
// host's switch bypasses through processBlockBypassed and "Bypass" is left to the host to set.
TEST (Lv2Wrapper, HostSwitchAndBypassParameterStaySeparate)
{
    EXPECT_EQ (createFor (juce::AudioProcessor::wrapperType_LV2)->getBypassParameter(), nullptr);
    auto vst3 = createFor (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (vst3->getBypassParameter(), vst3->parameters.getParameter ("bypass"));
}

namespace
{
// Holds the message thread inside the parameter tree's timer: the tree tells its listeners of a value that
// the timer writes into it. Set `waitMs` before the timer runs.
struct TimerHold : juce::ValueTree::Listener
{
    std::atomic<bool> inside{false};
    std::atomic<bool> processorGoneMeanwhile{false};
    std::atomic<bool>* processorGone = nullptr;
    int waitMs = 0;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override
    {
        if (inside.exchange (true))
            return;
        juce::Thread::sleep (waitMs);
        processorGoneMeanwhile = processorGone->load();
    }
};
} // namespace

// JUCE's LV2 wrapper deletes the processor on the host's thread, while its own message thread may be inside
// the timer of the processor's parameter tree (which restarts itself when its callback ends). The deletion
// waits for that callback: memory freed under a running callback would be written to.
TEST (Lv2Wrapper, DeletionOnTheHostThreadWaitsForARunningTimerCallback)
{
    auto p = createFor (juce::AudioProcessor::wrapperType_LV2);
    std::atomic<bool> gone{false};
    TimerHold hold;
    hold.processorGone = &gone;
    hold.waitMs = 300;
    // The hold stays registered on this copy of the tree, which outlives the processor.
    juce::ValueTree watched = p->parameters.state;
    watched.addListener (&hold);
    setNormalised (*p, "makeup", 0.5f);

    std::thread host (
        [&]
        {
            while (!hold.inside)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            p.reset();
            gone = true;
        });
    const bool deleted = runMessageLoopUntil ([&] { return gone.load(); }, 5000);
    host.join();
    watched.removeListener (&hold);

    EXPECT_TRUE (hold.inside) << "the tree's timer never ran";
    EXPECT_TRUE (deleted);
    EXPECT_FALSE (hold.processorGoneMeanwhile) << "deleted under the running timer callback";
}
