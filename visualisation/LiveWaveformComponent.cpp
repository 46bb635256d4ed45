/*
 * Keeps two level traces, input and output, each a circular buffer of min/max points fed from
 * paired level rings and drawn as filled areas over each other. pullLevels moves levels into the
 * traces at samplesPerPoint levels per point. paint reads both buffers from the slot after the
 * newest, shifting the output by latencyPoints so that it lines up with the input.
 * updateRateValues must run whenever the rate or latency changes so that point size and latency in
 * points agree. Drawing past the top lowers displayGain, and the mouse moves it within fixed
 * limits.
 */
#include "visualisation/LiveWaveformComponent.h"

#include "visualisation/QueueReaders.h"

#include <cmath>
#include <limits>

WaveformChannel::WaveformChannel (int numPoints, int samplesPerPointToUse)
    : samplesPerPoint (samplesPerPointToUse)
{
    levels.resize (numPoints);
}

void WaveformChannel::clear()
{
    levels.fill (juce::Range<float>());
    pending = {};
    samplesToGo.store (0);
}

// Counts samplesToGo down, and until it reaches zero each level widens pending. The level that
// ends the count writes pending into the next slot, wrapping to 0 past the end, and starts a new
// range from itself. After clear the count is 0, so the first level at once stores the empty
// pending range.
void WaveformChannel::pushLevel (float v)
{
    const int toGo = samplesToGo.fetch_sub (1) - 1;
    if (toGo > 0)
    {
        pending = pending.getUnionWith (v);
        return;
    }

    // nextIndex ends as the slot just written, which paint treats as the newest point.
    int index = nextIndex.fetch_add (1) + 1;
    if (index >= levels.size() || index < 0)
    {
        index = 0;
        nextIndex.store (0);
    }
    levels.set (index, pending);
    samplesToGo.store (samplesPerPoint);
    pending = juce::Range<float> (v, v);
}

LiveWaveformComponent::LiveWaveformComponent()
{
    setOpaque (true);
    for (int c = 0; c < 2; ++c)
    {
        auto* channel = channels.add (new WaveformChannel (numPoints, samplesPerPoint));
        channel->clear();
    }
}

LiveWaveformComponent::~LiveWaveformComponent()
{
    vignette.reset();
    for (int c = channels.size(); --c >= 0;)
        channels.remove (c);
}

void LiveWaveformComponent::updateRateValues (float sampleRate, int latencySamplesToUse)
{
    if (!(sampleRate > 0.0f) || !std::isfinite (sampleRate))
        return;

    // Any rate above 0 is used; the integers it gives are limited to their range (a point holds at least
    // one sample, and a rate far below 1 Hz would make the count overflow).
    constexpr double largestInt = static_cast<double> (std::numeric_limits<int>::max());
    const double rate = static_cast<double> (sampleRate);
    // Example: at 44.1 kHz, 20160000 / 44100 = 457.1, truncated to 457 samples per point.
    samplesPerPoint =
        static_cast<int> (juce::jlimit (1.0, largestInt, std::trunc (samplesPerPointTimesRate / rate)));
    latencySamples = latencySamplesToUse;
    const float points = static_cast<float> (latencySamples) / static_cast<float> (samplesPerPoint);
    // A latency of 1024 samples at 420 samples per point is 2.44, rounded to 2 points; the limit
    // to numPoints keeps paint's count at 0 or more.
    latencyPoints = juce::jlimit (0, numPoints, static_cast<int> (std::lround (points)));
    cachedSampleRate = static_cast<int> (std::min (std::trunc (rate), largestInt));

    // The traces must gather points of the size from which latencyPoints was computed, or the output
    // trace drifts away from its input at every rate but 48 kHz.
    for (auto* channel : channels)
        channel->samplesPerPoint = samplesPerPoint;
}

void LiveWaveformComponent::pullLevels()
{
    if (inputRing == nullptr || outputRing == nullptr)
        return;

    auto* input = channels[0];
    auto* output = channels[1];
    // Levels are scaled by 1.2 and taken as magnitudes before they reach the traces.
    const auto scaled = [] (float x)
    { return std::abs (static_cast<float> (static_cast<double> (x) * 1.2)); };
    const int taken = readPairedLevels (
        *inputRing, *outputRing, [&] (float x) { input->pushLevel (scaled (x)); },
        [&] (float x) { output->pushLevel (scaled (x)); });
    if (taken > 0)
        repaint();
}

void LiveWaveformComponent::clearTraces()
{
    channels[0]->clear();
    channels[1]->clear();
}

float LiveWaveformComponent::levelFraction (float m) const noexcept
{
    // The natural log spans six units. A product of 1 gives 1 (the top), and about 0.0025 gives 0
    // (the bottom). Louder points exceed 1, and zero gives minus infinity, which is returned as 0.
    const float y = (std::log (m * displayGain) + 6.0f) / 6.0f;
    if (!std::isfinite (y) || y < 0.0f)
        return 0.0f;
    return y;
}

