#include "processor/ParameterLayout.h"
#include "processor/QuellarAudioProcessor.h"
#include "support/MessageLoop.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace
{
void setParameter (QuellarAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

void setChannels (QuellarAudioProcessor& p, int channels)
{
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    ASSERT_TRUE (p.setBusesLayout (layout));
}

struct LatencyListener : juce::AudioProcessorListener
{
    int latencyChanges = 0;
    std::vector<int> parameterChanges;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        parameterChanges.push_back (index);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
    {
        if (details.latencyChanged)
            ++latencyChanges;
    }
};

// Records which parameter changed on which thread.
struct ThreadRecordingListener : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        recorded.emplace_back (index, std::this_thread::get_id());
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, std::thread::id>> changes()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return recorded;
    }

    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> recorded;
};

// Runs a signal through the processor in blocks of the given sizes.
juce::AudioBuffer<float> process (QuellarAudioProcessor& p, const juce::AudioBuffer<float>& input,
                                  const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    int position = 0;
    size_t next = 0;
    while (position < input.getNumSamples())
    {
        const int n = std::min (blockSizes[next++ % blockSizes.size()], input.getNumSamples() - position);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), position,
                                        n);
        p.processBlock (block, midi);
        position += n;
    }
    return output;
}

float maxDelayedError (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int latency)
{
    float error = 0.0f;
    for (int c = 0; c < in.getNumChannels(); ++c)
    {
        for (int s = 0; s < latency && s < out.getNumSamples(); ++s)
            error = std::max (error, std::abs (out.getSample (c, s)));
        for (int s = latency; s < in.getNumSamples(); ++s)
            error = std::max (error, std::abs (out.getSample (c, s) - in.getSample (c, s - latency)));
    }
    return error;
}

// Runs a call on a thread of its own and waits for it to return. A call that hangs cannot be stopped: past
// the deadline the test program ends with a failure instead of waiting for it forever.
template <typename Call> void callWithDeadline (std::chrono::seconds deadline, Call&& call)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker (
        [&]
        {
            call();
            done.set_value();
        });
    if (finished.wait_for (deadline) != std::future_status::ready)
    {
        ADD_FAILURE() << "the call did not return within " << deadline.count() << " s";
        std::fflush (nullptr);
        std::_Exit (1);
    }
    worker.join();
}
} // namespace

TEST (Preparation, FftSizeAndLatencyFollowTheSampleRate)
{
    struct Row
    {
        double rate;
        int fftSize, latency;
    };
    const Row rows[] = {{22050, 1024, 2560},  {32000, 1024, 2560},   {44100, 2048, 5120},
                        {48000, 2048, 5120},  {176400, 2048, 5120},  {88200, 4096, 10240},
                        {96000, 4096, 10240}, {192000, 8192, 20480}, {std::nan (""), 2048, 5120}};
    for (const auto& row : rows)
    {
        QuellarAudioProcessor p;
        p.prepareToPlay (row.rate, 512);
        EXPECT_EQ (QuellarAudioProcessor::fftSizeForSampleRate (row.rate), row.fftSize) << row.rate;
        EXPECT_EQ (p.getLatencySamples(), row.latency) << row.rate;
        EXPECT_EQ (p.filterProcessor.binCount(), row.fftSize / 2 + 1);
        EXPECT_EQ (p.uiContext.fftSize.load(), float (row.fftSize));
        EXPECT_EQ (p.uiContext.latencySamples.load(), row.latency);
    }
}

TEST (Preparation, NotifiesLatencyOnlyWhenItChanges)
{
    QuellarAudioProcessor p;
    LatencyListener listener;
    p.addListener (&listener);
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (listener.latencyChanges, 1);
    p.prepareToPlay (48000, 512);
    EXPECT_EQ (listener.latencyChanges, 1);
    p.prepareToPlay (96000, 512);
    EXPECT_EQ (listener.latencyChanges, 2);
    EXPECT_EQ (p.getLatencySamples(), 10240);
    p.removeListener (&listener);
}

