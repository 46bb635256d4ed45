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
    {
        // Read and set under the lock, so that no restore comes between the two.
        const std::lock_guard lock (mutex);
        if (holds > 0)
            return;
        const float value = lower.convertFrom0to1 (lower.getValue());
        const float limit = limitedLowerBandSplit (value, upper.convertFrom0to1 (upper.getValue()));
        if (!(value > limit))
            return;
        lower.setValue (lower.convertTo0to1 (limit));
    }
    // The host hears of it outside the lock (it may hold a lock of its own while it restores a state), with
    // the value the parameter has by then.
    lower.sendValueChangedMessageToListeners (lower.getValue());
}

void BandSplitKeeper::timerCallback()
{
    enforce();
}

BandSplitKeeper::Hold::Hold (BandSplitKeeper& keeperToHold) : keeper (keeperToHold)
{
    const std::lock_guard lock (keeper.mutex);
    ++keeper.holds;
}

BandSplitKeeper::Hold::~Hold()
{
    const std::lock_guard lock (keeper.mutex);
    --keeper.holds;
}
