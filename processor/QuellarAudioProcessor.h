#pragma once

#include "dsp/FilterProcessor.h"
#include "editor/CorvaneLookandFeel.h"
#include "processor/BandSplitKeeper.h"
#include "processor/ParameterLayout.h"
#include "processor/PluginIdentity.h"
#include "processor/UIContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The plug-in's audio processor: 24 parameters, saved state, the STFT engine with its frame filter, the
// display queues for the editor and a latency of 2.5 FFT sizes.
class QuellarAudioProcessor : public juce::AudioProcessor
{
    // Declared before every member that runs a timer, so that it is destroyed after them (see the
    // destructor): holds the message thread between messages until then.
    struct MessageThreadHold
    {
        juce::MessageManager::Lock lock;
        bool held = false;
        ~MessageThreadHold()
        {
            if (held)
                lock.exit();
        }
    } messageThreadHold;

public:
    QuellarAudioProcessor();
    ~QuellarAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    // Hands over no block (an empty one) when the save fails, out of memory: no exception leaves it.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Restores the parameters and the version from a state block, as setStateInformation does, and says
    // why no parameter was restored ("is nested deeper than 4 levels", "is not a Quellar2 state", ...), or
    // returns an empty string. A block that is not restored changes nothing, the next save included, but
    // one: a well-formed document with another root (SavedState::anotherRoot) gives its non-empty version.
    // No exception leaves it. Reads no further than the claimed size and the block itself allow
    // (SavedState::readableSize).
    juce::String restoreState (const void* data, int claimedSize);

    // Moves "band1-2" down now if it stands less than 150 Hz below "band2-3", as the band-split keeper
    // does on the message thread: for an offline render, which runs no message loop, before it saves.
    // Not for the audio thread.
    void keepBandSplitsApart();

    // FFT size for a sample rate: 4096 at exactly 88.2 or 96 kHz, 8192 at exactly 192 kHz, 1024 at or
    // below 32 kHz, 2048 otherwise (a rate that is not a number included).
    static int fftSizeForSampleRate (double sampleRate) noexcept;

    // The rate that preparation works with: the host's, or 48 kHz when the host's is not a finite number
    // above 0 (every value derived from the rate must stay finite).
    static double usableSampleRate (double sampleRate) noexcept;

    UIContext uiContext;
    juce::AudioProcessorValueTreeState parameters;
    FilterProcessor filterProcessor;
    juce::SharedResourcePointer<CorvaneLookandFeel> lookAndFeel;
    std::atomic<float>* band12Value = nullptr;
    std::atomic<float>* band23Value = nullptr;
    juce::String stateVersion;

private:
    // JUCE's LV2 wrapper tells the host a parameter's value only when the parameter changes, and does not
    // answer a host's request for the values; hosts that show parameters as properties (Ardour, jalv's
    // generic controls) would otherwise show 0 for every parameter the user has not moved. Reporting every
    // value once the wrapper listens, and again after a restore, gives them the real values.
    void reportParameterValuesToLv2Host();

    // The version that the next save writes: the restored one, else this build's.
    juce::String savedVersion() const;

    // Largest block the engine's output ring was sized for; longer host blocks are processed in pieces.
    int preparedBlockSize = 0;
    // Saving and restoring come from the host's non-real-time threads; one at a time.
    juce::CriticalSection stateLock;
    BandSplitKeeper bandSplitKeeper;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellarAudioProcessor)
};