TEST (Preparation, ResetsDisplaysAndKeepsTheSmoothingState)
{
    QuellarAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (44100, 256);
    EXPECT_FALSE (p.uiContext.isStereo.load());
    EXPECT_EQ (p.uiContext.sampleRate.load(), 44100.0f);
    auto& fp = p.filterProcessor;
    ASSERT_EQ (fp.smoothingState (0).size(), 334u);
    EXPECT_EQ (fp.smoothingState (1)[100], 1.0f);
    EXPECT_EQ (fp.currentBandValues().size(), 256u);

    // Blocks of audio fill the queues and rings and move the smoothing state. A new preparation empties
    // the queues and rings but carries the smoothing state over, except values that are not finite numbers
    // (a state poisoned before cannot outlive it).
    auto input = noise (1, 20000, 1);
    process (p, input, {256});
    std::vector<float> frame (kDisplayBins);
    fp.smoothingState (0)[7] = std::numeric_limits<float>::quiet_NaN();
    fp.smoothingState (1)[8] = -std::numeric_limits<float>::infinity();
    fp.smoothingState (1)[9] = 0.25f;
    const auto before0 = fp.smoothingState (0);
    const auto before1 = fp.smoothingState (1);
    fp.setBypassedByHost (true);

    p.prepareToPlay (44100, 256);
    EXPECT_FALSE (fp.isBypassedByHost());
    EXPECT_FALSE (p.uiContext.inputSpectrumFifo.pop (frame.data()));
    EXPECT_FALSE (p.uiContext.gainFifo.pop (frame.data()));
    EXPECT_EQ (p.uiContext.inputLevelRing.count(), 0);
    EXPECT_EQ (p.uiContext.outputLevelRing.writePosition(), 0);
    for (int i = 0; i < LevelRing::size; ++i)
        ASSERT_EQ (p.uiContext.inputLevelRing.levelAt (i), 0.0f);
    EXPECT_EQ (fp.smoothingState (0)[7], 1.0f);
    EXPECT_EQ (fp.smoothingState (1)[8], 1.0f);
    EXPECT_EQ (fp.smoothingState (1)[9], 0.25f);
    int kept = 0;
    for (size_t k = 0; k < before0.size(); ++k)
    {
        if (std::isfinite (before0[k]))
            kept += fp.smoothingState (0)[k] == before0[k] ? 1 : 0;
        if (std::isfinite (before1[k]))
            kept += fp.smoothingState (1)[k] == before1[k] ? 1 : 0;
    }
    EXPECT_EQ (kept, 2 * 334 - 2);

    setChannels (p, 2);
    p.prepareToPlay (44100, 256);
    EXPECT_TRUE (p.uiContext.isStereo.load());
    p.releaseResources();
    process (p, noise (2, 1000, 2), {256}); // nothing was released
}

// A sample rate that is not a finite number above 0 is taken as 48 kHz for every value derived from it; the
// output stays finite, then and after a preparation at a real rate.
TEST (Preparation, UnusableSampleRatesActAs48kHz)
{
    const double rates[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), 0.0, -48000.0};
    for (double rate : rates)
    {
        QuellarAudioProcessor p;
        setParameter (p, "attack", 40.0f);
        setParameter (p, "release", 60.0f);
        p.prepareToPlay (rate, 512);
        EXPECT_EQ (p.filterProcessor.currentSampleRate(), 48000.0) << rate;
        EXPECT_EQ (p.uiContext.sampleRate.load(), 48000.0f) << rate;
        EXPECT_EQ (p.filterProcessor.binCount(), 1025) << rate;
        EXPECT_EQ (p.getLatencySamples(), 5120) << rate;

        for (double next : {rate, 44100.0})
        {
            if (next != rate)
                p.prepareToPlay (next, 512);
            const auto output = process (p, noise (2, 30000, 4), {512});
            int nonFinite = 0;
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < output.getNumSamples(); ++s)
                    nonFinite += std::isfinite (output.getSample (c, s)) ? 0 : 1;
            EXPECT_EQ (nonFinite, 0) << "prepared at " << rate << " then " << next;
        }
    }
}

