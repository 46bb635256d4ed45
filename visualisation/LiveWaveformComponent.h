#pragma once

#include "processor/UIContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>

// One trace of the waveform display: a circular buffer of (min, max) points, each gathered from
// `samplesPerPoint` level values.
struct WaveformChannel
{
    WaveformChannel (int numPoints, int samplesPerPointToUse);

    void clear();
    void pushLevel (float v);

    juce::Array<juce::Range<float>> levels;
    juce::Range<float> pending;
    std::atomic<int> nextIndex{0};
    std::atomic<int> samplesToGo{0};
    int samplesPerPoint;
};

// The input and output level envelopes over each other, the output advanced by the processing latency,
// on a logarithmic level scale moved by a vertical drag or the mouse wheel.
class LiveWaveformComponent : public juce::Component
{
public:
    static constexpr int numPoints = 600;
    // Samples per point times sample rate: 420 samples per point at 48 kHz.
    static constexpr double samplesPerPointTimesRate = 20160000.0;

    LiveWaveformComponent();
    ~LiveWaveformComponent() override;

    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // Recomputes the points' sample count and the latency in points; a rate that is not a positive,
    // finite number leaves everything as it was.
    void updateRateValues (float sampleRate, int latencySamplesToUse);
    // Moves what waits in both rings (the same number from each) into the traces, then repaints.
    void pullLevels();
    void clearTraces();
    void buildLevelPath (juce::Path& path, const juce::Range<float>* levels, int numLevels, int start,
                         int count);

    // Height fraction of a point with maximum m at the current display gain (0 for NaN, negative or
    // infinite results).
    float levelFraction (float m) const noexcept;
    // Drag and wheel rules on the display gain, shared by the mouse handlers.
    void applyDragDistance (int distanceY);
    void applyWheelDelta (float deltaY);

    juce::OwnedArray<WaveformChannel> channels;
    LevelRing* inputRing = nullptr;
    LevelRing* outputRing = nullptr;
    int latencySamples = 0;
    int latencyPoints = 0;
    int samplesPerPoint = 420;
    float displayGain = 1.0f;
    std::unique_ptr<juce::Image> vignette;
    int cachedSampleRate = 48000;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LiveWaveformComponent)
};
