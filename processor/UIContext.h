#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <vector>

// Number of FFT bins carried by every display frame and every gain vector (bins 0 to 333).
inline constexpr int kDisplayBins = 334;

// Single-producer single-consumer queue of display frames. The audio thread pushes, the message thread
// pops; one slot always stays free, and a push that finds fewer than two free slots drops its frame.
class FrameFifo
{
public:
    void reset (int numFrames);
    bool push (const float* source);
    bool pop (float* destination);
    void clear();

    int capacity() const noexcept { return static_cast<int> (frames.size()); }

    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    std::vector<std::vector<float>> frames;
};

// Ring of per-sample levels (the mean over channels). The audio thread writes, the waveform display reads;
// the fill count saturates at the ring's size.
struct LevelRing
{
    static constexpr int size = 4096;

    void reset();
    void write (const float* levels, int numSamples) noexcept;
    // Writes, per sample, the mean over the channels (summed in channel order, divided by the count).
    void writeChannelMeans (const float* const* channels, int numChannels, int numSamples) noexcept;

    std::vector<float> samples;
    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    std::atomic<int> count{0};
};

// Options of the per-user settings file: Quellar2.settings (XML) in Corvane/Quellar2 of the user's
// application-data folder, saved 3 seconds after the last change.
juce::PropertiesFile::Options userSettingsOptions();

// What the editor and its displays see of one processor instance.
struct UIContext
{
    UIContext();

    FrameFifo inputSpectrumFifo;
    FrameFifo outputSpectrumFifo;
    FrameFifo removedSpectrumFifo;
    FrameFifo gainFifo;
    LevelRing inputLevelRing;
    LevelRing outputLevelRing;
    juce::AudioProcessorValueTreeState* valueTreeState = nullptr;
    juce::ApplicationProperties settings;

    // Stream information, written by prepareToPlay (possibly on the audio thread), read by the editor.
    std::atomic<float> sampleRate{48000.0f};
    std::atomic<float> fftSize{2048.0f};
    std::atomic<int> latencySamples{0};
    std::atomic<bool> isStereo{false};
};
