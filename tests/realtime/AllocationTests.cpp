// The audio thread allocates nothing once the processor is prepared: every operator new of this test
// program is counted while a block is processed.
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

namespace
{
// Being thread_local, the flag counts only allocations made on the thread that set it, so
// allocations on other threads never reach the counter.
thread_local bool counting = false;
std::atomic<long> allocations{0};

// A zero-byte request is sent to malloc as 1 byte, so that operator new (0) still gets its own
// pointer; a failed malloc throws std::bad_alloc, as operator new must.
void* countedAllocation (std::size_t size)
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAlignedAllocation (std::size_t size, std::align_val_t alignment)
{
    if (counting)
        allocations.fetch_add (1, std::memory_order_relaxed);
    const auto a = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up:
    // 100 bytes at alignment 64 gives (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
} // namespace

// These replace the global operators for the whole test program, so every new, including those
// inside JUCE and the standard library, passes through the counter.
void* operator new (std::size_t size)
{
    return countedAllocation (size);
}
void* operator new[] (std::size_t size)
{
    return countedAllocation (size);
}
void* operator new (std::size_t size, std::align_val_t a)
{
    return countedAlignedAllocation (size, a);
}
void* operator new[] (std::size_t size, std::align_val_t a)
{
    return countedAlignedAllocation (size, a);
}
// Every block came from malloc or aligned_alloc, and free releases both, so each delete form ends
// in free whatever size or alignment it is given.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}

namespace
{
struct Setting
{
    const char* id;
    // set01 turns it into the parameter's 0 to 1 range with convertTo0to1 before it reaches the
    // host-facing setter.
    float value; // in the parameter's own units
};

struct Config
{
    const char* mode;
    int channels;
    bool linked;
    double rate;
    int block;
    std::vector<Setting> settings;
};

// Returns -1 when the processor refuses the layout, which fails the caller's check for 0; setup,
// preparation and parameter changes all happen before counting starts.
long allocationsWhileProcessing (const Config& c)
{
    QuellarAudioProcessor processor;
    const auto set = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    if (!processor.setBusesLayout (layout))
        return -1;
    processor.setRateAndBufferSizeDetails (c.rate, c.block);
    processor.prepareToPlay (c.rate, c.block);
    auto set01 = [&processor] (const char* id, float value)
    {
        auto* parameter = processor.parameters.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };
    set01 ("link_channels", c.linked ? 1.0f : 0.0f);
    set01 ("attack", 30.0f);
    set01 ("release", 60.0f);
    for (const auto& s : c.settings)
        set01 (s.id, s.value);

    juce::AudioBuffer<float> buffer (c.channels, c.block);
    juce::MidiBuffer midi;
    std::mt19937 rng (1);
    std::normal_distribution<float> noise (0.0f, 0.1f);
    // At 48000 Hz in blocks of 512 this is 24000 / 512 = 46 by integer division, plus 1, so 47
    // blocks.
    const int blocks = (int)(c.rate * 0.5) / c.block + 1; // half a second: many frames, past the silent start

    // Cleared only now, so the allocations made while preparing and setting parameters are not
    // counted.
    allocations = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < c.block; ++i)
                buffer.setSample (ch, i, noise (rng));
        // Only the processing call is counted; filling the buffer with noise happens outside it.
        counting = true;
        // Blocks 3, 10, 17 and so on take the bypassed path, so both paths run in each
        // configuration, and the switch between them happens while counting.
        if (b % 7 == 3)
            processor.processBlockBypassed (buffer, midi);
        else
            processor.processBlock (buffer, midi);
        counting = false;
    }
    EXPECT_EQ (processor.filterProcessor.silentFrames(), 0) << "the network must have run";
    return allocations.load();
}
} // namespace

// Every mode, and the band-split rule firing in every block (the lower split above the upper one).
TEST (AudioThread, ProcessBlockAllocatesNothingOncePrepared)
{
    const std::vector<Setting> focus{{"spectralfocus", 1.0f}};
    const Config configs[] = {
        {"spectral focus", 2, true, 48000.0, 512, focus},
        {"spectral focus", 2, false, 48000.0, 64, focus},
        {"spectral focus", 1, true, 44100.0, 333, focus},
        {"spectral focus", 2, false, 96000.0, 1024, focus},
        {"spectral focus", 2, true, 192000.0, 64, focus},
        {"plain", 2, true, 48000.0, 256, {}},
        {"unlinked", 2, false, 48000.0, 256, {}},
        {"bypass", 2, true, 48000.0, 256, {{"bypass", 1.0f}}},
        {"Room Only", 2, false, 48000.0, 256, {{"difference", 1.0f}, {"makeup", 6.0f}}},
        {"solo 1", 2, true, 48000.0, 256, {{"spectralfocus", 1.0f}, {"solo_band", 1.0f}}},
        {"solo 2", 2, false, 44100.0, 256, {{"spectralfocus", 1.0f}, {"solo_band", 2.0f}}},
        {"solo 3", 1, true, 48000.0, 256, {{"spectralfocus", 1.0f}, {"solo_band", 3.0f}}},
        {"band rule", 2, true, 48000.0, 256, {{"band2-3", 1000.0f}, {"band1-2", 1900.0f}}},
        {"band rule, focus",
         2,
         false,
         48000.0,
         128,
         {{"spectralfocus", 1.0f}, {"solo_band", 2.0f}, {"band2-3", 400.0f}, {"band1-2", 2000.0f}}},
    };
    // Each configuration builds, prepares and processes a fresh processor.
    for (const auto& c : configs)
        EXPECT_EQ (allocationsWhileProcessing (c), 0)
            << c.mode << ", " << c.channels << " channels, " << (c.linked ? "linked" : "unlinked") << ", "
            << c.rate << " Hz, blocks of " << c.block;
}

TEST (AudioThread, TheCounterSeesAllocations)
{
    counting = true;
    allocations = 0;
    // The vector object and its 100 floats are two separate allocations, so a working counter sees
    // at least 2; seeing fewer means the replacement operators are not in use and the test above
    // would pass for nothing.
    auto* p = new std::vector<float> (100);
    counting = false;
    delete p;
    EXPECT_GE (allocations.load(), 2);
}
