// An instance driven from four threads at once, as a host drives it: blocks on an audio thread, random
// automation (the band splits included, so that their rule fires) with state saves and restores on a
// second thread, preparations at changing rates on a third (as hosts do off the message thread, the
// editor open; the first comes only once an editor is open), and the editor opened and closed on the
// message thread. Bounded to a few seconds; run under the sanitizers it must end without a report.

#include "environment/TemporaryHome.h"
#include "processor/QuellarAudioProcessor.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace
{
void expectEveryParameterInRange (QuellarAudioProcessor& p)
{
    for (const char* id : ParameterIDs::all)
    {
        const auto& range = p.parameters.getParameter (id)->getNormalisableRange();
        const float value = p.parameters.getRawParameterValue (id)->load();
        EXPECT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
            << id << " = " << value;
    }
}
} // namespace

TEST (Stress, BlocksAutomationStateAndEditorAtOnce)
{
    TemporaryHome home;
    QuellarAudioProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 256);

    // The host's callback lock: a host never prepares while a block is being processed. The audio thread
    // lets a waiting preparation in first (a plain mutex would let it take the lock again at once).
    std::mutex callbackLock;
    std::atomic<bool> preparationWaiting{false};
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0}, changes{0}, restores{0}, preparations{0}, nonFinite{0};

    // Unprepared until the first preparation below: the first blocks come before it.
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            std::mt19937 rng (1);
            std::normal_distribution<float> noise (0.0f, 0.1f);
            while (!stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 256; ++s)
                        buffer.setSample (c, s, noise (rng));
                while (preparationWaiting.load())
                    std::this_thread::yield();
                {
                    const std::lock_guard<std::mutex> lock (callbackLock);
                    if (blocks % 11 == 5)
                        p.processBlockBypassed (buffer, midi);
                    else
                        p.processBlock (buffer, midi);
                }
                for (int c = 0; c < 2; ++c)
                    for (int s = 0; s < 256; ++s)
                        nonFinite += std::isfinite (buffer.getSample (c, s)) ? 0 : 1;
                ++blocks;
            }
        });

    std::atomic<bool> editorOpen{false};
    std::thread preparing (
        [&]
        {
            while (!editorOpen.load() && !stop.load())
                std::this_thread::yield();
            const double rates[] = {48000.0, 44100.0, 96000.0, 32000.0, 192000.0};
            for (int i = 0; !stop.load(); ++i)
            {
                preparationWaiting = true;
                {
                    const std::lock_guard<std::mutex> lock (callbackLock);
                    p.prepareToPlay (rates[i % 5], i % 3 == 0 ? 512 : 256);
                }
                preparationWaiting = false;
                ++preparations;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    std::thread automation (
        [&]
        {
            std::mt19937 rng (2);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            std::uniform_int_distribution<size_t> pick (0, ParameterIDs::all.size() - 1);
            auto* band12 = p.parameters.getParameter ("band1-2");
            auto* band23 = p.parameters.getParameter ("band2-3");
            juce::MemoryBlock saved;
            while (!stop.load())
            {
                // Half of the changes move a band split: the lower one often lands above the upper one.
                auto* parameter = changes % 2 == 0
                                      ? (changes % 4 == 0 ? band12 : band23)
                                      : p.parameters.getParameter (ParameterIDs::all[pick (rng)]);
                parameter->beginChangeGesture();
                parameter->setValueNotifyingHost (unit (rng));
                parameter->endChangeGesture();
                ++changes;

                if (changes % 40 == 0)
                    p.getStateInformation (saved);
                if (changes % 40 == 20 && saved.getSize() > 0)
                {
                    auto block = saved;
                    if (changes % 120 == 20) // now and then a damaged copy
                        static_cast<char*> (block.getData())[rng() % block.getSize()] ^=
                            char (1 + rng() % 255);
                    p.setStateInformation (block.getData(), int (block.getSize()));
                    ++restores;
                }
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        });

    // At least 3 s, and on until a few preparations have come (the first one decodes the network weights,
    // which is slow under the sanitizers), within a generous bound.
    const auto start = juce::Time::getMillisecondCounter();
    const auto running = [&]
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - start;
        return elapsed < 3000 || (preparations.load() < 5 && elapsed < 120000);
    };
    int openings = 0;
    while (running())
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        editor->setVisible (true);
        editorOpen = true;
        runMessageLoop (60);
        p.editorBeingDeleted (editor.get());
        editor.reset();
        runMessageLoop (15);
        ++openings;
    }
    stop = true;
    audio.join();
    automation.join();
    preparing.join();

    // Every thread did its part (the counts are low under the sanitizers on a busy machine); every output
    // sample was a finite number and every parameter ends inside its range.
    EXPECT_GT (blocks.load(), 10);
    EXPECT_GT (restores.load(), 0);
    EXPECT_GT (preparations.load(), 2);
    EXPECT_GT (openings, 2);
    EXPECT_EQ (nonFinite.load(), 0);
    expectEveryParameterInRange (p);

    // Once the automation stops, the message thread brings the splits apart within moments.
    const auto apart = [&] { return p.band12Value->load() <= p.band23Value->load() - minimumBandSplitGapHz; };
    EXPECT_TRUE (runMessageLoopUntil (apart, 1000));
}
