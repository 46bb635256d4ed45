#pragma once

#include "processor/UIContext.h"
#include "visualisation/ColourMap.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

// One scrolling spectrogram: every pushed frame becomes a column at the right edge of a 250-pixel-wide
// image, bin 0 at the bottom on a warped scale, coloured by the natural log of the magnitude through the
// magma table. The host drains the queue, fills `frame`, calls pushFrame and repaints.
class SpectrogramComponent : public juce::Component
{
public:
    static constexpr int imageWidth = 250;

    SpectrogramComponent();
    ~SpectrogramComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Adds the contents of `frame` as the newest column.
    void pushFrame();

    // The frame entry shown on image row y (1 .. H-1), for a frame of numBins entries.
    int binForRow (int y, int numBins) const noexcept;
    // The table entry for a natural-log level; NaN and anything at or below the bottom take entry 0.
    int colourIndexForLevel (float logLevel) const noexcept;
    juce::Colour colourForLevel (float logLevel) const noexcept;

    FrameFifo* fifo = nullptr;
    std::vector<float> rowToBin;
    std::vector<float> frame;
    float minLogLevel = -12.0f;
    float maxLogLevel = -4.0f;
    float logLevelOffset = 0.0f;
    std::unique_ptr<juce::Image> image;
    std::unique_ptr<juce::Image> displayImage;
    ColourMap magmaMap;
    juce::ImageConvolutionKernel kernel{3};

private:
    void buildColourMaps();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrogramComponent)
};