// Any finite rate above 0 is used as the host gives it, however far from the usual ones: the FFT size and
// latency follow the rate's table, and the output stays finite.
TEST (Preparation, UnusualRatesRunAsGiven)
{
    struct Row
    {
        double rate;
        int fftSize, latency;
    };
    const Row rows[] = {{500.0, 1024, 2560}, {2.0e6, 2048, 5120}};
    for (const auto& row : rows)
    {
        QuellarAudioProcessor p;
        setParameter (p, "attack", 40.0f);
        setParameter (p, "release", 60.0f);
        p.prepareToPlay (row.rate, 512);
        EXPECT_EQ (p.filterProcessor.currentSampleRate(), row.rate);
        EXPECT_EQ (p.uiContext.sampleRate.load(), float (row.rate));
        EXPECT_EQ (p.filterProcessor.binCount(), row.fftSize / 2 + 1) << row.rate;
        EXPECT_EQ (p.uiContext.fftSize.load(), float (row.fftSize)) << row.rate;
        EXPECT_EQ (p.getLatencySamples(), row.latency) << row.rate;

        const auto input = noise (2, 30000, 6);
        const auto output = process (p, input, {512, 7, 300});
        int nonFinite = 0;
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < output.getNumSamples(); ++s)
                nonFinite += std::isfinite (output.getSample (c, s)) ? 0 : 1;
        EXPECT_EQ (nonFinite, 0) << row.rate;
        EXPECT_GT (output.getMagnitude (row.latency, output.getNumSamples() - row.latency), 0.01f)
            << row.rate;
    }
}

// Before any preparation a block returns at once, silent: hosts that skip preparation must not hang.
TEST (BlockPath, BlocksBeforeAnyPreparationReturnSilence)
{
    QuellarAudioProcessor p;
    callWithDeadline (std::chrono::seconds (60),
                      [&p]
                      {
                          juce::MidiBuffer midi;
                          for (int length : {512, 1, 4096})
                          {
                              auto block = noise (2, length, 3);
                              p.processBlock (block, midi);
                              EXPECT_EQ (block.getMagnitude (0, length), 0.0f) << length;
                          }
                          auto block = noise (2, 256, 4);
                          p.processBlockBypassed (block, midi);
                          EXPECT_EQ (block.getMagnitude (0, 256), 0.0f);
                      });
    EXPECT_FALSE (p.filterProcessor.isBypassedByHost());

    // A later preparation starts the stream as usual.
    setParameter (p, "bypass", 1.0f);
    p.prepareToPlay (48000, 512);
    const auto input = noise (2, 20000, 5);
    EXPECT_LT (maxDelayedError (input, process (p, input, {512}), 5120), 2e-6f);
}

// With bypass on, the processor returns its input delayed by exactly the latency it reports, for mixed
// block sizes from 1 up to the prepared maximum, mono and stereo, parameter bypass and host bypass.
TEST (BlockPath, BypassReturnsTheInputDelayedByTheReportedLatency)
{
    for (double rate : {32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (int channels : {1, 2})
        {
            QuellarAudioProcessor p;
            setChannels (p, channels);
            setParameter (p, "bypass", 1.0f);
            p.prepareToPlay (rate, 1024);
            const int latency = p.getLatencySamples();
            const auto input = noise (channels, latency + 30000, unsigned (rate) + unsigned (channels));
            const auto output = process (p, input, {1, 1024, 77, 512, 3, 1000, 1024});
            EXPECT_LT (maxDelayedError (input, output, latency), 2e-6f)
                << rate << " Hz, " << channels << " ch";
        }

    QuellarAudioProcessor p;
    p.prepareToPlay (48000, 512);
    const auto input = noise (2, 30000, 9);
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += 500)
    {
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, start,
                                        std::min (500, output.getNumSamples() - start));
        p.processBlockBypassed (block, midi);
        EXPECT_FALSE (p.filterProcessor.isBypassedByHost());
    }
    EXPECT_LT (maxDelayedError (input, output, 5120), 2e-6f);
}

// A host block longer than the prepared maximum is processed in pieces instead of overrunning the
// output ring.
TEST (BlockPath, BlocksLongerThanPreparedStayAligned)
{
    QuellarAudioProcessor p;
    setParameter (p, "bypass", 1.0f);
    p.prepareToPlay (48000, 64);
    const auto input = noise (2, 40000, 11);
    const auto output = process (p, input, {64, 9000, 1, 12000});
    EXPECT_LT (maxDelayedError (input, output, 5120), 2e-6f);
}

