#pragma once

#include "processor/UIContext.h"
#include "visualisation/LiveWaveformComponent.h"
#include "visualisation/SpectrogramComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Holds the live views above the gain graph and shows the one the user picked: input over output
// spectrograms (1), output only (2), what was taken out (3) or the two level traces (4); 5 and 6 leave this
// space empty, and any value we do not know falls back to the traces. While something is on screen, the
// timer copies newly produced frames or levels into it.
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

    // Applies the stored pick (traces when nothing is stored): which child is visible, whether the timer
    // runs, and a clean start for what becomes visible.
    void updateViewMode();
    bool isFeeding() const noexcept { return isTimerRunning(); }

    UIContext* uiContext;
    int viewMode = 2;
    SpectrogramComponent inputSpectrogram;
    SpectrogramComponent outputSpectrogram;
    SpectrogramComponent removedSpectrogram;
    LiveWaveformComponent waveform;

private:
    // Copies everything queued for this spectrogram into it; true if there was anything.
    bool drain (SpectrogramComponent& spectrogram);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramWrapper)
};
