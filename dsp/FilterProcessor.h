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
class NetworkWeights;
class FrameNetwork;

// The processor's spectral engine: per frame it estimates 334 per-bin gains from the newest spectrum,
// shapes and smooths them with the user's parameters, applies them (or their complement in "Room Only"
// mode) with the make-up gain to the frame three hops older, isolates a soloed band in spectral focus
// mode, and feeds the editor's display queues. Runs on the audio thread inside pushSample.
//
// prepare sizes everything from the sample rate and the FFT size; the processor calls it from
// prepareToPlay, and so do the tests, through the processor.
class FilterProcessor : public STFTProcessor<float>
{
public:
    // Number of low bins that receive their own gain (the bins the network covers).
    static constexpr int numGainBins = 334;
    // Number of bands the network sees.
    static constexpr int numBands = 256;

    // Frames in a row whose channel-mean sum stays below 1e-12 before the network is bypassed.
    static constexpr int silentFrameLimit = 3;

    FilterProcessor (juce::AudioProcessorValueTreeState& parameters, UIContext& context);
    ~FilterProcessor() override;

    // Prepares the engine (fftSize, half overlap, the given channels, host blocks up to blockSize) and the
    // filter for a stream at the given rate: sizes the working vectors (a later preparation keeps their
    // contents, the smoothing state included, except smoothing values that are not finite numbers, which
    // start again at 1), sets the rate and the bin count, builds or resets both networks and clears the
    // host's bypass.
    void prepare (double rate, int fftSize, int channels, int blockSize);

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

    // Gives both networks the built-in weights (arranged once per process) and resets them: built on the
    // first call, only reset on later ones; called by prepare. A construction that fails leaves the
    // networks held before in place and keeps the reason (weightLoadError).
    void buildNetworks();
    // The same from another set of 616 weight literals (tests).
    void buildNetworks (const std::vector<std::string_view>& literals);
    // Builds both networks on one arranged set and puts them in place of those held.
    void buildNetworks (std::shared_ptr<const NetworkWeights> weights);

    // Maps a band-split frequency in Hz to a bin of the current FFT size (nearest, halves away from zero),
    // limited to 0..numBins so that no out-of-range value reaches an integer.
    int splitBin (float frequency) const noexcept;
    static int splitBin (float frequency, int numBins, double sampleRate) noexcept;
    // Bins of the band splits as the filter works with them: the lower split limited to 150 Hz below the
    // upper one, whatever the parameter says until the message thread has corrected it.
    int lowerSplitBin() const noexcept;
    int upperSplitBin() const noexcept;

    // The host bypasses the current block: set by the bypassed block path, cleared after every block and
    // by prepare.
    void setBypassedByHost (bool bypassed) noexcept { bypassedByHost = bypassed; }
    bool isBypassedByHost() const noexcept { return bypassedByHost; }

    // Views of the working state for checks from outside.
    double currentSampleRate() const noexcept { return sampleRate; }
    int binCount() const noexcept { return numBins; }
    const std::vector<float>& currentGains() const noexcept { return gains; }
    const std::vector<float>& currentBandValues() const noexcept { return bandValues; }
    const std::vector<FrameRecord>* currentDelayedFrame() const noexcept { return delayedFrame; }
    // The attack/release state of a channel (channel 0 and the linked mode, or any other channel).
    std::vector<float>& smoothingState (int channel) noexcept { return previousGains[channel == 0 ? 0 : 1]; }

    // Why the last construction of the networks failed; empty after a success.
    const std::string& weightLoadError() const noexcept { return loadError; }
    // The network that serves a channel (0: channel 0 and the linked mode); null before a first build.
    const FrameNetwork* networkFor (int channel) const noexcept
    {
        return networks[channel == 0 ? 0 : 1].get();
    }
    // Lets go of both networks, as before a first build (checks of the path without a network).
    void releaseNetworks() noexcept;

    // Silent frames counted so far; checks set it to run or skip the network on the next frame.
    int silentFrames() const noexcept { return silentFrameCount; }
    void setSilentFrames (int frames) noexcept { silentFrameCount = frames; }

private:
    // The engine's own prepare does only part of the work: outside, prepare above is the one to call.
    using STFTProcessor<float>::prepare;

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

    bool bypassedByHost = false;

    // Why the last construction of the networks failed; empty after a success.
    std::string loadError;

    // networks[0] serves channel 0 and the linked mode, networks[1] every other channel. Null until the
    // first successful build.
    std::array<std::unique_ptr<FrameNetwork>, 2> networks;
    // Frames counted as silent in a row, up to silentFrameLimit; an instance starts counted as silent.
    int silentFrameCount = 10;

    std::vector<float> meanSpectrum;
    std::vector<float> removedSpectrum;
    std::vector<float> bandValues;
    std::vector<float> gains;
    std::array<std::vector<float>, 2> previousGains;

    // The slot three frames before the current one; set at the start of every frame.
    std::vector<FrameRecord>* delayedFrame = nullptr;
    UIContext* uiContext = nullptr;

    double sampleRate = 48000.0;
    int numBins = 1025;

    void computeChannelMean (const std::vector<FrameRecord>& slot) noexcept;
    void applyGains (FrameRecord& record, bool roomOnly, float makeupDb) noexcept;
    void applySolo (std::vector<FrameRecord>& slot) noexcept;
    bool isFiltered() const noexcept;

    // Builds the process-wide tables that estimateGains reads (once per process).
    static void initialiseSharedTables();
    void reportWeightFailure (const std::string& reason);

    // The built-in weights when the networks were last built from them, else null.
    const NetworkWeights* networksSource = nullptr;
};
