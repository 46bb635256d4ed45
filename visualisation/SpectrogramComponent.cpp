/*
 * Scrolls a spectrogram. Each pushFrame shifts the fixed-width image one column left, paints the
 * newest frame into the right column through the row-to-bin table and the colour table, and then
 * blurs the column behind it vertically. resized rebuilds both images and the table for the new
 * height, which clears the picture. paint copies the image into displayImage with faded left and
 * right edges and stretches it over the component.
 */
#include "visualisation/SpectrogramComponent.h"

#include <cmath>

namespace
{
// Fade of the outer 40 columns into the background: 0 at the edge, 1 inside.
float edgeAlpha (int d)
{
    // Rises along a half cosine: d = 0 gives 0, and d = 39 gives about 1.
    return static_cast<float> (0.5 * (1.0 - std::cos (static_cast<double> (d) * 3.141 / 39.0)));
}

constexpr int edgeColumns = 40;
} // namespace

SpectrogramComponent::SpectrogramComponent()
{
    buildColourMaps();
    setOpaque (true);
    kernel.clear();
    // Only column 1 is set, giving a vertical blur that weights the pixel above, the pixel itself
    // and the one below as 1/4, 1/2 and 1/4.
    kernel.setKernelValue (1, 0, 0.25f);
    kernel.setKernelValue (1, 1, 0.5f);
    kernel.setKernelValue (1, 2, 0.25f);
}

SpectrogramComponent::~SpectrogramComponent() = default;

void SpectrogramComponent::buildColourMaps()
{
    fillMagmaColourMap (magmaMap);
}

void SpectrogramComponent::resized()
{
    const int h = getHeight();
    // JUCE forbids images without pixels; a zero-height spectrogram simply has none and draws nothing.
    if (h > 0)
    {
        image = std::make_unique<juce::Image> (juce::Image::ARGB, imageWidth, h, true);
        displayImage = std::make_unique<juce::Image> (juce::Image::ARGB, imageWidth, h, true);
    }
    else
    {
        image.reset();
        displayImage.reset();
    }

    const int rows = std::max (0, h);
    rowToBin.resize (static_cast<size_t> (rows));
    for (int y = 0; y < rows; ++y)
    {
        const float relative = static_cast<float> (y) / static_cast<float> (rows);
        // Row y maps to 1 - (y / rows)^0.26. Row 0 takes log(0), minus infinity, and so gives 1,
        // the top bin. With 100 rows, row 50 gives 0.165, which is bin 84 of 512.
        rowToBin[static_cast<size_t> (y)] = 1.0f - std::exp (0.26f * std::log (relative));
    }
}

int SpectrogramComponent::binForRow (int y, int numBins) const noexcept
{
    if (numBins <= 0 || y < 0 || y >= static_cast<int> (rowToBin.size()))
        return 0;
    const float position = rowToBin[static_cast<size_t> (y)] * static_cast<float> (numBins);
    // Compare before converting, so that a position that is not a number never becomes an integer.
    if (!(position >= 0.0f))
        return 0;
    if (position >= static_cast<float> (numBins - 1))
        return numBins - 1;
    return static_cast<int> (position);
}

int SpectrogramComponent::colourIndexForLevel (float v) const noexcept
{
    const int last = magmaMap.numColours - 1;
    if (last < 0)
        return 0;

    const float lo = minLogLevel;
    const float hi = maxLogLevel + logLevelOffset;
    // The level is clamped to lo .. hi. For a table of N entries, -8 with no offset lies halfway
    // and gives N / 2.
    const float c = v < lo ? lo : std::fmin (hi, v);
    if (std::isnan (v))
        return 0; // a level that is not a number passes neither bound and takes the first entry
    if (c >= hi)
        return last;
    if (c <= lo)
        return 0;

    const float index = (c - lo) / ((hi - lo) / static_cast<float> (magmaMap.numColours));
    if (!(index >= 0.0f))
        return 0;
    if (index >= static_cast<float> (last))
        return last;
    return static_cast<int> (index);
}

juce::Colour SpectrogramComponent::colourForLevel (float logLevel) const noexcept
{
    if (magmaMap.numColours <= 0)
        return juce::Colours::black;
    const auto& entry = magmaMap.colours[static_cast<size_t> (colourIndexForLevel (logLevel))];
    return juce::Colour::fromFloatRGBA (entry.r, entry.g, entry.b, 1.0f);
}

void SpectrogramComponent::pushFrame()
{
    if (image == nullptr || !image->isValid())
        return;

    const int w = image->getWidth();
    const int h = image->getHeight();
    // Copies columns 1 .. w-1 one step left, freeing the right column for the new frame.
    if (w >= 2 && h >= 1)
        image->moveImageSection (0, 0, 1, 0, w - 1, h);

    const int numBins = static_cast<int> (frame.size());
    if (h >= 2 && numBins > 0)
    {
        const juce::Image::BitmapData pixels (*image, juce::Image::BitmapData::readWrite);
        // Row 0 is never written, and paint skips it too.
        for (int y = 1; y < h; ++y)
        {
            // A zero magnitude gives minus infinity, below minLogLevel, and so takes colour entry
            // 0.
            const float level = std::log (frame[static_cast<size_t> (binForRow (y, numBins))]);
            pixels.setPixelColour (w - 1, y, colourForLevel (level));
        }
    }

    // The column written by the previous frame is smoothed once, now that it has moved behind the newest.
    kernel.applyToImage (*image, *image, {image->getWidth() - 2, 0, 1, image->getHeight()});
}

void SpectrogramComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    // The bounds check keeps the copy inside both images if they were built at different sizes.
    if (image != nullptr && image->isValid() && displayImage != nullptr &&
        displayImage->getBounds() == image->getBounds())
    {
        const int w = image->getWidth();
        const int h = image->getHeight();
        // Left-edge alphas are computed once per paint. On the right, x = w - 1 gives
        // edgeAlpha(1), nearly clear, and the alpha rises inward.
        float alphas[edgeColumns];
        for (int d = 0; d < edgeColumns; ++d)
            alphas[d] = edgeAlpha (d);

        const juce::Image::BitmapData source (*image, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData destination (*displayImage, juce::Image::BitmapData::writeOnly);
        for (int y = 1; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                auto colour = source.getPixelColour (x, y);
                if (x < edgeColumns)
                    colour = colour.withAlpha (alphas[x]);
                else if (x > w - edgeColumns)
                    colour = colour.withAlpha (edgeAlpha (w - x));
                destination.setPixelColour (x, y, colour);
            }
        }

        // displayImage is imageWidth wide whatever the component's width, so its columns stretch
        // across it.
        g.drawImage (*displayImage, 0, 0, getWidth(), getHeight(), 0, 0, displayImage->getWidth(),
                     displayImage->getHeight());
    }

    g.setColour (juce::Colour (0xff505050));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}
