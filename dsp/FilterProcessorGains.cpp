// The gain side of FilterProcessor: the networks, gain estimation, shaping and smoothing.

#include "dsp/FilterProcessor.h"

#include "dsp/GainEstimation.h"
#include "dsp/GainShaping.h"
#include "dsp/GainTable.h"
#include "network/DecodedWeights.h"
#include "network/FrameNetwork.h"
#include "network/NetworkWeights.h"

FilterProcessor::~FilterProcessor() = default;

void FilterProcessor::initialiseSharedTables()
{
    initialiseGainTable();
}

void FilterProcessor::buildNetworks()
{
    // The built-in weights are arranged once per process and every network of every instance reads that
    // one copy; the networks of an instance are built once: a later preparation only resets them (the
    // weights never change), which leaves them exactly as new ones.
    auto weights = NetworkWeights::builtin();
    if (weights == nullptr)
    {
        reportWeightFailure (NetworkWeights::builtinError());
        return;
    }
    if (networksSource == weights.get() && networks[0] != nullptr && networks[1] != nullptr)
    {
        networks[0]->reset();
        networks[1]->reset();
        return;
    }
    const auto* source = weights.get();
    buildNetworks (std::move (weights));
    networksSource = source;
}

void FilterProcessor::releaseNetworks() noexcept
{
    networks[0].reset();
    networks[1].reset();
    networksSource = nullptr;
}

void FilterProcessor::buildNetworks (const std::vector<std::string_view>& literals)
{
    // A set whose values do not fit their tensors fails before any network is built, which leaves the
    // instance with the networks it had (none before the first success, which estimateGains treats like
    // silence: unity gains).
    std::shared_ptr<const NetworkWeights> weights;
    try
    {
        weights = std::make_shared<const NetworkWeights> (DecodedWeights (literals));
    }
    catch (const WeightLiteralError& e)
    {
        reportWeightFailure (e.what());
        return;
    }
    buildNetworks (std::move (weights));
    networksSource = nullptr;
}

void FilterProcessor::buildNetworks (std::shared_ptr<const NetworkWeights> weights)
{
    // Both networks are built before either replaces the one held, so that running out of memory (which
    // propagates) leaves the networks held before in place.
    std::unique_ptr<FrameNetwork> fresh[2];
    fresh[0] = std::make_unique<FrameNetwork> (weights);
    fresh[1] = std::make_unique<FrameNetwork> (std::move (weights));
    for (size_t i = 0; i < 2; ++i)
    {
        networks[i] = std::move (fresh[i]);
        networks[i]->reset();
    }
    loadError.clear();
}

void FilterProcessor::reportWeightFailure (const std::string& reason)
{
    // Kept, not logged: the offline renderer names it and exits with a failure.
    loadError = reason;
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
