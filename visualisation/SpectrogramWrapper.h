#pragma once

#include "processor/UIContext.h"
#include "visualisation/LiveWaveformComponent.h"
#include "visualisation/SpectrogramComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Parent of the three spectrogram views and the level-trace view; it keeps visible only those that the
// stored display choice asks for (numbering in DisplayMode.h) and, on a 20 ms timer, hands each visible
// view whatever the audio side queued for it since the last tick.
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

    // Re-reads the stored choice and sets child visibility and the timer to match; views that come on
    // screen start blank.
    void updateViewMode();
    bool isFeeding() const noexcept { return isTimerRunning(); }

    UIContext* uiContext;
    int viewMode = 2;
    SpectrogramComponent inputSpectrogram;
    SpectrogramComponent outputSpectrogram;
    SpectrogramComponent removedSpectrogram;
    LiveWaveformComponent waveform;

private:
    // Empties this view's queue into it, one column per frame; false when the queue was empty.
    bool drain (SpectrogramComponent& spectrogram);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramWrapper)
};