TEST (BlockPath, DefaultSettingsProcessTheSignal)
{
    // Not bypassed, the frame filter acts on the sound (at the least on bin 0 and the bins above the gain
    // bins); the output stays finite and bounded.
    QuellarAudioProcessor p;
    p.prepareToPlay (48000, 512);
    const auto input = noise (2, 40000, 5);
    const auto output = process (p, input, {512});
    EXPECT_GT (maxDelayedError (input, output, 5120), 1e-3f);
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < output.getNumSamples(); ++s)
            ASSERT_TRUE (std::isfinite (output.getSample (c, s)) &&
                         std::abs (output.getSample (c, s)) < 10.0f);
}

// What --list-parameters says of the band parameters holds: the ones it marks change nothing while
// Spectral Focus is off, and each changes the sound while it is on.
TEST (BlockPath, BandParametersActOnlyWithSpectralFocus)
{
    // Values that differ from band to band, so that moving a split or a solo changes the sound as well;
    // each is changed to `other` in turn.
    struct Band
    {
        const char* id;
        float value, other;
    };
    const Band bands[] = {
        {"band1-2", 300, 1000},          {"band2-3", 2000, 4000},         {"solo_band", 0, 2},
        {"sensitivity_band1", 40, 0},    {"sensitivity_band2", -40, 0},   {"sensitivity_band3", 20, 0},
        {"max_reduction_band1", -30, 0}, {"max_reduction_band2", -35, 0}, {"max_reduction_band3", -20, 0},
        {"attack_band1", 60, 0},         {"attack_band2", 30, 0},         {"attack_band3", 90, 0},
        {"release_band1", 60, 0},        {"release_band2", 30, 0},        {"release_band3", 90, 0},
    };
    std::set<std::string> marked, tested;
    for (const auto& help : parameterHelp())
        if (help.spectralFocusOnly)
            marked.insert (help.id);
    for (const auto& band : bands)
        tested.insert (band.id);
    EXPECT_EQ (marked, tested);

    const auto input = noise (2, 48000, 11);
    auto render = [&] (bool focus, const char* changed)
    {
        QuellarAudioProcessor p;
        p.prepareToPlay (48000, 512);
        if (focus || changed != nullptr)
        {
            setParameter (p, "spectralfocus", focus ? 1.0f : 0.0f);
            for (const auto& band : bands)
                setParameter (p, band.id,
                              std::string (band.id) == (changed ? changed : "") ? band.other : band.value);
        }
        return process (p, input, {512});
    };
    auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c),
                             sizeof (float) * size_t (a.getNumSamples())) != 0)
                return false;
        return true;
    };

    const auto plain = render (false, nullptr);
    const auto focused = render (true, "");
    EXPECT_FALSE (same (plain, focused));
    for (const auto& band : bands)
    {
        SCOPED_TRACE (band.id);
        EXPECT_TRUE (same (render (false, band.id), plain));
        EXPECT_FALSE (same (render (true, band.id), focused));
    }
}

// Not-a-number, infinite or absurdly large input samples never make the output non-finite, and the
// signal after them comes through as before.
TEST (BlockPath, NonFiniteAndHugeInputGivesFiniteOutput)
{
    for (bool bypassed : {true, false})
    {
        QuellarAudioProcessor p;
        setParameter (p, "bypass", bypassed ? 1.0f : 0.0f);
        p.prepareToPlay (48000, 512);
        auto input = noise (2, 60000, 21);
        input.setSample (0, 3000, std::numeric_limits<float>::quiet_NaN());
        input.setSample (1, 3001, std::numeric_limits<float>::infinity());
        input.setSample (0, 4000, -std::numeric_limits<float>::infinity());
        input.setSample (1, 5000, 1.0e30f);
        const auto output = process (p, input, {512});
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < output.getNumSamples(); ++s)
                ASSERT_TRUE (std::isfinite (output.getSample (c, s))) << c << ", " << s;

        if (bypassed)
        {
            // Once the frames holding the bad samples have left, the output is the delayed input again.
            float error = 0.0f;
            for (int c = 0; c < 2; ++c)
                for (int s = 5000 + 2 * 2048 + 5120; s < output.getNumSamples(); ++s)
                    error =
                        std::max (error, std::abs (output.getSample (c, s) - input.getSample (c, s - 5120)));
            EXPECT_LT (error, 2e-6f);
        }
    }
}

