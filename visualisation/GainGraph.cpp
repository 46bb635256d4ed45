/*
 * Draws the gain display's graph: a frequency and level grid under two curves of per-bin gain in
 * dB taken from a frame queue. setFifo sizes the per-bin buffers to the queue's frame length and
 * moves the shared GainAxis's last bin to it. update sets the axis's level floor from the
 * reduction parameters and its frequency span from the stream. It then drains waiting frames into
 * a smoothed curve and a rise/fall envelope and asks for a repaint. paint maps both curves through
 * the axis, so no bins are drawn until setFifo has sized them.
 */
#include "visualisation/GainGraph.h"

#include "visualisation/QueueReaders.h"

#include <cmath>

namespace
{
// Grid lines fall every 100 Hz up to 1 kHz and every 1 kHz up to 9 kHz; only four of them are
// labelled.
constexpr float gridFrequencies[] = {100.0f,  200.0f,  300.0f,  400.0f,  500.0f,  600.0f,
                                     700.0f,  800.0f,  900.0f,  1000.0f, 2000.0f, 3000.0f,
                                     4000.0f, 5000.0f, 6000.0f, 7000.0f, 8000.0f, 9000.0f};
constexpr float labelledFrequencies[] = {100.0f, 300.0f, 1000.0f, 3000.0f};

// Null without a value tree state; load then reads such a parameter as 0.
std::atomic<float>* rawValue (UIContext& context, const char* id)
{
    return context.valueTreeState != nullptr ? context.valueTreeState->getRawParameterValue (id) : nullptr;
}

float load (const std::atomic<float>* value) noexcept
{
    return value != nullptr ? value->load() : 0.0f;
}

// Truncates toward zero into an int; callers only pass finite values within the component's reach.
int truncated (float v) noexcept
{
    return static_cast<int> (v);
}
} // namespace

// Kilohertz keep one decimal: 1500 gives 1.5 and 3000 gives 3, with "kHz". Values below 1000 are
// rounded to whole hertz.
juce::String formatFrequencyLabel (float hz)
{
    if (hz >= 1000.0f)
        return juce::String (static_cast<double> (std::round (hz / 100.0f) / 10.0f)) + "kHz";
    return juce::String (static_cast<double> (std::round (hz))) + "Hz";
}

GainGraph::GainGraph (UIContext& context, GainAxis& axisToUse)
    : uiContext (&context), maxReduction (rawValue (context, "max_reduction")),
      maxReductionBand1 (rawValue (context, "max_reduction_band1")),
      maxReductionBand2 (rawValue (context, "max_reduction_band2")),
      maxReductionBand3 (rawValue (context, "max_reduction_band3")),
      spectralFocus (rawValue (context, "spectralfocus")), axis (&axisToUse)
{
}

GainGraph::~GainGraph() = default;

void GainGraph::setFifo (FrameFifo* fifoToUse)
{
    fifo = fifoToUse;
    // A queue that has no slots yet (before the processor's first preparation) has the usual frame length.
    size_t n = static_cast<size_t> (kDisplayBins);
    if (fifo != nullptr && !fifo->frames.empty() && !fifo->frames[0].empty())
        n = fifo->frames[0].size();

    frame.assign (n, 0.0f);
    smoothedDb.assign (n, 0.0f);
    envelopeDb.assign (n, 0.0f);
    // Keeps the axis's right end at the frame's last bin.
    axis->logLastBin = static_cast<float> (std::log (static_cast<double> (n)));
    axis->lastBin = static_cast<float> (n);
}

void GainGraph::update()
{
    // Level range from the largest reduction the settings allow.
    const float mr = load (maxReduction);
    // With spectral focus on, the floor allows for the reduction plus the largest band reduction.
    // Example: 20 with bands 10, 15 and 5 gives 35, so minDb becomes -40. A top of 0 gives -10,
    // and 70 gives -65.
    float top = mr;
    if (spectralFocus != nullptr && spectralFocus->load() != 0.0f)
        top = std::max (mr + load (maxReductionBand3),
                        std::max (mr + load (maxReductionBand2), mr + load (maxReductionBand1)));
    const float v = -5.0f - top;
    if (std::isnan (v))
        axis->minDb = -65.0f;
    else
        axis->minDb = v < -65.0f ? -65.0f : std::min (-10.0f, v);

    // Frequency bounds from the stream; an FFT size that is not usable keeps the previous bounds.
    const float bins = uiContext->fftSize.load() * 0.5f + 1.0f;
    const float nyquist = 0.5f * uiContext->displaySampleRate();
    const float logMin = std::log (axis->firstBin / bins * nyquist);
    const float logMax = std::log (axis->lastBin / bins * nyquist);
    if (std::isfinite (logMin) && std::isfinite (logMax))
    {
        axis->logMinFreq = logMin;
        axis->logMaxFreq = logMax;
    }

    if (fifo == nullptr)
        return;

    // Every waiting frame is taken, but the curves move only once per update.
    bool frameCame = false;
    while (takeFrame (*fifo, frame))
        frameCame = true;

    if (frameCame)
    {
        const float minDb = axis->minDb;
        const float maxDb = axis->maxDb;
        for (size_t i = 0; i < frame.size(); ++i)
        {
            // A gain of 1 is 0 dB and 0.5 about -6 dB. A gain of 0 gives minus infinity, which is
            // clamped to the floor.
            const float d = 20.0f * std::log10 (frame[i]);
            if (std::isnan (d))
                continue; // a gain that is not a number (or negative) moves neither curve
            const float c = d < minDb ? minDb : std::min (maxDb, d);
            float& e = envelopeDb[i];
            float& s = smoothedDb[i];
            // The envelope falls quickly toward deeper reduction and rises slowly, judged on the
            // unclamped level. Example: at -20 with a new -10 and rise 0.02, it moves to -19.8.
            const float k = d > e ? axis->riseCoeff : axis->fallCoeff;
            e = c * k + (1.0f - k) * e;
            s = c * axis->smoothing + (1.0f - axis->smoothing) * s;
        }
    }

    repaint();
}

