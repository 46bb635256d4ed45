#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Number of FFT bins carried by every display frame and every gain vector (bins 0 to 333).
inline constexpr int kDisplayBins = 334;

// Single-producer single-consumer queue of display frames. The audio thread pushes, the message thread
// pops; one slot always stays free, and a push that finds fewer than two free slots drops its frame.
// reset belongs to the producer's side (preparation, never during a push): it never writes the read index,
// which only the consumer owns. It bumps the generation instead, and the consumer, seeing a new one,
// starts over at slot 0 itself. The slots are allocated once, at construction, for the most frames any
// queue holds: a reset, which may come while the display reads, only chooses how many are in use.
class FrameFifo
{
public:
    static constexpr int maxFrames = 10;

    FrameFifo();
    // Starts the queue empty with numFrames slots in use (limited to 1 to maxFrames). Before the first
    // reset no slot is in use: pushes drop their frames and pops find nothing.
    void reset (int numFrames);
    bool push (const float* source);
    // Copies the oldest waiting frame (at most maxValues floats of it) and returns whether one was there.
    bool pop (float* destination, size_t maxValues = kDisplayBins);
    // Consumer side: drops every frame that waits now.
    void clear();

    int capacity() const noexcept { return slotsInUse.load (std::memory_order_acquire); }

    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    // maxFrames slots of kDisplayBins floats each; never resized.
    std::vector<std::vector<float>> frames;

private:
    // Consumer side: after a reset, the read index starts over at 0.
    void followReset() noexcept;

    std::atomic<int> slotsInUse{0};
    std::atomic<std::uint32_t> generation{0};
    std::uint32_t readerGeneration = 0; // consumer only
};

// Ring of per-sample levels (the mean over channels). The audio thread writes, the waveform display reads.
// The levels are relaxed atomics because a full ring overwrites the slots the reader may be reading. The
// writer publishes its position, the fill count and the generation (bumped by every reset) together in
// one atomic word, so the reader always finds its unread levels as the fill count before the write
// position: a full ring is read from its oldest level still held, and a reset, made by the preparing
// thread, never writes anything the reader owns.
class LevelRing
{
public:
    static constexpr int size = 4096;

    // Producer side: preparation (never during a write) and the block path.
    void reset();
    void write (const float* levels, int numSamples) noexcept;
    // Writes, per sample, the mean over the channels (summed in channel order, divided by the count).
    void writeChannelMeans (const float* const* channels, int numChannels, int numSamples) noexcept;

    // What the reader finds waiting: the generation it belongs to, and the levels in order from `start`.
    struct Unread
    {
        std::uint32_t generation = 0;
        int start = 0;
        int count = 0;
    };
    // Consumer side.
    Unread unread() const noexcept;
    float levelAt (int position) const noexcept;
    // Marks the first `taken` levels of what unread() gave as read, unless a reset came in between.
    void markRead (const Unread& from, int taken) noexcept;

    bool isPrepared() const noexcept { return generation() != 0; }
    int count() const noexcept;
    int writePosition() const noexcept;
    std::uint32_t generation() const noexcept;

private:
    template <typename LevelOf> void writeLevels (int numSamples, LevelOf&& levelOf) noexcept;

    // Fixed storage: nothing is ever reallocated under a reader. Generation 0 means never reset: writes
    // are ignored and nothing is read until preparation has run once.
    std::array<std::atomic<float>, size> samples{};
    // generation << 32 | write position << 16 | fill count
    std::atomic<std::uint64_t> state{0};
};

// Options of the per-user settings file: Quellar2.settings (XML) in Corvane/Quellar2 of the user's
// application-data folder, saved 3 seconds after the last change.
juce::PropertiesFile::Options userSettingsOptions();

// What the editor and its displays see of one processor instance.
struct UIContext
{
    UIContext();

    // Empties every display queue and level ring at their working sizes (a new stream starts; producer
    // side, never during a push).
    void resetDisplayQueues();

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
