#include "EditorFixture.h"

#include "support/WaveformTraces.h"

#include <cmath>
#include <sstream>
#include <string>

namespace
{
// A software renderer that notes every drawing call given a coordinate, size, transform or gradient point
// that is not a finite number: what a display computes from a broken rate shows up here, even where the
// renderer itself would quietly drop it.
class FiniteDrawingCheck : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    explicit FiniteDrawingCheck (const juce::Image& target) : juce::LowLevelGraphicsSoftwareRenderer (target)
    {
    }

    void addTransform (const juce::AffineTransform& t) override
    {
        check ("addTransform", t);
        LowLevelGraphicsSoftwareRenderer::addTransform (t);
    }
    void clipToPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        check ("clipToPath", p, t);
        LowLevelGraphicsSoftwareRenderer::clipToPath (p, t);
    }
    void clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t) override
    {
        check ("clipToImageAlpha", t);
        LowLevelGraphicsSoftwareRenderer::clipToImageAlpha (image, t);
    }
    void setFill (const juce::FillType& fill) override
    {
        if (fill.isGradient())
        {
            const auto& gradient = *fill.gradient;
            check ("gradient", {gradient.point1.x, gradient.point1.y, gradient.point2.x, gradient.point2.y});
        }
        check ("fill transform", fill.transform);
        LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }
    void setOpacity (float opacity) override
    {
        check ("setOpacity", {opacity});
        LowLevelGraphicsSoftwareRenderer::setOpacity (opacity);
    }
    void fillRect (const juce::Rectangle<float>& r) override
    {
        check ("fillRect", {r.getX(), r.getY(), r.getWidth(), r.getHeight()});
        LowLevelGraphicsSoftwareRenderer::fillRect (r);
    }
    using LowLevelGraphicsSoftwareRenderer::fillRect;
    void fillRectList (const juce::RectangleList<float>& list) override
    {
        for (const auto& r : list)
            check ("fillRectList", {r.getX(), r.getY(), r.getWidth(), r.getHeight()});
        LowLevelGraphicsSoftwareRenderer::fillRectList (list);
    }
    void fillPath (const juce::Path& p, const juce::AffineTransform& t) override
    {
        check ("fillPath", p, t);
        LowLevelGraphicsSoftwareRenderer::fillPath (p, t);
    }
    void drawImage (const juce::Image& image, const juce::AffineTransform& t) override
    {
        check ("drawImage", t);
        LowLevelGraphicsSoftwareRenderer::drawImage (image, t);
    }
    void drawLine (const juce::Line<float>& line) override
    {
        check ("drawLine", {line.getStartX(), line.getStartY(), line.getEndX(), line.getEndY()});
        LowLevelGraphicsSoftwareRenderer::drawLine (line);
    }
    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        check ("drawGlyph", t);
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

    int failures = 0;
    std::string firstFailure;

private:
    void check (const char* call, std::initializer_list<float> values)
    {
        for (const float v : values)
        {
            if (std::isfinite (v))
                continue;
            if (failures++ == 0)
            {
                std::ostringstream text;
                text << call << " given " << v;
                firstFailure = text.str();
            }
            return;
        }
    }
    void check (const char* call, const juce::AffineTransform& t)
    {
        check (call, {t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12});
    }
    void check (const char* call, const juce::Path& p, const juce::AffineTransform& t)
    {
        check (call, t);
        for (juce::Path::Iterator i (p); i.next();)
            check (call, {i.x1, i.y1, i.x2, i.y2, i.x3, i.y3});
    }
};

// Silence with one click in both channels at sample `clickAt`, `total` samples in blocks of 512 through the
// processor; the displays tick after every block, as their timers would while the audio plays.
void playClick (QuellarAudioProcessor& p, QuellarAudioProcessorEditor& e, int clickAt, int total)
{
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < total; start += block.getNumSamples())
    {
        block.clear();
        if (clickAt >= start && clickAt < start + block.getNumSamples())
            for (int c = 0; c < 2; ++c)
                block.setSample (c, clickAt - start, 0.5f);
        p.processBlock (block, midi);
        e.spectrogramWrapper.timerCallback();
        e.gainVisualizer.timerCallback();
    }
}

void expectFinitePainting (QuellarAudioProcessorEditor& e)
{
    juce::Image picture (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
    FiniteDrawingCheck renderer (picture);
    {
        juce::Graphics g (renderer);
        e.paintEntireComponent (g, true);
    }
    EXPECT_EQ (renderer.failures, 0) << renderer.firstFailure;
}
} // namespace

// A host may prepare at any finite rate above 0, however absurd, and the processor runs at it. The stream
// information the displays read is single precision, where such a rate becomes infinite or 0. With the
// editor open during the preparation (its displays fed at 48 kHz before) or opened after it, a click then
// plays through the bypassed processor while the displays tick: the output trace shows it where the input
// trace does, the band-split lines stand on the gain graph's lines of their frequencies, and every shape
// painted, in the waveform and in the spectrogram view, is finite.
TEST_F (EditorTest, AbsurdSampleRatesKeepTheDisplaysAlignedAndFinite)
{
    for (const double rate : {1.0e300, 1.0e-300})
        for (const bool openDuringPreparation : {true, false})
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, editor " +
                          (openDuringPreparation ? "open during the preparation" : "opened after it"));
            closeEditor();
            processor.reset();
            presetSetting ("visualization", 4);
            makeProcessor();
            setParameter ("bypass", 1.0f);
            setParameter ("spectralfocus", 1.0f);
            if (openDuringPreparation)
            {
                openEditor();
                playClick (*processor, *editor, 1000, 8192);
            }
            processor->setRateAndBufferSizeDetails (rate, 512);
            processor->prepareToPlay (rate, 512);
            if (!openDuringPreparation)
                openEditor();
            pumpMessages (60);

            const int clickAt = 8000;
            playClick (*processor, *editor, clickAt, clickAt + processor->getLatencySamples() + 8000);

            const auto& waveform = editor->spectrogramWrapper.waveform;
            const int in = newestLoudPoint (*waveform.channels[0], 0.3f);
            const int out = newestLoudPoint (*waveform.channels[1], 0.3f);
            ASSERT_GE (in, 0);
            ASSERT_GE (out, 0);
            // Within one point: the latency is rounded to whole points.
            EXPECT_LE (std::abs (drawnPosition (waveform, 0, in) - drawnPosition (waveform, 1, out)), 1);

            const auto& gain = editor->gainVisualizer;
            const int width = gain.gainGraph.getWidth();
            EXPECT_NEAR (gain.bandVisualizer.split1X,
                         gain.axis.frequencyPosition (parameter ("band1-2"), width), 0.5f);
            EXPECT_NEAR (gain.bandVisualizer.split2X,
                         gain.axis.frequencyPosition (parameter ("band2-3"), width), 0.5f);
            expectFinitePainting (*editor);

            processor->uiContext.settings.getUserSettings()->setValue ("visualization", 1);
            pumpMessages (60);
            playClick (*processor, *editor, 100, 8192);
            expectFinitePainting (*editor);
        }
}
