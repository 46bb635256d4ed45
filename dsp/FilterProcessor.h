#pragma once

#include "dsp/STFTProcessor.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct UIContext;
class DecodedWeights;
class FrameNetwork;

// The processor's spectral engine: per frame it estimates 334 per-bin gains from the newest spectrum,
// shapes and smooths them with the user's parameters, applies them (or their complement in "Room Only"
// mode) with the make-up gain to the frame three hops older, isolates a soloed band in spectral focus
// mode, and feeds the editor's display queues. Runs on the audio thread inside pushSample.
//
// The processor sizes the working vectors, sets sampleRate and numBins and calls buildNetworks from
// prepareToPlay; members are public because the block path and preparation reach them directly.
class FilterProcessor : public STFTProcessor<float>
{
public:
    // Number of low bins that receive their own gain (the bins the network covers).
    static constexpr int numGainBins = 334;
    // Number of bands the network sees.
    static constexpr int numBands = 256;

    FilterProcessor (juce::AudioProcessorValueTreeState& parameters, UIContext& context);
    ~FilterProcessor() override;

    void processFrame() override;

    // Pushes the input spectrum of the frame about to leave, and its gains, into the display queues.
    void pushInputFrames();

    // Writes the 334 values of `gains` from the first 334 of `magnitudes`, with networks[0] for channel 0
    // and networks[1] for any other channel.
    void estimateGains (const float* magnitudes, int channel);
    // Bends the gains with the sensitivity and floors them with the maximum reduction, in place.
    void shapeGains (float* gainValues);
    // Attack/release smoothing of the gains in place, with previousGains of the channel as state.
    void smoothGains (float* gainValues, int channel);

    // Replaces both networks with freshly built and reset ones from the built-in weights (decoded once per
    // process); called by prepareToPlay. A construction that fails leaves the networks held before in
    // place, sets weightLoadError and logs the reason (once per process).
    void buildNetworks();
    // The same from another set of 616 weight literals (tests).
    void buildNetworks (const std::vector<std::string_view>& literals);
    void buildNetworks (const DecodedWeights& weights);

    // Maps a band-split frequency in Hz to a bin of the current FFT size (nearest, halves away from zero),
    // limited to 0..numBins so that no out-of-range value reaches an integer.
    int splitBin (float frequency) const noexcept;
    static int splitBin (float frequency, int numBins, double sampleRate) noexcept;
    // Bins of the band splits as the filter works with them: the lower split limited to 150 Hz below the
    // upper one, whatever the parameter says until the message thread has corrected it.
    int lowerSplitBin() const noexcept;
    int upperSplitBin() const noexcept;

    // Raw parameter values, loaded at the point of use.
    std::atomic<float>* sensitivityValue = nullptr;
    std::atomic<float>* maxReductionValue = nullptr;
    std::atomic<float>* attackValue = nullptr;
    std::atomic<float>* releaseValue = nullptr;
    std::atomic<float>* bypassValue = nullptr;
    std::atomic<float>* differenceValue = nullptr;
    std::atomic<float>* linkChannelsValue = nullptr;
    std::atomic<float>* spectralFocusValue = nullptr;
    std::atomic<float>* bandSplit12Value = nullptr;
    std::atomic<float>* bandSplit23Value = nullptr;
    std::atomic<float>* sensitivityBand1Value = nullptr;
    std::atomic<float>* maxReductionBand1Value = nullptr;
    std::atomic<float>* sensitivityBand2Value = nullptr;
    std::atomic<float>* maxReductionBand2Value = nullptr;
    std::atomic<float>* sensitivityBand3Value = nullptr;
    std::atomic<float>* maxReductionBand3Value = nullptr;
    std::atomic<float>* attackBand1Value = nullptr;
    std::atomic<float>* releaseBand1Value = nullptr;
    std::atomic<float>* attackBand2Value = nullptr;
    std::atomic<float>* releaseBand2Value = nullptr;
    std::atomic<float>* attackBand3Value = nullptr;
    std::atomic<float>* releaseBand3Value = nullptr;
    std::atomic<float>* makeupValue = nullptr;
    std::atomic<float>* soloBandValue = nullptr;

    // True while the host bypasses the current block.
    bool bypassedByHost = false;

    // Why the last construction of the networks failed; empty after a success.
    std::string weightLoadError;

    // networks[0] serves channel 0 and the linked mode, networks[1] every other channel.
    std::array<std::unique_ptr<FrameNetwork>, 2> networks;

    std::vector<float> meanSpectrum;
    std::vector<float> removedSpectrum;
    std::vector<float> bandValues;
    std::vector<float> gains;
    std::array<std::vector<float>, 2> previousGains;

    // The slot three frames before the current one; set at the start of every frame.
    std::vector<FrameRecord>* delayedFrame = nullptr;
    UIContext* uiContext = nullptr;

    int silentFrameCount = 10;
    int silentFrameLimit = 3;
    double sampleRate = 48000.0;
    int numBins = 1025;

private:
    void computeChannelMean (const std::vector<FrameRecord>& slot) noexcept;
    void applyGains (FrameRecord& record, bool roomOnly, float makeupDb) noexcept;
    void applySolo (std::vector<FrameRecord>& slot) noexcept;
    bool isFiltered() const noexcept;

    // Builds the process-wide tables that estimateGains reads (once per process).
    static void initialiseSharedTables();
    void reportWeightFailure (const std::string& reason);
};
