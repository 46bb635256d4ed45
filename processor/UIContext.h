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
// Its slots are allocated once, at construction, and never moved. reset belongs to the producer's side
// (preparation, never during a push) and may come while the display is copying a slot: it writes neither
// index and no slot. It bumps the generation, and from then on the producer writes nothing (its frames
// are dropped) until the consumer, seeing the new generation at its next pop or clear, has dropped the
// frames that waited and said so. Frames therefore always come out whole and in the order they went in.
class FrameFifo
{
public:
    static constexpr int maxFrames = 10;

    // A queue of numFrames slots (limited to 1 to maxFrames). Before its first reset no slot is in use:
    // pushes drop their frames and pops find nothing.
    explicit FrameFifo (int numFrames = maxFrames);
    // Starts the queue empty (the first reset finds it so: nothing could be pushed before it).
    void reset();
    bool push (const float* source);
    // Copies the oldest waiting frame (at most maxValues floats of it) and returns whether one was there.
    bool pop (float* destination, size_t maxValues = kDisplayBins);
    // Consumer side: drops every frame that waits now.
    void clear();

    int capacity() const noexcept { return slotsInUse.load (std::memory_order_acquire); }

    std::atomic<int> readIndex{0};
    std::atomic<int> writeIndex{0};
    // The slots, kDisplayBins floats each; never resized.
    std::vector<std::vector<float>> frames;

private:
    // Consumer side: drops what waited before the newest reset, then tells the producer. Returns whether
    // the queue has been reset at all.
    bool followReset() noexcept;

    std::atomic<int> slotsInUse{0};
    // Resets so far: 0 none, 1 the first (a wrapping count skips both).
    std::atomic<std::uint32_t> generation{0};
    // The generation the consumer has followed; written by the consumer only.
    std::atomic<std::uint32_t> followedGeneration{0};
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

    // The rate a stream without a usable one is taken at, by the processor and by the displays.
    static constexpr float fallbackSampleRate = 48000.0f;

    // The rate the displays scale time and frequency with: sampleRate, or the fallback where that is not a
    // finite number above 0. A host's absurd rate, which the processor runs at, can arrive here so: beyond
    // single precision it is infinite, below its smallest step 0.
    float displaySampleRate() const noexcept;

    // Stream information, written by prepareToPlay (possibly on the audio thread), read by the editor.
    std::atomic<float> sampleRate{fallbackSampleRate};
    std::atomic<float> fftSize{2048.0f};
    std::atomic<int> latencySamples{0};
    std::atomic<bool> isStereo{false};
};
