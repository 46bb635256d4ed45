/*
 * Holds what the audio side hands to the display: spectrum and gain frame queues, two level rings,
 * the sample rate and a per-user settings file. FrameFifo is a one-producer, one-consumer ring of
 * fixed-size frames. LevelRing keeps the newest levels in a circular buffer, with generation,
 * position and count packed into one 64-bit atomic. Both use a generation counter so that a reset
 * drops what is queued. FrameFifo's push then waits until the consumer has followed the reset,
 * while LevelRing's markRead ignores reads from an older generation.
 */
#include "processor/UIContext.h"

#include <algorithm>
#include <cmath>
#include <limits>

juce::PropertiesFile::Options userSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Quellar2";
    options.filenameSuffix = ".settings";
    options.folderName = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                             .getChildFile ("Corvane")
                             .getChildFile ("Quellar2")
                             .getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    // Changes are collected and written to disk 3000 ms after they happen, as XML, for this user
    // only.
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

UIContext::UIContext()
    : inputSpectrumFifo (10), outputSpectrumFifo (10), removedSpectrumFifo (10), gainFifo (5)
{
    settings.setStorageParameters (userSettingsOptions());
}

float UIContext::displaySampleRate() const noexcept
{
    const float rate = sampleRate.load();
    // A rate that is unset, NaN, infinite, zero or negative gives fallbackSampleRate instead.
    return std::isfinite (rate) && rate > 0.0f ? rate : fallbackSampleRate;
}

void UIContext::resetDisplayQueues()
{
    inputSpectrumFifo.reset();
    outputSpectrumFifo.reset();
    removedSpectrumFifo.reset();
    gainFifo.reset();
    inputLevelRing.reset();
    outputLevelRing.reset();
}

FrameFifo::FrameFifo (int numFrames)
    : frames (static_cast<size_t> (std::clamp (numFrames, 1, maxFrames)),
              std::vector<float> (static_cast<size_t> (kDisplayBins), 0.0f))
{
}

void FrameFifo::reset()
{
    slotsInUse.store (static_cast<int> (frames.size()), std::memory_order_release);
    const auto current = generation.load (std::memory_order_relaxed);
    // A wrap skips 0, which means never reset, and 1, the first reset that push does not wait for;
    // for example, the maximum value is followed by 2.
    generation.store (current == std::numeric_limits<std::uint32_t>::max() ? 2u : current + 1u,
                      std::memory_order_release);
}

bool FrameFifo::followReset() noexcept
{
    const auto current = generation.load (std::memory_order_acquire);
    if (current != followedGeneration.load (std::memory_order_relaxed))
    {
        // After any reset but the first the producer waits for this, so the write index holds still. The
        // first has nothing to drop (nothing is pushed before it) and is not waited for: what the producer
        // pushed since then stays.
        if (current > 1)
            readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release);
        followedGeneration.store (current, std::memory_order_release);
    }
    // Generation 0 means no reset has happened yet, so pop reads nothing until the first one.
    return current != 0;
}

bool FrameFifo::push (const float* source)
{
    // Until the consumer has followed a reset it may still be copying any slot.
    const auto current = generation.load (std::memory_order_relaxed);
    if (current > 1 && followedGeneration.load (std::memory_order_acquire) != current)
        return false;

    const int n = capacity();
    const int r = readIndex.load (std::memory_order_acquire);
    const int w = writeIndex.load (std::memory_order_acquire);
    // For example, with n = 10, r = 3 and w = 8 there are 5 free slots, while w = 2 and r = 3
    // leave 1. Refusing below 2 keeps w == r meaning empty, never full.
    const int freeSlots = w >= r ? n - (w - r) : r - w;
    if (freeSlots < 2)
        return false;

    auto& slot = frames[static_cast<size_t> (w)];
    // Copies kDisplayBins floats, so the source must hold at least that many.
    std::copy (source, source + slot.size(), slot.begin());
    // The release store publishes the slot's contents before the consumer can see the new index.
    writeIndex.store (w + 1 < n ? w + 1 : 0, std::memory_order_release);
    return true;
}

bool FrameFifo::pop (float* destination, size_t maxValues)
{
    if (!followReset())
        return false;
    const int n = capacity();
    const int r = readIndex.load (std::memory_order_acquire);
    const int w = writeIndex.load (std::memory_order_acquire);
    const int available = w >= r ? w - r : n - (r - w);
    // An index outside the slots is refused instead of being read.
    if (available == 0 || r < 0 || r >= n)
        return false;

    const auto& slot = frames[static_cast<size_t> (r)];
    // Copies at most maxValues floats, so a shorter destination only gets the first values of the
    // frame.
    std::copy_n (slot.begin(), std::min (slot.size(), maxValues), destination);
    readIndex.store (r + 1 < n ? r + 1 : 0, std::memory_order_release);
    return true;
}

