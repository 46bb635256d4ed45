#pragma once

#include "processor/UIContext.h"
#include "visualisation/GainAxis.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <vector>

// "100Hz", "1kHz", "1.5kHz": the gain graph's frequency label texts.
juce::String formatFrequencyLabel (float hz);

// The applied attenuation per frequency: a log frequency grid with labels, a level grid in dB, a white
// area down to the slow envelope of the attenuation and a cyan line for the faster smoothed attenuation.
class GainGraph : public juce::Component
{
public:
    GainGraph (UIContext& context, GainAxis& axisToUse);
    ~GainGraph() override;

    void paint (juce::Graphics& g) override;

    // Attaches the graph to a gain queue and sizes the curves to its frame length.
    void setFifo (FrameFifo* fifoToUse);
    // One tick of the gain display: axis bounds, newest gain frame, one smoothing step, repaint.
    void update();

    // Level grid step in dB for the current axis range, and the labels' texts.
    static float levelGridStep (float rangeDb) noexcept;
    static juce::String formatLevelLabel (float db);
    // Levels of the grid lines, from maxDb downwards, for the current axis.
    std::vector<float> levelGridLevels() const;
    // Bins that become curve points over the given width: the first bin, then one at least 10 px further
    // each time, and always the last bin.
    std::vector<int> curvePointBins (int width) const;

    FrameFifo* fifo = nullptr;
    std::vector<float> frame;
    std::vector<float> smoothedDb;
    std::vector<float> envelopeDb;
    juce::Path curvePath;
    juce::Path fillPath;
    UIContext* uiContext;
    std::atomic<float>* maxReduction = nullptr;
    std::atomic<float>* maxReductionBand1 = nullptr;
    std::atomic<float>* maxReductionBand2 = nullptr;
    std::atomic<float>* maxReductionBand3 = nullptr;
    std::atomic<float>* spectralFocus = nullptr;
    GainAxis* axis;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GainGraph)
};
