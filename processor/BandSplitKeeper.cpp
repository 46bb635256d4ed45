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
        ++unannounced;
    }
    // The host hears of it outside the lock (it may hold a lock of its own while it restores a state, or
    // restore one from within this call), with the value the parameter has by then.
    announce();
    const std::lock_guard lock (mutex);
    --unannounced;
}

void BandSplitKeeper::announce()
{
    // The value goes to the listeners as it was read, and one set meanwhile on another thread, or by a host
    // that restores from within this very call, may have been told before it: a listener that went by the
    // last value it heard (a VST3 host takes it for an edit and sends it back) would undo that change. So
    // tell again while the value has moved; whoever moves it after the last look tells of it themselves.
    constexpr int mostTellings = 8;
    try
    {
        float told = lower.getValue();
        for (int telling = 0; telling < mostTellings; ++telling)
        {
            lower.sendValueChangedMessageToListeners (told);
            const float now = lower.getValue();
            if (now == told)
                return;
            told = now;
        }
    }
    catch (...)
    {
        // A listener that throws has heard all it will; the value stands.
    }
}

void BandSplitKeeper::timerCallback()
{
    enforce();
}

BandSplitKeeper::Hold::Hold (BandSplitKeeper& keeperToHold) : keeper (keeperToHold)
{
    bool correctionUnheard = false;
    {
        const std::lock_guard lock (keeper.mutex);
        ++keeper.holds;
        correctionUnheard = keeper.unannounced > 0;
    }
    // The parameter tree learns of the correction before the restore compares its values with the
    // restored ones. JUCE's parameter serialises the listener calls of both threads, each with the value of
    // its moment.
    if (correctionUnheard)
        keeper.announce();
}

BandSplitKeeper::Hold::~Hold()
{
    const std::lock_guard lock (keeper.mutex);
    --keeper.holds;
}
