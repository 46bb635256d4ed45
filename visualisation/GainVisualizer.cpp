/*
 * Frames a gain graph and a band-split strip that share one axis and refreshes both from a timer.
 * Each tick updates the graph. While the spectral focus parameter is above 0.5, the tick also
 * shows the strip and moves its splits; otherwise it hides the strip.
 */
#include "visualisation/GainVisualizer.h"

// axis is declared before both children, so it is built before they take a reference to it.
GainVisualizer::GainVisualizer (UIContext& context)
    : uiContext (&context), gainGraph (context, axis), bandVisualizer (context, axis)
{
    addAndMakeVisible (gainGraph);
    addAndMakeVisible (bandVisualizer);
    // Without a parameter tree the pointer stays null, and the strip is hidden at every tick.
    spectralFocus = context.valueTreeState != nullptr
                        ? context.valueTreeState->getRawParameterValue ("spectralfocus")
                        : nullptr;
    gainGraph.setFifo (&context.gainFifo);
    startTimer (timerIntervalMs);
}

GainVisualizer::~GainVisualizer() = default;

void GainVisualizer::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff6e6e6e));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

void GainVisualizer::resized()
{
    // Both children get the same area, 2 px inside the frame; the strip, added last, lies over the
    // graph.
    const juce::Rectangle<int> area (2, 2, std::max (0, getWidth() - 4), std::max (0, getHeight() - 4));
    gainGraph.setBounds (area);
    bandVisualizer.setBounds (area);
}

void GainVisualizer::timerCallback()
{
    gainGraph.update();
    if (spectralFocus != nullptr && spectralFocus->load() > 0.5f)
    {
        bandVisualizer.setVisible (true);
        bandVisualizer.updateSplitPositions();
    }
    else
    {
        bandVisualizer.setVisible (false);
    }
}