// A bad input sample reaches the engine as a real one would: not-a-number and infinities as silence, finite
// magnitudes beyond any real signal at the limit of 1e6. At the highest make-up gain the output is exactly
// that of the same signal with the replacement in place of the bad sample.
TEST (BlockPath, BadInputSamplesActAsTheirReplacementsAtFullMakeUp)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    struct Case
    {
        float bad, actsAs;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                          {infinity, 0.0f},
                          {-infinity, 0.0f},
                          {1.0e30f, 1.0e6f},
                          {-std::numeric_limits<float>::max(), -1.0e6f}};
    const auto render = [] (float value)
    {
        QuellarAudioProcessor p;
        setParameter (p, "makeup", 20.0f);
        p.prepareToPlay (48000, 512);
        auto input = noise (2, 16000, 31);
        input.setSample (0, 3000, value);
        return process (p, input, {512});
    };
    for (const auto& c : cases)
    {
        const auto output = render (c.bad);
        const auto expected = render (c.actsAs);
        float difference = 0.0f, peak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < output.getNumSamples(); ++s)
            {
                ASSERT_TRUE (std::isfinite (output.getSample (ch, s))) << c.bad << " at " << s;
                difference =
                    std::max (difference, std::abs (output.getSample (ch, s) - expected.getSample (ch, s)));
                peak = std::max (peak, std::abs (output.getSample (ch, s)));
            }
        EXPECT_EQ (difference, 0.0f) << c.bad << " (output peak " << peak << ")";
    }
}

// Band splits as set, and the lower split the 150 Hz rule leaves.
struct BandSplitCase
{
    float band12, band23, expected;
};

// The band splits stay at least 150 Hz apart. The audio thread never writes a parameter for that (it
// works with the limited lower split); the message thread moves "band1-2" through the parameter within
// moments, and the host and the parameter's listeners hear of it there.
TEST (BlockPath, BandSplitRuleCorrectsTheParameterOnTheMessageThreadOnly)
{
    const BandSplitCase cases[] = {
        {300, 2000, 300}, {1900, 2000, 1850}, {1850, 2000, 1850}, {2000, 300, 150}};
    for (const auto& c : cases)
    {
        QuellarAudioProcessor p;
        p.prepareToPlay (48000, 512);
        setParameter (p, "band2-3", c.band23);
        setParameter (p, "band1-2", c.band12);
        ThreadRecordingListener listener;
        p.addListener (&listener);

        std::thread audio (
            [&p]
            {
                juce::AudioBuffer<float> block (2, 64);
                block.clear();
                juce::MidiBuffer midi;
                for (int b = 0; b < 4; ++b)
                    p.processBlock (block, midi);
            });
        audio.join();
        EXPECT_FLOAT_EQ (p.band12Value->load(), c.band12) << "changed by the audio thread";
        EXPECT_TRUE (listener.changes().empty()) << c.band12 << "/" << c.band23;

        const bool moved = c.expected != c.band12;
        if (moved)
            runMessageLoopUntil ([&] { return p.band12Value->load() == c.expected; }, 2000);
        else
            runMessageLoop (100);
        EXPECT_FLOAT_EQ (p.band12Value->load(), c.expected) << c.band12 << "/" << c.band23;
        EXPECT_FLOAT_EQ (p.band23Value->load(), c.band23);
        const auto changes = listener.changes();
        EXPECT_EQ (changes.size(), moved ? 1u : 0u);
        for (const auto& [index, thread] : changes)
        {
            EXPECT_EQ (index, 7);
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            EXPECT_EQ (thread, std::this_thread::get_id());
        }
        p.removeListener (&listener);
    }
}

