#include "processor/QuellarAudioProcessor.h"

#include "editor/QuellarAudioProcessorEditor.h"
#include "processor/SavedState.h"
#include "processor/UserSettings.h"

#include <algorithm>
#include <cmath>

QuellarAudioProcessor::QuellarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (parameterTreeType), createParameterLayout()),
      filterProcessor (parameters, uiContext),
      bandSplitKeeper (*parameters.getParameter ("band1-2"), *parameters.getParameter ("band2-3"))
{
    uiContext.valueTreeState = &parameters;
    band12Value = parameters.getRawParameterValue ("band1-2");
    band23Value = parameters.getRawParameterValue ("band2-3");
}

QuellarAudioProcessor::~QuellarAudioProcessor()
{
    // JUCE's LV2 wrapper deletes the processor on the host's thread while its own message thread runs the
    // timers of the parameter tree and the band-split keeper. Stopping a timer does not wait for a callback
    // that is running, and the tree's callback starts its timer again as it ends: it would write to freed
    // memory. The message thread is held between messages until the members are gone (it runs no
    // callback of ours meanwhile); on the message thread itself no callback can be running.
    if (wrapperType == wrapperType_LV2)
    {
        auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
        if (messageManager != nullptr && !messageManager->isThisTheMessageThread() &&
            !messageManager->currentThreadHasLockedMessageManager())
        {
            messageThreadHold.lock.enter();
            messageThreadHold.held = true;
        }
    }

    // No editor may outlive the members it draws from.
    // getActiveEditor and editorBeingDeleted each take the base's editor lock; the editor is deleted outside
    // it.
    auto* editor = getActiveEditor();
    if (editor != nullptr)
    {
        editorBeingDeleted (editor);
        delete editor;
    }
}

namespace
{
// A sample as the engine takes it: not-a-number and infinities become silence, and finite magnitudes
// beyond any real signal are limited, so that one bad sample cannot turn whole frames of output into NaN
// (the squared spectrum would overflow single precision). Real audio passes unchanged.
inline float engineInput (float sample) noexcept
{
    constexpr float limit = 1.0e6f;
    if (!(sample >= -limit && sample <= limit))
        return std::isfinite (sample) ? (sample > 0.0f ? limit : -limit) : 0.0f;
    return sample;
}
} // namespace

const juce::String QuellarAudioProcessor::getName() const
{
    return PluginIdentity::name;
}

int QuellarAudioProcessor::fftSizeForSampleRate (double sampleRate) noexcept
{
    if (sampleRate == 96000.0 || sampleRate == 88200.0)
        return 4096;
    if (sampleRate == 192000.0)
        return 8192;
    if (sampleRate <= 32000.0)
        return 1024;
    return 2048;
}

double QuellarAudioProcessor::usableSampleRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0
               ? sampleRate
               : static_cast<double> (UIContext::fallbackSampleRate);
}

void QuellarAudioProcessor::prepareToPlay (double hostSampleRate, int maximumExpectedSamplesPerBlock)
{
    const double sampleRate = usableSampleRate (hostSampleRate);
    const int fftSize = fftSizeForSampleRate (sampleRate);
    const int numInputs = getTotalNumInputChannels();

    filterProcessor.prepare (sampleRate, fftSize, numInputs, maximumExpectedSamplesPerBlock);
    preparedBlockSize = std::max (fftSize, maximumExpectedSamplesPerBlock);

    // The tree pointer stays as the constructor set it: an open editor reads it meanwhile.
    uiContext.resetDisplayQueues();
    uiContext.sampleRate.store (static_cast<float> (sampleRate), std::memory_order_relaxed);
    uiContext.fftSize.store (static_cast<float> (fftSize), std::memory_order_relaxed);

    const int latency = (3 * fftSize) / 2 + fftSize;
    setLatencySamples (latency);

    uiContext.latencySamples.store (latency, std::memory_order_relaxed);
    uiContext.isStereo.store (numInputs > 1, std::memory_order_relaxed);

    reportParameterValuesToLv2Host();
}

void QuellarAudioProcessor::reportParameterValuesToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;
    for (auto* parameter : getParameters())
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
}

void QuellarAudioProcessor::releaseResources() {}

void QuellarAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    filterProcessor.setBypassedByHost (true);
    processBlock (buffer, midi);
}

void QuellarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    // Before the first preparation there is no stream yet: silence, as a host gives while it has not
    // prepared the instance.
    if (preparedBlockSize == 0)
    {
        buffer.clear();
        filterProcessor.setBypassedByHost (false);
        return;
    }

    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    for (int c = numInputs; c < numOutputs && c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    uiContext.inputLevelRing.writeChannelMeans (buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                                numSamples);

    // A block longer than the output ring was sized for is pushed and read in pieces, so that no unread
    // output sample is overwritten; for blocks within the prepared size this is one piece.
    // Hosts hand at least as many channels as the engine has; a buffer with fewer feeds silence instead of
    // reading past its channels.
    const int engineChannels = filterProcessor.analysisBuffer.numChannels;
    const int readableChannels = std::min (engineChannels, buffer.getNumChannels());
    const int piece = preparedBlockSize;
    for (int start = 0; start < numSamples; start += piece)
    {
        const int length = std::min (piece, numSamples - start);
        // The engine's input is cleaned in place: these samples are overwritten by the output below.
        for (int c = 0; c < readableChannels; ++c)
        {
            float* samples = buffer.getWritePointer (c, start);
            for (int s = 0; s < length; ++s)
                samples[s] = engineInput (samples[s]);
        }
        filterProcessor.pushSamples (buffer.getArrayOfReadPointers(), readableChannels, start, length);
        filterProcessor.readOutput (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
    }

    uiContext.outputLevelRing.writeChannelMeans (buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                                 numSamples);

    filterProcessor.setBypassedByHost (false);
}

double QuellarAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool QuellarAudioProcessor::acceptsMidi() const
{
    return false;
}
bool QuellarAudioProcessor::producesMidi() const
{
    return false;
}
bool QuellarAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorParameter* QuellarAudioProcessor::getBypassParameter() const
{
    // JUCE's LV2 wrapper would set the bypass parameter from the host's on/off port in every block, from
    // the audio thread, overriding the host's own "Bypass" setting and sending it back to the host each
    // time. Without one it calls processBlockBypassed when the host switches the plug-in off instead, and
    // "Bypass" stays an ordinary parameter there.
    if (wrapperType == wrapperType_LV2)
        return nullptr;
    return parameters.getParameter ("bypass");
}

juce::AudioProcessorEditor* QuellarAudioProcessor::createEditor()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel.get());
    // Another instance may have stored a choice since this one loaded the settings: the editor opens with
    // the last one made.
    UserSettings::refresh (uiContext.settings);
    return new QuellarAudioProcessorEditor (*this);
}

bool QuellarAudioProcessor::hasEditor() const
{
    return true;
}
int QuellarAudioProcessor::getNumPrograms()
{
    // JUCE's LV2 wrapper lists every program as a preset, and the one program here has no name and changes
    // nothing when chosen; LV2 hosts get no preset instead. Other formats keep the one program that some
    // hosts need.
    return wrapperType == wrapperType_LV2 ? 0 : 1;
}
int QuellarAudioProcessor::getCurrentProgram()
{
    return 0;
}
void QuellarAudioProcessor::setCurrentProgram (int) {}
const juce::String QuellarAudioProcessor::getProgramName (int)
{
    return {};
}
void QuellarAudioProcessor::changeProgramName (int, const juce::String&) {}

void QuellarAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The values of the moment, as they stand: a save writes no parameter (band splits too close together
    // are the band-split keeper's to move, on the message thread).
    const juce::ScopedLock lock (stateLock);
    try
    {
        const auto state = parameters.copyState();
        std::unique_ptr<juce::XmlElement> xml (state.createXml());
        if (xml == nullptr)
            return;

        const auto version = savedVersion();
        xml->setAttribute ("current_version", version);
        copyXmlToBinary (*xml, destData);
        stateVersion = version;
    }
    catch (...)
    {
        // Out of memory (or a failure anywhere below): an exception must not reach the host, and half a
        // block is no state.
        destData.reset();
    }
}

juce::String QuellarAudioProcessor::savedVersion() const
{
    return stateVersion.isNotEmpty() ? stateVersion : juce::String (PluginIdentity::versionString);
}

void QuellarAudioProcessor::keepBandSplitsApart()
{
    bandSplitKeeper.enforce();
}

void QuellarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // JUCE's tree reports only the parameters whose values a restore changed.
    if (restoreState (data, sizeInBytes).isEmpty())
    {
        try
        {
            reportParameterValuesToLv2Host();
        }
        catch (...)
        {
            // The values are restored; the host hears of them when they next change.
        }
    }
}

juce::String QuellarAudioProcessor::restoreState (const void* data, int claimedSize)
{
    if (data == nullptr || claimedSize <= 0)
        return "is empty";
    const juce::ScopedLock lock (stateLock);
    const BandSplitKeeper::Hold keeperHeld (bandSplitKeeper);
    juce::ValueTree before;
    try
    {
        juce::String refusal;
        // Checked on the raw bytes: a block that would exhaust the parser never reaches it.
        const auto xml = SavedState::read (data, SavedState::readableSize (data, claimedSize), refusal);
        if (refusal.isNotEmpty())
            return refusal;
        if (xml == nullptr)
            return "is not a Quellar2 state";
        // Another root leaves the parameters as they are; only its version is taken, when a save can hold it.
        if (!xml->hasTagName (parameterTreeType))
        {
            if (const auto version = SavedState::versionOfAnotherRoot (*xml, parameters.copyState());
                version.isNotEmpty())
                stateVersion = version;
            return SavedState::anotherRoot;
        }

        const auto version = xml->getStringAttribute ("current_version");
        auto restored = SavedState::restoration (*xml, parameters, savedVersion());
        before = parameters.copyState();
        parameters.replaceState (restored.tree);
        // Any text is a version, as long as the state saved with it can be restored again.
        if (restored.versionTaken)
            stateVersion = version;
        return {};
    }
    catch (...)
    {
        // Out of memory, or a listener that threw while the parameters changed: what changed goes back, and
        // no exception reaches the host.
        try
        {
            if (before.isValid())
                parameters.replaceState (before);
        }
        catch (...)
        {
        }
        return "could not be restored (out of memory or a failing listener)";
    }
}

bool QuellarAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new QuellarAudioProcessor();
}
