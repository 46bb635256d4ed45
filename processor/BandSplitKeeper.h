#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <mutex>

// The two band splits stay at least this far apart: "band1-2" at most "band2-3" minus the gap.
inline constexpr float minimumBandSplitGapHz = 150.0f;

// The lower split as the audio works with it: the value of "band1-2", limited to the gap below "band2-3".
inline float limitedLowerBandSplit (float band12, float band23) noexcept
{
    return std::min (band12, band23 - minimumBandSplitGapHz);
}

// Moves "band1-2" down to its limit whenever it stands too close to "band2-3", through the parameter (so
// that host and editor see the value the audio already uses). Runs on the message thread from its own
// timer a few times per 100 ms, and when called (the offline renderer, which has no message loop, calls
// it before it saves); neither the audio thread nor a save writes a parameter for this rule.
class BandSplitKeeper : private juce::Timer
{
public:
    BandSplitKeeper (juce::RangedAudioParameter& band12, juce::RangedAudioParameter& band23);
    ~BandSplitKeeper() override;

    // Corrects "band1-2" now if it breaks the rule, unless a Hold stands. Not for the audio thread.
    void enforce();

    // While one stands, the keeper leaves "band1-2" alone: a restore writes the parameters one by one, and a
    // correction made between two of them (the restored "band1-2" against the old "band2-3") would outlive
    // it. Waits for a correction under way to finish, and tells the listeners of one made whose listeners
    // have not heard of it yet (see `unannounced`). Not for the audio thread.
    class Hold
    {
    public:
        explicit Hold (BandSplitKeeper& keeperToHold);
        ~Hold();
        Hold (const Hold&) = delete;
        Hold& operator= (const Hold&) = delete;

    private:
        BandSplitKeeper& keeper;
    };

    static constexpr int intervalMs = 30;

private:
    void timerCallback() override;
    // Tells the listeners of "band1-2" its value of the moment, till what they heard last is current. Not
    // under the lock.
    void announce();

    juce::RangedAudioParameter& lower;
    juce::RangedAudioParameter& upper;
    std::mutex mutex;
    int holds = 0; // guarded by mutex
    // Corrections set whose listeners have not yet heard of them (guarded by mutex). Till they hear, JUCE's
    // parameter tree holds the value from before the correction, and a restore of that very value would be
    // skipped as no change, leaving the correction in place of the restored value.
    int unannounced = 0;
};