// A restore writes the parameters one by one. The keeper, let run between two of them, once saw the restored
// "band1-2" against the old "band2-3" and moved it down for good (a host's randomised restore found it).
TEST (BlockPath, TheBandSplitRuleWaitsForARestoreToFinish)
{
    QuellarAudioProcessor p;
    setParameter (p, "band2-3", 6000);
    setParameter (p, "band1-2", 2000);
    juce::MemoryBlock state;
    p.getStateInformation (state);
    setParameter (p, "band1-2", 500);
    setParameter (p, "band2-3", 1000);

    // The keeper's timer, firing at every step of the restore.
    struct EveryStep : juce::AudioProcessorListener
    {
        explicit EveryStep (QuellarAudioProcessor& processor) : owner (processor) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            ++steps;
            owner.keepBandSplitsApart();
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        QuellarAudioProcessor& owner;
        int steps = 0;
    } everyStep (p);
    p.addListener (&everyStep);
    p.setStateInformation (state.getData(), int (state.getSize()));
    p.removeListener (&everyStep);

    EXPECT_GE (everyStep.steps, 2);
    EXPECT_FLOAT_EQ (p.band12Value->load(), 2000.0f);
    EXPECT_FLOAT_EQ (p.band23Value->load(), 6000.0f);
    // Once it is over, the rule holds again.
    setParameter (p, "band2-3", 2100);
    p.keepBandSplitsApart();
    EXPECT_FLOAT_EQ (p.band12Value->load(), 1950.0f);
}

// A listener of one parameter, called on whichever thread tells it (before JUCE's parameter tree, which
// listened first: a parameter tells its listeners last to first).
struct ParameterListener : juce::AudioProcessorParameter::Listener
{
    ParameterListener (juce::AudioProcessorParameter& heard, std::function<void (float)> onChange)
        : parameter (heard), changed (std::move (onChange))
    {
        parameter.addListener (this);
    }
    ~ParameterListener() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float newValue) override { changed (newValue); }
    void parameterGestureChanged (int, bool) override {}
    juce::AudioProcessorParameter& parameter;
    std::function<void (float)> changed;
};

// The band splits (2000, 6000) saved, and then set to (2000, 1000), which the keeper moves to (850, 1000).
struct BandSplitRestore
{
    BandSplitRestore()
    {
        setParameter (p, "band2-3", 6000);
        setParameter (p, "band1-2", 2000);
        p.getStateInformation (state);
    }
    void breakTheRule()
    {
        setParameter (p, "band1-2", 2000);
        setParameter (p, "band2-3", 1000);
    }
    void restore() { p.setStateInformation (state.getData(), int (state.getSize())); }
    // Where the parameters, the audio or a save do not hold the restored (2000, 6000), what they hold.
    std::string wrong()
    {
        const auto& lower = *p.parameters.getParameter ("band1-2");
        const auto& upper = *p.parameters.getParameter ("band2-3");
        const float values[] = {lower.convertFrom0to1 (lower.getValue()), p.band12Value->load(),
                                upper.convertFrom0to1 (upper.getValue()), p.band23Value->load()};
        if (values[0] == 2000.0f && values[1] == 2000.0f && values[2] == 6000.0f && values[3] == 6000.0f)
            return {};
        return "band1-2 " + std::to_string (values[0]) + " (" + std::to_string (values[1]) +
               " to the audio), band2-3 " + std::to_string (values[2]) + " (" + std::to_string (values[3]) +
               ")";
    }
    QuellarAudioProcessor p;
    juce::MemoryBlock state;
};

// A host may restore a state from within the call that tells it of the keeper's correction. JUCE's parameter
// tree, told last, still held the value from before the correction (2000 Hz), so the restore of that very
// value was skipped as no change, and "band1-2" kept the correction (850 Hz) for good. And the hosts told
// after the one that restored (a VST3 wrapper listens to the whole processor) heard the restored value first
// and the correction last, which a VST3 host sends back as an edit.
TEST (BlockPath, ARestoreMadeWhileTheKeeperTellsOfItsCorrectionKeepsItsValues)
{
    BandSplitRestore r;
    r.breakTheRule();
    auto& lower = *r.p.parameters.getParameter ("band1-2");
    struct LastHeard : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            if (index == lowerIndex)
                last = value;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        int lowerIndex = -1;
        float last = -1.0f;
    } wrapper;
    wrapper.lowerIndex = lower.getParameterIndex();
    r.p.addListener (&wrapper);
    int restores = 0;
    const ParameterListener host (lower,
                                  [&] (float)
                                  {
                                      if (restores++ == 0)
                                          r.restore();
                                  });
    r.p.keepBandSplitsApart();
    r.p.removeListener (&wrapper);
    EXPECT_GE (restores, 1);
    EXPECT_EQ (r.wrong(), "");
    EXPECT_EQ (lower.convertFrom0to1 (wrapper.last), 2000.0f);
}

