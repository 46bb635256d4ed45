#pragma once

#include "processor/UIContext.h"
#include "visualisation/GainAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

// The band-split strip: a transparent layer over the gain graph that shows the two split frequencies as
// draggable lines on the gain display's logarithmic axis and darkens the bands that a solo mutes.
class BandVisualizer : public juce::Component
{
public:
    BandVisualizer (UIContext& context, GainAxis& gainAxis);
    ~BandVisualizer() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    // Copies both split frequencies and places their lines for the strip's present width.
    void updateSplitPositions();
    void drawSplitHandle (juce::Graphics& g, int x, bool dragged, bool hovered);

    // x of a frequency on the axis over this strip's width (the left margin when there is no span).
    float frequencyToX (float hz) const noexcept;
    // Whether the axis spans a range of frequencies over a strip wider than its two margins.
    bool hasFrequencySpan() const noexcept;

    UIContext* uiContext;
    std::atomic<float>* band12Value = nullptr;
    std::atomic<float>* band23Value = nullptr;
    GainAxis* axis;
    std::atomic<float>* soloBand = nullptr;
    float split1X = 0.0f;
    float split2X = 0.0f;
    float split1Hz = 0.0f;
    float split2Hz = 0.0f;
    bool dragging1 = false;
    bool dragging2 = false;
    bool hover1 = false;
    bool hover2 = false;

    static constexpr float handleReach = 7.0f;
    static constexpr float minimumGapHz = 150.0f;
    static constexpr int upperDragLimitHz = 8000;

private:
    void writeSplit (const juce::String& parameterId, int hz);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandVisualizer)
};
