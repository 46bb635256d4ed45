// The gain side of FilterProcessor: the networks, gain estimation, shaping and smoothing.

#include "dsp/FilterProcessor.h"

#include "dsp/GainEstimation.h"
#include "dsp/GainShaping.h"
#include "dsp/GainTable.h"
#include "network/DecodedWeights.h"
#include "network/FrameNetwork.h"

#include <mutex>
#include <set>

FilterProcessor::~FilterProcessor() = default;

void FilterProcessor::initialiseSharedTables()
{
    initialiseGainTable();
}

void FilterProcessor::buildNetworks()
{
    // The built-in literals are decoded once per process and the networks of an instance are built from
    // that copy once: a later preparation only resets them (the weights never change), which leaves them
    // exactly as new ones.
    const auto* weights = DecodedWeights::builtin();
    if (weights == nullptr)
    {
        reportWeightFailure (DecodedWeights::builtinError());
        return;
    }
    if (networksSource == weights && networks[0] != nullptr && networks[1] != nullptr)
    {
        networks[0]->reset();
        networks[1]->reset();
        return;
    }
    buildNetworks (*weights);
    if (loadError.empty())
        networksSource = weights;
}

void FilterProcessor::releaseNetworks() noexcept
{
    networks[0].reset();
    networks[1].reset();
    networksSource = nullptr;
}

void FilterProcessor::buildNetworks (const std::vector<std::string_view>& literals)
{
    try
    {
        buildNetworks (DecodedWeights (literals));
    }
    catch (const WeightLiteralError& e)
    {
        reportWeightFailure (e.what());
    }
}

void FilterProcessor::buildNetworks (const DecodedWeights& weights)
{
    // Both networks are built before either replaces the one held: a set whose values do not fit their
    // tensors leaves the instance with the networks it had (none before the first success, which
    // estimateGains treats like silence: unity gains). Running out of memory propagates.
    std::unique_ptr<FrameNetwork> fresh[2];
    try
    {
        fresh[0] = std::make_unique<FrameNetwork> (weights);
        fresh[1] = std::make_unique<FrameNetwork> (weights);
    }
    catch (const WeightLiteralError& e)
    {
        reportWeightFailure (e.what());
        return;
    }
    for (size_t i = 0; i < 2; ++i)
    {
        networks[i] = std::move (fresh[i]);
        networks[i]->reset();
    }
    networksSource = nullptr;
    loadError.clear();
}

void FilterProcessor::reportWeightFailure (const std::string& reason)
{
    loadError = reason;
    // Once per distinct reason and process: hosts prepare often, and each preparation meets the same fault.
    static std::mutex mutex;
    static std::set<std::string> reported;
    const std::lock_guard<std::mutex> lock (mutex);
    if (reported.insert (reason).second)
        juce::Logger::writeToLog ("Quellar2: the network weights did not load (" + juce::String (reason) +
                                  "); audio passes without reverberation reduction");
}

void FilterProcessor::estimateGains (const float* magnitudes, int channel)
{
    auto& network = networks[channel == 0 ? 0 : 1];
    if (silentFrameCount >= silentFrameLimit || network == nullptr)
    {
        if (silentFrameCount >= silentFrameLimit)
            silentFrameCount = silentFrameLimit;
        if (network != nullptr)
            network->reset();
        GainEstimation::unityGains (gains.data());
        return;
    }
    GainEstimation::estimate (*network, magnitudes, bandValues.data(), gains.data());
}

void FilterProcessor::shapeGains (float* gainValues)
{
    GainShaping::ShapingValues v;
    v.spectralFocus = spectralFocusValue->load();
    v.sensitivity = sensitivityValue->load();
    v.maxReduction = maxReductionValue->load();
    if (v.spectralFocus != 0.0f)
    {
        v.split12 = lowerSplitBin();
        v.split23 = upperSplitBin();
        v.sensitivityBand[0] = sensitivityBand1Value->load();
        v.sensitivityBand[1] = sensitivityBand2Value->load();
        v.sensitivityBand[2] = sensitivityBand3Value->load();
        v.maxReductionBand[0] = maxReductionBand1Value->load();
        v.maxReductionBand[1] = maxReductionBand2Value->load();
        v.maxReductionBand[2] = maxReductionBand3Value->load();
    }
    GainShaping::shapeGains (v, gainValues);
}

void FilterProcessor::smoothGains (float* gainValues, int channel)
{
    GainShaping::SmoothingValues v;
    v.spectralFocus = spectralFocusValue->load();
    v.attack = attackValue->load();
    v.release = releaseValue->load();
    v.attackBand[0] = attackBand1Value->load();
    v.attackBand[1] = attackBand2Value->load();
    v.attackBand[2] = attackBand3Value->load();
    v.releaseBand[0] = releaseBand1Value->load();
    v.releaseBand[1] = releaseBand2Value->load();
    v.releaseBand[2] = releaseBand3Value->load();
    if (v.spectralFocus != 0.0f)
    {
        v.split12 = lowerSplitBin();
        v.split23 = upperSplitBin();
    }
    GainShaping::smoothGains (v, sampleRate, gainValues, previousGains[channel == 0 ? 0 : 1].data());
}
