/*
 * Filters each STFT frame with per-bin gains and reports its spectra to the interface. The
 * constructor caches atomic pointers to the parameters, so each frame reads their current values.
 * prepare sizes the buffers and builds the networks, and it must run before processFrame. For each
 * frame, processFrame estimates gains from the newest frame, either from one channel mean when
 * channels are linked or from each channel. It shapes and smooths them, applies them to the frame
 * three slots back, optionally silences all but one of three bands, and pushes the input, gain,
 * output and removed spectra to the context's FIFOs.
 */
#include "dsp/FilterProcessor.h"

#include "network/FrameNetwork.h"
#include "processor/BandSplitKeeper.h"
#include "processor/UIContext.h"

#include <algorithm>
#include <cmath>

namespace
{
std::atomic<float>* rawValue (juce::AudioProcessorValueTreeState& parameters, const char* id)
{
    // The returned pointer is stored and read on every frame; the assertion flags an unknown ID in
    // debug builds.
    auto* value = parameters.getRawParameterValue (id);
    jassert (value != nullptr);
    return value;
}

// Truncation toward zero of a switch value, with anything that is not a finite number in range taken as 0.
int truncateToInt (float value) noexcept
{
    // The negated test also sends NaN to 0, since every comparison with NaN is false. So 2.9 gives
    // 2, -0.7 gives 0, and infinity gives 0.
    if (!(value > -1.0e6f && value < 1.0e6f))
        return 0;
    return static_cast<int> (value);
}
} // namespace

FilterProcessor::FilterProcessor (juce::AudioProcessorValueTreeState& parameters, UIContext& context)
    : sensitivityValue (rawValue (parameters, "sensitivity")),
      maxReductionValue (rawValue (parameters, "max_reduction")),
      attackValue (rawValue (parameters, "attack")), releaseValue (rawValue (parameters, "release")),
      bypassValue (rawValue (parameters, "bypass")), differenceValue (rawValue (parameters, "difference")),
      linkChannelsValue (rawValue (parameters, "link_channels")),
      spectralFocusValue (rawValue (parameters, "spectralfocus")),
      bandSplit12Value (rawValue (parameters, "band1-2")),
      bandSplit23Value (rawValue (parameters, "band2-3")),
      sensitivityBand1Value (rawValue (parameters, "sensitivity_band1")),
      maxReductionBand1Value (rawValue (parameters, "max_reduction_band1")),
      sensitivityBand2Value (rawValue (parameters, "sensitivity_band2")),
      maxReductionBand2Value (rawValue (parameters, "max_reduction_band2")),
      sensitivityBand3Value (rawValue (parameters, "sensitivity_band3")),
      maxReductionBand3Value (rawValue (parameters, "max_reduction_band3")),
      attackBand1Value (rawValue (parameters, "attack_band1")),
      releaseBand1Value (rawValue (parameters, "release_band1")),
      attackBand2Value (rawValue (parameters, "attack_band2")),
      releaseBand2Value (rawValue (parameters, "release_band2")),
      attackBand3Value (rawValue (parameters, "attack_band3")),
      releaseBand3Value (rawValue (parameters, "release_band3")),
      makeupValue (rawValue (parameters, "makeup")), soloBandValue (rawValue (parameters, "solo_band")),
      uiContext (&context)
{
    numFrames = 5;
    frameDelay = 3;
    initialiseSharedTables();
}

void FilterProcessor::prepare (double rate, int fftSize, int channels, int blockSize)
{
    STFTProcessor<float>::prepare (fftSize, 0.5f, channels, blockSize);
    // Sized by the first preparation only; later ones keep the contents, the smoothing state included, so
    // that the gains carry on smoothly. A smoothing value that is not a finite number would never recover:
    // it starts again at 1.
    bandValues.resize (numBands, 0.0f);
    gains.resize (numGainBins, 0.0f);
    for (auto& state : previousGains)
    {
        // Slots added by the resize start at 1, the gain that leaves a bin unchanged in
        // applyGains.
        state.resize (numGainBins, 1.0f);
        for (auto& value : state)
            if (!std::isfinite (value))
                value = 1.0f;
    }
    meanSpectrum.resize (numGainBins, 0.0f);
    removedSpectrum.resize (numGainBins, 0.0f);
    sampleRate = rate;
    // For example, an FFT of 2048 gives 1025 bins, from DC through Nyquist.
    numBins = fftSize / 2 + 1;

    buildNetworks();
    // A new preparation clears any bypass from the host, so filtering resumes until the host
    // bypasses again.
    bypassedByHost = false;
}

