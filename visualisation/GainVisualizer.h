#pragma once

#include "editor/BandVisualizer.h"
#include "processor/UIContext.h"
#include "visualisation/GainAxis.h"
#include "visualisation/GainGraph.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The gain display: frames the gain graph and, over it in spectral focus mode, the band-split strip, and
// drives both from one 40 ms timer that runs for the panel's whole life.
class GainVisualizer : public juce::Component, private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 40;

    explicit GainVisualizer (UIContext& context);
    ~GainVisualizer() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void timerCallback() override;

    bool isFeeding() const noexcept { return isTimerRunning(); }

    UIContext* uiContext;
    GainAxis axis;
    GainGraph gainGraph;
    BandVisualizer bandVisualizer;
    std::atomic<float>* spectralFocus = nullptr;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainVisualizer)
};
