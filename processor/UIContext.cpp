#include "processor/UIContext.h"

#include <algorithm>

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
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

UIContext::UIContext()
{
    settings.setStorageParameters (userSettingsOptions());
}

void FrameFifo::reset (int numFrames)
{
    writeIndex.store (0);
    readIndex.store (0);
    frames.resize (static_cast<size_t> (std::max (1, numFrames)));
    for (auto& frame : frames)
        frame.resize (kDisplayBins, 0.0f);
}

bool FrameFifo::push (const float* source)
{
    const int n = capacity();
    const int r = readIndex.load (std::memory_order_acquire);
    const int w = writeIndex.load (std::memory_order_acquire);
    const int freeSlots = w >= r ? n - (w - r) : r - w;
    if (freeSlots < 2)
        return false;

    auto& slot = frames[static_cast<size_t> (w)];
    std::copy (source, source + slot.size(), slot.begin());
    writeIndex.store (w + 1 < n ? w + 1 : 0, std::memory_order_release);
    return true;
}

bool FrameFifo::pop (float* destination)
{
    const int n = capacity();
    const int r = readIndex.load (std::memory_order_acquire);
    const int w = writeIndex.load (std::memory_order_acquire);
    const int available = w >= r ? w - r : n - (r - w);
    if (n == 0 || available == 0)
        return false;

    const auto& slot = frames[static_cast<size_t> (r)];
    std::copy (slot.begin(), slot.end(), destination);
    readIndex.store (r + 1 < n ? r + 1 : 0, std::memory_order_release);
    return true;
}

void FrameFifo::clear()
{
    writeIndex.store (0);
    readIndex.store (0);
}

void LevelRing::reset()
{
    samples.resize (size);
    std::fill (samples.begin(), samples.end(), 0.0f);
    readIndex.store (0);
    writeIndex.store (0);
    count.store (0);
}

void LevelRing::write (const float* levels, int numSamples) noexcept
{
    const int ringSize = static_cast<int> (samples.size());
    if (ringSize == 0 || numSamples <= 0)
        return;

    int w = writeIndex.load (std::memory_order_relaxed);
    for (int s = 0; s < numSamples; ++s)
    {
        samples[static_cast<size_t> (w)] = levels[s];
        w = w + 1 < ringSize ? w + 1 : 0;
    }
    writeIndex.store (w, std::memory_order_release);

    // Saturating raise in one read-modify-write, so a concurrent decrement by the reader is never lost.
    int expected = count.load (std::memory_order_relaxed);
    while (!count.compare_exchange_weak (expected, std::min (ringSize, expected + numSamples),
                                         std::memory_order_acq_rel))
    {
    }
}

void LevelRing::writeChannelMeans (const float* const* channels, int numChannels, int numSamples) noexcept
{
    const int ringSize = static_cast<int> (samples.size());
    if (ringSize == 0 || numSamples <= 0 || numChannels <= 0)
        return;

    const float divisor = static_cast<float> (numChannels);
    int w = writeIndex.load (std::memory_order_relaxed);
    for (int s = 0; s < numSamples; ++s)
    {
        float sum = 0.0f;
        for (int c = 0; c < numChannels; ++c)
            sum += channels[c][s];
        samples[static_cast<size_t> (w)] = sum / divisor;
        w = w + 1 < ringSize ? w + 1 : 0;
    }
    writeIndex.store (w, std::memory_order_release);

    int expected = count.load (std::memory_order_relaxed);
    while (!count.compare_exchange_weak (expected, std::min (ringSize, expected + numSamples),
                                         std::memory_order_acq_rel))
    {
    }
}