int FilterProcessor::splitBin (float frequency) const noexcept
{
    return splitBin (frequency, numBins, sampleRate);
}

int FilterProcessor::splitBin (float frequency, int bins, double rate) noexcept
{
    // The frequency as a fraction of Nyquist, times the bins. With 1025 bins at 48 kHz, 6000 Hz
    // gives 1025 × 0.25 = 256.25, which rounds to 256.
    const double position = static_cast<double> (bins) * (static_cast<double> (frequency) / (rate * 0.5));
    // Limiting to 0..bins changes no result (every user of a split bin limits it to the bins anyway) but
    // keeps a non-finite rate or frequency from reaching the integer conversion.
    if (!(position > 0.0))
        return 0;
    // A frequency at or above Nyquist maps to bins itself, the end of the top band.
    if (position >= static_cast<double> (bins))
        return bins;
    return static_cast<int> (std::round (position));
}

int FilterProcessor::lowerSplitBin() const noexcept
{
    // The lower split goes through limitedLowerBandSplit together with the upper split's value
    // before it becomes a bin.
    return splitBin (limitedLowerBandSplit (bandSplit12Value->load(), bandSplit23Value->load()));
}

int FilterProcessor::upperSplitBin() const noexcept
{
    return splitBin (bandSplit23Value->load());
}

void FilterProcessor::computeChannelMean (const std::vector<FrameRecord>& slot) noexcept
{
    // Only the first meanSpectrum.size() bins are averaged over the slot's records. For example,
    // two channels with 0.2 and 0.6 in a bin give 0.4.
    std::fill (meanSpectrum.begin(), meanSpectrum.end(), 0.0f);
    const size_t count = meanSpectrum.size();
    for (const auto& record : slot)
        for (size_t k = 0; k < count; ++k)
            meanSpectrum[k] += record.magnitudes[k];
    const float divisor = static_cast<float> (slot.size());
    for (auto& value : meanSpectrum)
        value /= divisor;
}

bool FilterProcessor::isFiltered() const noexcept
{
    // Filtering needs both the bypass parameter below 0.5 and no bypass from the host.
    return bypassValue->load() < 0.5f && !bypassedByHost;
}

void FilterProcessor::processFrame()
{
    auto& store = *frameStore;
    const int current = store.currentIndex;
    auto& currentSlot = store.frames[static_cast<size_t> (current)];
    computeChannelMean (currentSlot);

    float sum = 0.0f;
    for (float value : meanSpectrum)
        sum += value;
    // A frame whose mean sums below 1e-12 extends the run of silent frames; any louder frame
    // resets the count to zero.
    if (static_cast<double> (sum) < 1.0e-12)
        ++silentFrameCount;
    else
        silentFrameCount = 0;

    // The frame three slots behind the newest is the one filtered and shown. With five slots and
    // the newest at 1, it is slot 3.
    int delayed = current - 3;
    if (delayed < 0)
        delayed += static_cast<int> (store.frames.size());
    delayedFrame = &store.frames[static_cast<size_t> (delayed)];

    if (linkChannelsValue->load() != 0.0f)
    {
        // Every channel shares gains estimated from the channel mean, kept under smoothing state
        // 0.
        estimateGains (meanSpectrum.data(), 0);
        shapeGains (gains.data());
        smoothGains (gains.data(), 0);
        // This runs after the gains are computed and before applyGains. The input spectrum is
        // therefore the delayed frame unfiltered, and the gain FIFO gets this frame's gains.
        pushInputFrames();
        if (isFiltered())
        {
            // One reading of "Room Only" and make-up serves every channel of the frame.
            const bool roomOnly = differenceValue->load() >= 0.5f;
            const float makeupDb = makeupValue->load();
            for (auto& record : *delayedFrame)
                applyGains (record, roomOnly, makeupDb);
        }
    }
    else
    {
        // Each channel gets its own gains and smoothing state, estimated from its own magnitudes.
        for (size_t c = 0; c < currentSlot.size(); ++c)
        {
            const int channel = static_cast<int> (c);
            estimateGains (currentSlot[c].magnitudes.data(), channel);
            shapeGains (gains.data());
            smoothGains (gains.data(), channel);
            // Only channel 0's gains reach the gain FIFO. The input spectrum is captured before
            // channel 0 is filtered.
            if (c == 0)
                pushInputFrames();
            if (isFiltered())
                applyGains ((*delayedFrame)[c], differenceValue->load() >= 0.5f, makeupValue->load());
        }
    }

    // Solo applies even when filtering is off, after any gains.
    if (spectralFocusValue->load() != 0.0f)
        applySolo (*delayedFrame);

    computeChannelMean (*delayedFrame);
    uiContext->outputSpectrumFifo.push (meanSpectrum.data());
    // pushInputFrames left the input mean here. After this loop each bin holds input minus output,
    // which is what the frame's processing took away.
    for (size_t k = 0; k < removedSpectrum.size(); ++k)
        removedSpectrum[k] = removedSpectrum[k] - meanSpectrum[k];
    uiContext->removedSpectrumFifo.push (removedSpectrum.data());
}