void FrameFifo::clear()
{
    followReset();
    // Drops every frame pushed so far, from the consumer's side, after first following any pending
    // reset.
    readIndex.store (writeIndex.load (std::memory_order_acquire), std::memory_order_release);
}

namespace
{
constexpr std::uint64_t packLevelState (std::uint32_t generation, int position, int count) noexcept
{
    // The generation sits in the high 32 bits, the position in bits 16 to 31 and the count in the
    // low 16; for example, (3, 5, 7) packs to 0x0000000300050007.
    return (std::uint64_t (generation) << 32) | (std::uint64_t (position) << 16) | std::uint64_t (count);
}
constexpr std::uint32_t generationOf (std::uint64_t state) noexcept
{
    return std::uint32_t (state >> 32);
}
constexpr int positionOf (std::uint64_t state) noexcept
{
    return int ((state >> 16) & 0xffff);
}
constexpr int countOf (std::uint64_t state) noexcept
{
    return int (state & 0xffff);
}
static_assert (LevelRing::size <= 0xffff, "position and count must fit their 16 bits");
} // namespace

void LevelRing::reset()
{
    for (auto& level : samples)
        level.store (0.0f, std::memory_order_relaxed);
    const auto current = state.load (std::memory_order_relaxed);
    // A generation of 0 would read as never prepared: skip it when the counter wraps.
    auto next = generationOf (current) + 1;
    if (next == 0)
        next = 1;
    state.store (packLevelState (next, 0, 0), std::memory_order_release);
}

template <typename LevelOf> void LevelRing::writeLevels (int numSamples, LevelOf&& levelOf) noexcept
{
    auto current = state.load (std::memory_order_relaxed);
    // A ring never reset has generation 0 and takes no levels.
    if (generationOf (current) == 0 || numSamples <= 0)
        return;

    int w = positionOf (current);
    for (int s = 0; s < numSamples; ++s)
    {
        // Relaxed stores are enough here because the release in the loop below publishes them.
        samples[static_cast<size_t> (w)].store (levelOf (s), std::memory_order_relaxed);
        w = w + 1 < size ? w + 1 : 0;
    }

    // Position and saturated count in one read-modify-write, released after the levels: the reader's
    // concurrent markRead is never lost, and whatever it loads is consistent.
    const int added = std::min (numSamples, size);
    while (!state.compare_exchange_weak (
        current, packLevelState (generationOf (current), w, std::min (size, countOf (current) + added)),
        std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void LevelRing::write (const float* levels, int numSamples) noexcept
{
    writeLevels (numSamples, [levels] (int s) { return levels[s]; });
}

void LevelRing::writeChannelMeans (const float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels <= 0)
        return;

    // Each level is the mean of the channels' samples at that index.
    const float divisor = static_cast<float> (numChannels);
    writeLevels (numSamples,
                 [channels, numChannels, divisor] (int s)
                 {
                     float sum = 0.0f;
                     for (int c = 0; c < numChannels; ++c)
                         sum += channels[c][s];
                     return sum / divisor;
                 });
}

LevelRing::Unread LevelRing::unread() const noexcept
{
    const auto current = state.load (std::memory_order_acquire);
    const int count = countOf (current);
    // The unread levels are the newest `count` ones: a full ring is read from its oldest level held.
    return {generationOf (current), (positionOf (current) - count + size) % size, count};
}

float LevelRing::levelAt (int position) const noexcept
{
    // The position wraps modulo size, so a reader can step from unread().start past the end of the
    // ring.
    return samples[static_cast<size_t> (position % size)].load (std::memory_order_relaxed);
}

void LevelRing::markRead (const Unread& from, int taken) noexcept
{
    auto current = state.load (std::memory_order_relaxed);
    // A reset since unread() started a new generation, which owes nothing to this read.
    while (generationOf (current) == from.generation &&
           !state.compare_exchange_weak (current,
                                         packLevelState (from.generation, positionOf (current),
                                                         std::max (0, countOf (current) - taken)),
                                         std::memory_order_relaxed))
    {
    }
}

int LevelRing::count() const noexcept
{
    return countOf (state.load (std::memory_order_acquire));
}

int LevelRing::writePosition() const noexcept
{
    return positionOf (state.load (std::memory_order_acquire));
}

std::uint32_t LevelRing::generation() const noexcept
{
    return generationOf (state.load (std::memory_order_acquire));
}
