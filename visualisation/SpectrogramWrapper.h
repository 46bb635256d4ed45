#pragma once

#include "processor/UIContext.h"
#include "visualisation/LiveWaveformComponent.h"
#include "visualisation/SpectrogramComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's signal area: stacked input/output spectrograms, the output or removed spectrogram, or the
// live waveform, chosen by the user's display mode (1 to 4; 5 and 6 hide the area; an unknown value shows
// the waveform). A 20 ms timer feeds the shown display from the processor's queues.
class SpectrogramWrapper : public juce::Component, private juce::Timer, private juce::ChangeListener
{
public:
    static constexpr int timerIntervalMs = 20;

    explicit SpectrogramWrapper (UIContext& context);
    ~SpectrogramWrapper() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void timerCallback() override;

    // Reads "visualization" (default 4) and applies it: visibility, timer, cleared images, discarded frames.
    void updateViewMode();
    bool isFeeding() const noexcept { return isTimerRunning(); }

    UIContext* uiContext;
    int viewMode = 2;
    SpectrogramComponent inputSpectrogram;
    SpectrogramComponent outputSpectrogram;
    SpectrogramComponent removedSpectrogram;
    LiveWaveformComponent waveform;

private:
    // Moves every waiting frame of the spectrogram's queue into it; returns whether one came.
    bool drain (SpectrogramComponent& spectrogram);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramWrapper)
};