void FilterProcessor::pushInputFrames()
{
    // This overwrites meanSpectrum, so in linked mode estimateGains must already have read it.
    computeChannelMean (*delayedFrame);
    uiContext->inputSpectrumFifo.push (meanSpectrum.data());
    std::copy (meanSpectrum.begin(), meanSpectrum.end(), removedSpectrum.begin());
    uiContext->gainFifo.push (gains.data());
}

void FilterProcessor::applyGains (FrameRecord& record, bool roomOnly, float makeupDb) noexcept
{
    auto& m = record.magnitudes;
    const int n = record.numBins;

    if (roomOnly)
    {
        // "Room Only": the complement of the gains, without make-up.
        for (int k = 0; k < numGainBins; ++k)
            m[static_cast<size_t> (k)] = (1.0f - gains[static_cast<size_t> (k)]) * m[static_cast<size_t> (k)];
        // Above the gain bins the factor is the complement of the smaller of gains 325 and 333.
        // With 0.9 and 0.7, it is 0.3.
        const float g325 = gains[325];
        const float g333 = gains[333];
        const float above = 1.0f - (g325 < g333 ? g325 : g333);
        for (int k = numGainBins; k < n; ++k)
            m[static_cast<size_t> (k)] = m[static_cast<size_t> (k)] * above;
        return;
    }

    // Converts decibels to a linear factor: 6 dB gives about 1.995, and 0 dB gives 1.
    const float makeup = std::pow (10.0f, makeupDb / 20.0f);
    for (int k = 0; k < numGainBins; ++k)
        m[static_cast<size_t> (k)] = (m[static_cast<size_t> (k)] * gains[static_cast<size_t> (k)]) * makeup;

    // The bins above the gain bins share one factor: the square of the sum of the top fifteen gains over
    // sixteen.
    float tail = 0.0f;
    // With all fifteen gains at 1, tail is 15/16 = 0.9375, which squared is about 0.879. So the
    // bins above never pass fully, even at unity gains.
    for (int k = 333; k >= 319; --k)
        tail += gains[static_cast<size_t> (k)];
    tail *= 0.0625f;
    tail = tail * tail;
    for (int k = numGainBins; k < n; ++k)
        m[static_cast<size_t> (k)] = (m[static_cast<size_t> (k)] * tail) * makeup;
}

void FilterProcessor::applySolo (std::vector<FrameRecord>& slot) noexcept
{
    for (auto& record : slot)
    {
        const int solo = truncateToInt (soloBandValue->load());
        if (solo == 0)
            continue;

        const int n = record.numBins;
        const int b12 = lowerSplitBin();
        const int b23 = upperSplitBin();
        auto* m = record.magnitudes.data();

        // Band 1 is the bins below b12, band 2 runs from b12 to b23, and band 3 runs from b23 up.
        // Solo 1 keeps band 1, 2 keeps band 2 and 3 keeps band 3; any other nonzero value clears
        // nothing.
        if ((solo == 2 || solo == 3) && n > 0 && b12 > 0)
            std::fill (m, m + std::min (b12, n), 0.0f);
        // When the two split bins meet, band 2 is empty and nothing is cleared here.
        if ((solo == 1 || solo == 3) && b12 < n && b12 < b23)
            std::fill (m + b12, m + std::min (b23, n), 0.0f);
        if ((solo == 1 || solo == 2) && b23 < n)
            std::fill (m + b23, m + n, 0.0f);
    }
}