float GainGraph::levelGridStep (float rangeDb) noexcept
{
    if (rangeDb < 10.0f)
        return 1.0f;
    if (rangeDb < 16.0f)
        return 2.0f;
    if (rangeDb < 35.0f)
        return 5.0f;
    return 10.0f;
}

juce::String GainGraph::formatLevelLabel (float db)
{
    return juce::String (static_cast<double> (std::round (db))) + "dB";
}

std::vector<float> GainGraph::levelGridLevels() const
{
    std::vector<float> levels;
    const float step = levelGridStep (axis->maxDb - axis->minDb);
    // The 0.01 slack keeps the bottom level when repeated subtraction leaves it just below the
    // floor.
    const double lowest = static_cast<double> (axis->minDb) - 0.01;
    // The axis never spans more than 65 dB; the cap only guards against a corrupted axis.
    for (float level = axis->maxDb; static_cast<double> (level) >= lowest && levels.size() < 200;
         level -= step)
        levels.push_back (level);
    return levels;
}

// Walks up from the first bin and keeps a bin only when its truncated x lies at least 10 pixels
// from the last kept one. The starting -20 keeps the first bin, and the frame's last bin is always
// kept. The result is empty when firstBin lies outside the frame.
std::vector<int> GainGraph::curvePointBins (int width) const
{
    std::vector<int> bins;
    const int length = static_cast<int> (frame.size());
    const float first = axis->firstBin;
    if (!(first >= 0.0f && first < static_cast<float> (length)))
        return bins;

    float lastX = -20.0f;
    for (int k = static_cast<int> (first); k < length; ++k)
    {
        const bool isLast = k == length - 1;
        const float x = std::trunc (axis->binPosition (k, width));
        if (!isLast && std::abs (x - lastX) < 10.0f)
            continue;
        bins.push_back (k);
        lastX = x;
    }
    return bins;
}

void GainGraph::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    const float wf = static_cast<float> (w);
    const float hf = static_cast<float> (h);

    g.fillAll (juce::Colours::black);

    g.setColour (juce::Colour (0xff1e1e1e));
    for (const float hz : gridFrequencies)
    {
        const float x = axis->frequencyPosition (hz, w);
        if (std::isfinite (x))
            g.drawLine (x, 0.0f, x, hf);
    }

    g.setColour (juce::Colour (0x66ffffff));
    g.setFont (10.0f);
    for (const float hz : labelledFrequencies)
    {
        const float x = axis->frequencyPosition (hz, w);
        if (!std::isfinite (x))
            continue; // before the axis has a span a label has no place
        g.drawText (formatFrequencyLabel (hz), truncated (x - 20.0f), h - 10 + 2, 40, 15,
                    juce::Justification::centredTop, true);
    }

    for (const float level : levelGridLevels())
    {
        const float y = axis->levelPosition (level, h);
        // Levels come in descending order, and a level with no finite position ends the grid.
        if (!std::isfinite (y))
            break;
        const int yi = truncated (y);
        g.setColour (juce::Colour (0xff464646));
        g.drawLine (0.0f, static_cast<float> (yi), wf, static_cast<float> (yi));
        g.setColour (juce::Colour (0x66ffffff));
        g.setFont (10.0f);
        g.drawText (formatLevelLabel (level), 0, yi - 14, 25, 15, juce::Justification::bottomRight, true);
    }

    curvePath.clear();
    fillPath.clear();
    const int length = static_cast<int> (frame.size());
    for (const int k : curvePointBins (w))
    {
        // The first and last points sit on the axis's top, so the closed fill spans from the top
        // edge down to the envelope.
        const bool isFirst = static_cast<float> (k) == axis->firstBin;
        const bool endPoint = isFirst || k == length - 1;
        const float x = std::trunc (axis->binPosition (k, w));
        const float yE = std::trunc (axis->levelPosition (envelopeDb[static_cast<size_t> (k)], h, endPoint));
        const float yS = std::trunc (axis->levelPosition (smoothedDb[static_cast<size_t> (k)], h, endPoint));
        if (isFirst)
        {
            curvePath.startNewSubPath (x, yS);
            fillPath.startNewSubPath (x, yE);
        }
        else
        {
            curvePath.lineTo (x, yS);
            fillPath.lineTo (x, yE);
        }
    }

    // A corner radius of 10 rounds the polyline of sampled bins into a smooth curve.
    curvePath = curvePath.createPathWithRoundedCorners (10.0f);
    fillPath.closeSubPath();
    fillPath = fillPath.createPathWithRoundedCorners (10.0f);

    // The fill fades from half-opaque white at the bottom to almost clear at the top. The curve is
    // stroked with a radial cyan gradient centred on the middle.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x80ffffff), wf * 0.5f, hf,
                                             juce::Colour (0x0affffff), wf * 0.5f, 0.0f, false));
    g.fillPath (fillPath);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff00ffff), wf * 0.5f, hf * 0.5f,
                                             juce::Colour (0x9900ffff), 0.0f, hf * 0.5f, true));
    g.strokePath (curvePath,
                  juce::PathStrokeType (3.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