// A host may restore on a thread of its own (LV2, and VST3 before the host's run loop is attached) while the
// keeper corrects on another, and come between the keeper's setting of "band1-2" and the tree's hearing of it
// (a listener that takes its time there stands for a keeper preempted on a loaded machine). The restored
// 2000 Hz was lost to the correction in most rounds. After each restore, whatever the keeper did meanwhile,
// the parameters, the audio and a save hold the restored pair, which the keeper then leaves alone, and the
// value a host heard last is the restored one: a VST3 host takes what it hears as an edit and sends it back.
TEST (BlockPath, ARestoreOnAnotherThreadThanTheKeeperKeepsItsValues)
{
    BandSplitRestore r;
    auto& lower = *r.p.parameters.getParameter ("band1-2");
    std::atomic<bool> stop{false}, pause{false}, paused{false};
    std::atomic<float> heard{lower.getValue()};
    std::thread::id keeperThread;
    const ParameterListener host (lower,
                                  [&] (float value)
                                  {
                                      heard = value;
                                      if (std::this_thread::get_id() == keeperThread)
                                          std::this_thread::sleep_for (std::chrono::microseconds (50));
                                  });
    std::thread keeper (
        [&]
        {
            while (!stop.load())
            {
                if (pause.load())
                {
                    paused = true;
                    while (pause.load())
                        std::this_thread::yield();
                    paused = false;
                }
                r.p.keepBandSplitsApart();
            }
        });
    keeperThread = keeper.get_id();

    constexpr int rounds = 2000;
    int lost = 0, unheard = 0;
    std::string first, firstUnheard;
    for (int round = 0; round < rounds; ++round)
    {
        r.breakTheRule();
        r.restore();
        // The keeper finishes what it was doing, so that all it tells has been heard.
        pause = true;
        while (!paused.load())
            std::this_thread::yield();
        if (const auto wrong = r.wrong(); !wrong.empty() && ++lost == 1)
            first = "round " + std::to_string (round) + ": " + wrong;
        if (const float last = heard.load(); last != lower.getValue() && ++unheard == 1)
            firstUnheard = "round " + std::to_string (round) + ": " +
                           std::to_string (lower.convertFrom0to1 (last)) + " Hz heard last";
        pause = false;
        while (paused.load())
            std::this_thread::yield();
    }
    stop = true;
    keeper.join();
    EXPECT_EQ (lost, 0) << "of " << rounds << " rounds, first " << first;
    EXPECT_EQ (unheard, 0) << "of " << rounds << " rounds, first " << firstUnheard;
    juce::MemoryBlock again;
    r.p.getStateInformation (again);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (again.getData(), int (again.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("id", "band1-2")->getDoubleAttribute ("value"), 2000.0);
}

// A save writes no parameter (it runs on the host's thread): the block holds the band splits of the moment,
// even while the lower one stands less than 150 Hz below the upper one, nobody hears of a change, and
// saving again gives the same block.
TEST (BlockPath, SavingWritesNoParameter)
{
    const std::pair<float, float> splits[] = {{300, 2000}, {1950, 2000}, {2000, 300}};
    for (const auto& [band12, band23] : splits)
    {
        QuellarAudioProcessor p;
        setParameter (p, "band2-3", band23);
        setParameter (p, "band1-2", band12);
        ThreadRecordingListener listener;
        p.addListener (&listener);

        juce::MemoryBlock first, second;
        p.getStateInformation (first);
        p.getStateInformation (second);
        p.removeListener (&listener);

        const auto xml = juce::AudioProcessor::getXmlFromBinary (first.getData(), int (first.getSize()));
        ASSERT_NE (xml, nullptr);
        auto* saved = xml->getChildByAttribute ("id", "band1-2");
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getDoubleAttribute ("value"), double (band12)) << band12 << "/" << band23;
        EXPECT_EQ (p.band12Value->load(), band12);
        EXPECT_EQ (p.band23Value->load(), band23);
        EXPECT_TRUE (listener.changes().empty()) << band12 << "/" << band23;
        EXPECT_EQ (second, first);
    }
}

