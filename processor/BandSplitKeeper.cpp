#include "processor/BandSplitKeeper.h"

BandSplitKeeper::BandSplitKeeper (juce::RangedAudioParameter& band12, juce::RangedAudioParameter& band23)
    : lower (band12), upper (band23)
{
    startTimer (intervalMs);
}

BandSplitKeeper::~BandSplitKeeper()
{
    stopTimer();
}

void BandSplitKeeper::enforce()
{
    const float value = lower.convertFrom0to1 (lower.getValue());
    const float limit = limitedLowerBandSplit (value, upper.convertFrom0to1 (upper.getValue()));
    if (value > limit)
        lower.setValueNotifyingHost (lower.convertTo0to1 (limit));
}

void BandSplitKeeper::timerCallback()
{
    enforce();
}