void LiveWaveformComponent::buildLevelPath (juce::Path& path, const juce::Range<float>* levels, int numLevels,
                                            int start, int count)
{
    path.preallocateSpace (4 * std::max (0, count) + 8);
    if (count <= 0 || levels == nullptr || numLevels <= 0)
    {
        path.closeSubPath();
        return;
    }

    bool overTop = false;
    for (int i = 0; i < count; ++i)
    {
        // Starts at the slot after start, which is the oldest point for a trace's own nextIndex,
        // and walks count points with wrap. Moving the output's start latencyPoints ahead ends its
        // window at its newest point, while the input's ends latencyPoints before its own.
        int index = (start + i + 1) % numLevels;
        if (index < 0)
            index += numLevels;
        // Only the top of each point's min/max range is drawn.
        const float y = levelFraction (levels[index].getEnd());
        overTop = overTop || y > 0.99f;
        if (i == 0)
            path.startNewSubPath (0.0f, y);
        else
            path.lineTo (static_cast<float> (i), y);
    }
    // Returns along the baseline at 0 so that the trace closes into a filled area.
    for (int j = count - 1; j >= 0; --j)
        path.lineTo (static_cast<float> (j), 0.0f);
    path.closeSubPath();

    // Any point near the top lowers displayGain by 0.04 per paint, so a loud trace shrinks over
    // the next repaints.
    if (overTop)
        displayGain = static_cast<float> (static_cast<double> (displayGain) - 0.04);
}

void LiveWaveformComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));

    const int count = numPoints - latencyPoints;
    if (count > 0)
    {
        const float w = static_cast<float> (getWidth());
        const float h = static_cast<float> (getHeight());
        const float countF = static_cast<float> (numPoints) - static_cast<float> (latencyPoints);
        // Maps x 0 .. count onto 0 .. width and a fraction of 0 .. 1 onto bottom .. top.
        const auto transform = juce::AffineTransform::fromTargetPoints (0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                                                        0.0f, h, countF, 1.0f, w, 0.0f);

        const auto* input = channels[0];
        const auto* output = channels[1];

        juce::Path inputPath;
        g.setColour (juce::Colour (0x4cffffff));
        buildLevelPath (inputPath, input->levels.begin(), input->levels.size(), input->nextIndex.load(),
                        count);
        g.fillPath (inputPath, transform);

        juce::Path outputPath;
        g.setColour (juce::Colour (0xff00ffff));
        buildLevelPath (outputPath, output->levels.begin(), output->levels.size(),
                        output->nextIndex.load() + latencyPoints, count);
        g.fillPath (outputPath, transform);
    }

    if (vignette != nullptr)
        g.drawImage (*vignette, 0, 0, getWidth(), getHeight(), 0, 0, vignette->getWidth(),
                     vignette->getHeight());

    g.setColour (juce::Colour (0xff6e6e6e));
    g.drawRect (getLocalBounds().toFloat(), 1.0f);
}

void LiveWaveformComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    vignette.reset();
    if (w <= 0 || h <= 0)
        return;

    // Rebuilt at each size as a radial gradient from clear at the centre to dark at half the width
    // out, laid over the traces in paint.
    vignette = std::make_unique<juce::Image> (juce::Image::ARGB, w, h, true);
    juce::Graphics g (*vignette);
    const float centreX = static_cast<float> (w) * 0.5f;
    const float centreY = static_cast<float> (h) * 0.5f;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x00000000), centreX, centreY,
                                             juce::Colour (0x99000000), 0.0f, centreY, true));
    g.fillAll();
}

void LiveWaveformComponent::applyDragDistance (int distanceY)
{
    // Each drag event applies the whole distance from the drag start: 100 px down lowers the gain
    // by 0.1. The gain is then held in 0.5 .. 20.
    displayGain = static_cast<float> (static_cast<double> (displayGain) + distanceY * -0.001);
    displayGain = std::max (0.5f, std::min (20.0f, displayGain));
}

void LiveWaveformComponent::applyWheelDelta (float deltaY)
{
    // Wheel steps of 0.003 or less, and NaN, are ignored; others move the gain by -1.2 per unit,
    // here held in 0.5 .. 5.
    if (!(std::abs (static_cast<double> (deltaY)) > 0.003))
        return;
    displayGain =
        static_cast<float> (static_cast<double> (displayGain) + static_cast<double> (deltaY) * -1.2);
    displayGain = std::max (0.5f, std::min (5.0f, displayGain));
}

void LiveWaveformComponent::mouseDrag (const juce::MouseEvent& e)
{
    applyDragDistance (e.getDistanceFromDragStartY());
}

void LiveWaveformComponent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Wheel movement after a drag in the same press leaves the gain alone.
    if (e.mouseWasDraggedSinceMouseDown())
        return;
    applyWheelDelta (wheel.deltaY);
}