TEST (BlockPath, LevelRingsHoldChannelMeans)
{
    QuellarAudioProcessor p;
    setChannels (p, 1);
    p.prepareToPlay (48000, 512);
    auto input = noise (1, 300, 3);
    juce::AudioBuffer<float> block (input);
    juce::MidiBuffer midi;
    p.processBlock (block, midi);
    auto& in = p.uiContext.inputLevelRing;
    auto& out = p.uiContext.outputLevelRing;
    EXPECT_EQ (in.count(), 300);
    EXPECT_EQ (out.count(), 300);
    for (int s = 0; s < 300; ++s)
    {
        ASSERT_EQ (in.levelAt (s), input.getSample (0, s));
        ASSERT_EQ (out.levelAt (s), block.getSample (0, s)); // the first output is the priming silence
    }

    juce::AudioBuffer<float> empty (1, 0);
    p.filterProcessor.setBypassedByHost (true);
    p.processBlock (empty, midi);
    EXPECT_EQ (in.count(), 300);
    EXPECT_FALSE (p.filterProcessor.isBypassedByHost());

    auto longer = noise (1, 5000, 4);
    p.processBlock (longer, midi);
    EXPECT_EQ (in.count(), 4096);
    EXPECT_EQ (in.writePosition(), (300 + 5000) % 4096);
}

// Host buffers wider or narrower than the layout: a channel the mono layout does not feed is left as the
// host gave it, and a buffer with fewer channels than the stereo engine feeds it silence for the missing
// one; in both the channels that are there come out as the delayed input (bypassed).
TEST (BlockPath, UnusualBufferWidthsAreSafe)
{
    struct Case
    {
        int layoutChannels, bufferChannels;
    };
    for (const auto& c : {Case{1, 2}, Case{2, 1}, Case{1, 3}})
    {
        QuellarAudioProcessor p;
        setChannels (p, c.layoutChannels);
        setParameter (p, "bypass", 1.0f);
        p.prepareToPlay (48000, 512);
        const auto input = noise (c.bufferChannels, 20000, 12);
        const auto output = process (p, input, {256});

        const int fed = std::min (c.layoutChannels, c.bufferChannels);
        juce::AudioBuffer<float> fedIn (fed, input.getNumSamples()), fedOut (fed, input.getNumSamples());
        for (int ch = 0; ch < fed; ++ch)
        {
            fedIn.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
            fedOut.copyFrom (ch, 0, output, ch, 0, input.getNumSamples());
        }
        EXPECT_LT (maxDelayedError (fedIn, fedOut, 5120), 2e-6f)
            << c.layoutChannels << "/" << c.bufferChannels;
        for (int ch = fed; ch < c.bufferChannels; ++ch)
            for (int s = 0; s < input.getNumSamples(); ++s)
                ASSERT_EQ (output.getSample (ch, s), input.getSample (ch, s)) << "channel " << ch;
    }
}

TEST (Lifecycle, SharedLookAndFeelAndEditor)
{
    auto first = std::make_unique<QuellarAudioProcessor>();
    auto second = std::make_unique<QuellarAudioProcessor>();
    CorvaneLookandFeel* shared = &first->lookAndFeel.get();
    EXPECT_EQ (shared, &second->lookAndFeel.get());
    first.reset();
    EXPECT_EQ (shared, &second->lookAndFeel.get());

    second->prepareToPlay (48000, 512);
    auto* editor = second->createEditorIfNeeded();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), static_cast<juce::LookAndFeel*> (shared));
    EXPECT_EQ (second->getActiveEditor(), editor);
    // Destroying the processor with its editor open deletes the editor first.
    juce::Component::SafePointer<juce::AudioProcessorEditor> open (editor);
    second.reset();
    EXPECT_EQ (open.getComponent(), nullptr);

    QuellarAudioProcessor unprepared; // never prepared: no networks, destroys cleanly
    EXPECT_EQ (unprepared.filterProcessor.networkFor (0), nullptr);
}
