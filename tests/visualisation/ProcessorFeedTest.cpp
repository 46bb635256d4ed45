#include "VisualisationFixture.h"

#include "processor/QuellarAudioProcessor.h"
#include "visualisation/GainVisualizer.h"
#include "visualisation/SpectrogramWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

// The displays drain what the processor publishes while processBlock runs on another thread, as a host's
// audio thread would, with no lock between them.
TEST (ProcessorFeed, DisplaysDrainTheQueuesWhileAnotherThreadProcesses)
{
    QuellarAudioProcessor processor;
    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (48000.0, 512);
    processor.prepareToPlay (48000.0, 512);
    auto& context = processor.uiContext;
    auto& settings = *context.settings.getUserSettings();
    settings.setValue ("visualization", 1);

    SpectrogramWrapper wrapper (context);
    wrapper.setSize (640, 165);
    GainVisualizer gain (context);
    gain.setSize (640, 160);

    std::atomic<bool> done{false};
    std::atomic<int> blocksDone{0};
    // The second half of the blocks waits for the waveform view, so that a fast audio thread cannot
    // finish before the displays have switched (at most 10 s, so that a broken switch fails, not hangs).
    std::atomic<bool> waveformShown{false};
    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> block (2, 512);
            juce::MidiBuffer midi;
            juce::Random random (7);
            for (int b = 0; b < 200; ++b) // about 2.1 s of noise bursts
            {
                if (b == 100)
                {
                    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                    while (!waveformShown.load() && std::chrono::steady_clock::now() < limit)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (
                            c, i, (b / 20) % 2 == 0 ? 0.3f * (random.nextFloat() * 2.0f - 1.0f) : 0.0f);
                processor.processBlock (block, midi);
                ++blocksDone;
                std::this_thread::yield();
            }
            done = true;
        });

    int ticks = 0;
    bool sawWaveform = false;
    bool sawSpectrogram = false;
    while (!done.load())
    {
        wrapper.timerCallback();
        gain.timerCallback();
        ++ticks;
        if (wrapper.viewMode == 1 && blocksDone.load() >= 100)
        {
            sawSpectrogram = wrapper.inputSpectrogram.image->getPixelAt (249, 40).getAlpha() == 255 &&
                             wrapper.outputSpectrogram.image->getPixelAt (249, 40).getAlpha() == 255;
            settings.setValue ("visualization", 4);
            settings.dispatchPendingMessages();
        }
        if (wrapper.viewMode == 4)
        {
            waveformShown = true;
            sawWaveform = sawWaveform || wrapper.waveform.channels[0]->nextIndex.load() > 1;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    audioThread.join();
    wrapper.timerCallback();
    gain.timerCallback();

    // Whatever view was shown last, the spectrograms took frames while they were shown and the gain
    // display took gain frames (gains lie in 0..1, and at least one bin is not exactly 0).
    float largestGain = 0.0f;
    for (const float g : gain.gainGraph.frame)
    {
        ASSERT_TRUE (std::isfinite (g));
        largestGain = std::max (largestGain, g);
    }
    EXPECT_GT (largestGain, 0.0f);
    EXPECT_LE (largestGain, 1.0f);
    EXPECT_EQ (context.gainFifo.readIndex.load(), context.gainFifo.writeIndex.load());
    EXPECT_TRUE (sawSpectrogram);
    EXPECT_EQ (wrapper.viewMode, 4);
    EXPECT_TRUE (sawWaveform);
    EXPECT_GT (ticks, 0);
}
