/*
 * Draws the two band-split lines and the solo shading over the gain display, and lets each split
 * be dragged. Positions come from the shared GainAxis's log range and margin. updateSplitPositions
 * reads both raw parameters and converts them to x, and must run again after a resize or a
 * parameter change for the lines to follow. A drag converts pixels back to whole hertz and writes
 * through the parameter tree, keeping a minimum gap between the splits. Hover and drag flags set
 * in the mouse callbacks pick the handle colours in paint.
 */
#include "editor/BandVisualizer.h"

#include "editor/SafeConvert.h"

#include <cmath>

BandVisualizer::BandVisualizer (UIContext& context, GainAxis& gainAxis)
    : uiContext (&context), axis (&gainAxis)
{
    // A null pointer from an unknown ID is checked at each read, and the value falls back to 0.
    auto& tree = *uiContext->valueTreeState;
    band12Value = tree.getRawParameterValue ("band1-2");
    band23Value = tree.getRawParameterValue ("band2-3");
    soloBand = tree.getRawParameterValue ("solo_band");
    updateSplitPositions();
}

BandVisualizer::~BandVisualizer() = default;

bool BandVisualizer::hasFrequencySpan() const noexcept
{
    const float span = axis->logMaxFreq - axis->logMinFreq;
    // A non-finite log range, or a strip no wider than both margins, would divide by zero or place
    // lines at non-finite x.
    return getWidth() > 2 * axis->marginX && span > 0.0f && std::isfinite (span);
}

float BandVisualizer::frequencyToX (float hz) const noexcept
{
    const int margin = axis->marginX;
    float t = 0.0f;
    // Zero hertz, or no span, gives t = 0, the left margin. Otherwise log hz is placed within the
    // log range and clamped: on a 20 to 20000 Hz axis, 632 Hz gives t of about 0.5.
    if (hz != 0.0f && hasFrequencySpan())
        t = juce::jlimit (0.0f, 1.0f,
                          (std::log (hz) - axis->logMinFreq) / (axis->logMaxFreq - axis->logMinFreq));
    return t * (float)(getWidth() - 2 * margin) + (float)margin;
}

void BandVisualizer::updateSplitPositions()
{
    split1Hz = band12Value != nullptr ? band12Value->load() : 0.0f;
    split2Hz = band23Value != nullptr ? band23Value->load() : 0.0f;
    split1X = frequencyToX (split1Hz);
    split2X = frequencyToX (split2Hz);
}

void BandVisualizer::mouseMove (const juce::MouseEvent& e)
{
    // During a drag no handle shows as hovered, so only the drag colour is drawn.
    if (dragging1 || dragging2)
    {
        hover1 = hover2 = false;
        return;
    }

    // A handle counts as hovered within handleReach pixels of its line and of the vertical middle,
    // where its square sits; both flags can be true when the lines are close.
    const float d = (float)(e.getMouseDownX() - axis->marginX);
    const bool onMiddleRow = std::abs (e.getMouseDownY() - getHeight() / 2) < handleReach;
    hover1 = std::abs (d - split1X) < handleReach && onMiddleRow;
    hover2 = std::abs (d - split2X) < handleReach && onMiddleRow;
}

void BandVisualizer::mouseDrag (const juce::MouseEvent& e)
{
    hover1 = hover2 = false;
    // Without a span every frequency sits on one point: a drag there names no frequency and moves nothing.
    if (!hasFrequencySpan())
        return;

    const int margin = axis->marginX;
    const int rx = e.getMouseDownX() - margin;
    const int ry = e.getMouseDownY();
    const bool onMiddleRow = std::abs (ry - getHeight() / 2) < handleReach;

    // Turns the current drag x into a fraction of the inner width, clamps it to [0, 1], maps it
    // back through the log range and truncates to whole hertz: halfway across a 20 to 20000 Hz
    // axis gives about 632.
    const auto draggedFrequency = [&]
    {
        const int x = rx + e.getDistanceFromDragStartX();
        float p = (float)x / (float)(getWidth() - 2 * margin);
        if (p > 1.0f)
            p = 1.0f;
        else if (p < 0.0f)
            p = 0.0f;
        const float f = std::exp ((axis->logMaxFreq - axis->logMinFreq) * p + axis->logMinFreq);
        return truncateToInt (f);
    };

    // A drag stays on its handle until mouseUp, even when it passes the other line. The lower
    // split stays at least minimumGapHz below the cached upper one: with split2 at 1000 Hz it
    // stops at 850.
    if (!dragging2 && (dragging1 || (std::abs ((float)rx - split1X) < handleReach && onMiddleRow)))
    {
        dragging1 = true;
        const int hz = draggedFrequency();
        const int upper = truncateToInt (split2Hz - minimumGapHz);
        writeSplit ("band1-2", hz < 0 ? 0 : juce::jmin (hz, upper));
        return;
    }

    // The upper split stays at least minimumGapHz above the lower one and at most
    // upperDragLimitHz: with split1 at 500 Hz, a drag to 300 Hz writes 650.
    if (!dragging1 && (dragging2 || (std::abs ((float)rx - split2X) < handleReach && onMiddleRow)))
    {
        dragging2 = true;
        const int hz = draggedFrequency();
        const int lower = truncateToInt (split1Hz + minimumGapHz);
        writeSplit ("band2-3", hz < lower ? lower : juce::jmin (hz, upperDragLimitHz));
    }
}

void BandVisualizer::mouseUp (const juce::MouseEvent&)
{
    dragging1 = dragging2 = hover1 = hover2 = false;
}

void BandVisualizer::writeSplit (const juce::String& parameterId, int hz)
{
    // The Value takes hertz in the parameter's own range, not a normalised value.
    uiContext->valueTreeState->getParameterAsValue (parameterId).setValue (hz);
}

void BandVisualizer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    // Solo values 1, 2 and 3 darken everything outside the first, middle and last band; any other
    // value, including 0 or a missing parameter, shades nothing.
    const int s = soloBand != nullptr ? truncateToInt (soloBand->load()) : 0;
    const int x1 = truncateToInt (split1X);
    const int x2 = truncateToInt (split2X);

    g.setColour (juce::Colour (0xa6000000));
    if (s == 1)
    {
        g.fillRect (x1, 0, w - x1, h);
    }
    else if (s == 2)
    {
        g.fillRect (0, 0, x1, h);
        g.fillRect (x2, 0, w - x2, h);
    }
    else if (s == 3)
    {
        g.fillRect (0, 0, x2, h);
    }

    drawSplitHandle (g, x1, dragging1, hover1);
    drawSplitHandle (g, x2, dragging2, hover2);
}

void BandVisualizer::drawSplitHandle (juce::Graphics& g, int x, bool dragged, bool hovered)
{
    const int h = getHeight();
    // The line brightens while hovered or dragged; the 8-pixel square at mid-height has separate
    // colours for the dragged, hovered and idle states.
    g.setColour (juce::Colour (dragged || hovered ? 0xffc8c8c8 : 0xffa5a5a5));
    g.drawLine ((float)x, 0.0f, (float)x, (float)h);

    g.setColour (juce::Colour (dragged ? 0xff00dcdc : (hovered ? 0xff00ffff : 0xffdcdcdc)));
    g.fillRect (x - 4, h / 2 - 4, 8, 8);
}
