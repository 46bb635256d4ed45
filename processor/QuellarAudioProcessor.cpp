#include "processor/QuellarAudioProcessor.h"

#include "editor/QuellarAudioProcessorEditor.h"

#include <algorithm>
#include <cmath>

QuellarAudioProcessor::QuellarAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (parameterTreeType), createParameterLayout()),
      filterProcessor (parameters, uiContext)
{
    uiContext.valueTreeState = &parameters;
    band12Value = parameters.getRawParameterValue ("band1-2");
    band23Value = parameters.getRawParameterValue ("band2-3");
}

QuellarAudioProcessor::~QuellarAudioProcessor()
{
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
// A sample as the engine takes it: not-a-number and infinities become silence, and magnitudes beyond any
// real signal are limited, so that one bad sample cannot turn whole frames of output into NaN (the
// squared spectrum would overflow single precision). Real audio passes unchanged.
inline float engineInput (float sample) noexcept
{
    constexpr float limit = 1.0e6f;
    if (!(sample >= -limit && sample <= limit))
        return std::isnan (sample) ? 0.0f : (sample > 0.0f ? limit : -limit);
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

void QuellarAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const int fftSize = fftSizeForSampleRate (sampleRate);
    const int numInputs = getTotalNumInputChannels();

    filterProcessor.prepare (fftSize, 0.5f, numInputs, maximumExpectedSamplesPerBlock);
    preparedBlockSize = std::max (fftSize, maximumExpectedSamplesPerBlock);

    auto& fp = filterProcessor;
    fp.bandValues.resize (FilterProcessor::numBands, 0.0f);
    fp.gains.resize (FilterProcessor::numGainBins, 0.0f);
    fp.previousGains[0].resize (FilterProcessor::numGainBins, 1.0f);
    fp.previousGains[1].resize (FilterProcessor::numGainBins, 1.0f);
    fp.meanSpectrum.resize (FilterProcessor::numGainBins, 0.0f);
    fp.removedSpectrum.resize (FilterProcessor::numGainBins, 0.0f);
    fp.sampleRate = sampleRate;
    fp.numBins = fftSize / 2 + 1;

    fp.buildNetworks();
    fp.bypassedByHost = false;

    uiContext.inputSpectrumFifo.reset (10);
    uiContext.outputSpectrumFifo.reset (10);
    uiContext.removedSpectrumFifo.reset (10);
    uiContext.gainFifo.reset (5);
    uiContext.inputLevelRing.reset();
    uiContext.outputLevelRing.reset();
    uiContext.valueTreeState = &parameters;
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
    filterProcessor.bypassedByHost = true;
    processBlock (buffer, midi);
}

void QuellarAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    // Keep the two band splits at least 150 Hz apart, through the tree so that host and editor see it.
    const float band23 = band23Value->load();
    if (band12Value->load() > band23 - 150.0f)
        parameters.getParameterAsValue ("band1-2").setValue (static_cast<double> (band23 - 150.0f));

    const int numSamples = buffer.getNumSamples();
    const int numInputs = getTotalNumInputChannels();
    const int numOutputs = getTotalNumOutputChannels();
    for (int c = numInputs; c < numOutputs && c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    uiContext.inputLevelRing.writeChannelMeans (buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                                numSamples);

    // A block longer than the output ring was sized for is pushed and read in pieces, so that no unread
    // output sample is overwritten; for blocks within the prepared size this is one piece.
    auto& channelSamples = filterProcessor.analysisBuffer.channelSamples;
    // Hosts hand at least as many channels as the engine has; a buffer with fewer feeds silence instead of
    // reading past its channels.
    const int engineChannels = filterProcessor.analysisBuffer.numChannels;
    const int readableChannels = std::min (engineChannels, buffer.getNumChannels());
    const int piece = preparedBlockSize > 0 ? preparedBlockSize : std::max (numSamples, 1);
    for (int start = 0; start < numSamples; start += piece)
    {
        const int length = std::min (piece, numSamples - start);
        for (int s = start; s < start + length; ++s)
        {
            for (int c = 0; c < engineChannels; ++c)
                channelSamples[static_cast<size_t> (c)] =
                    c < readableChannels ? engineInput (buffer.getReadPointer (c)[s]) : 0.0f;
            filterProcessor.pushSample (channelSamples.data());
        }
        filterProcessor.readOutput (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
    }

    uiContext.outputLevelRing.writeChannelMeans (buffer.getArrayOfReadPointers(), buffer.getNumChannels(),
                                                 numSamples);

    filterProcessor.bypassedByHost = false;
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
    const auto state = parameters.copyState();
    std::unique_ptr<juce::XmlElement> xml (state.createXml());
    if (xml == nullptr)
        return;

    if (stateVersion.isEmpty())
        stateVersion = PluginIdentity::versionString;
    xml->setAttribute ("current_version", stateVersion);
    copyXmlToBinary (*xml, destData);
}

void QuellarAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr)
        return;

    if (xml->hasTagName (parameters.state.getType().toString()))
    {
        // A value that is not a finite number would reach the parameters as NaN; such an entry is treated
        // like a missing one, which restores that parameter's default.
        for (auto* child : xml->getChildIterator())
            if (child->hasAttribute ("value") &&
                !std::isfinite (child->getStringAttribute ("value").getDoubleValue()))
                child->removeAttribute ("value");

        parameters.replaceState (juce::ValueTree::fromXml (*xml));
    }

    const auto version = xml->getStringAttribute ("current_version");
    if (xml->hasAttribute ("current_version") && version.isNotEmpty())
        stateVersion = version;

    // A restore reports only the parameters whose values it changed.
    reportParameterValuesToLv2Host();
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
