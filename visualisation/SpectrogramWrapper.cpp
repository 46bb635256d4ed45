/*
 * Hosts three spectrograms and the waveform in one area and picks which to show from a view mode
 * in the user settings, read again on every settings change. A timer drains the frame queues of
 * the visible spectrograms or, in mode 4, pulls paired levels into the waveform, and repaints when
 * something arrived. Each mode change clears the spectrogram images and drops waiting frames
 * before the children are laid out again.
 */
#include "visualisation/SpectrogramWrapper.h"

#include "visualisation/DisplayMode.h"
#include "visualisation/QueueReaders.h"

namespace
{
juce::PropertiesFile* userSettingsOf (UIContext& context)
{
    return context.settings.getUserSettings();
}
} // namespace

SpectrogramWrapper::SpectrogramWrapper (UIContext& context) : uiContext (&context)
{
    const auto attach = [] (SpectrogramComponent& spectrogram, FrameFifo& fifo)
    {
        spectrogram.fifo = &fifo;
        // frame takes the size of the queue's frames, or kDisplayBins when the queue has none, so
        // takeFrame copies whole frames.
        spectrogram.frame.resize (
            fifo.frames.empty() ? static_cast<size_t> (kDisplayBins) : fifo.frames[0].size(), 0.0f);
    };
    attach (inputSpectrogram, context.inputSpectrumFifo);
    attach (outputSpectrogram, context.outputSpectrumFifo);
    attach (removedSpectrogram, context.removedSpectrumFifo);

    waveform.inputRing = &context.inputLevelRing;
    waveform.outputRing = &context.outputLevelRing;

    addAndMakeVisible (inputSpectrogram);
    addAndMakeVisible (outputSpectrogram);
    addAndMakeVisible (removedSpectrogram);
    addAndMakeVisible (waveform);

    // The listener added here is removed in the destructor through the same settings lookup.
    if (auto* settings = userSettingsOf (context))
        settings->addChangeListener (this);

    updateViewMode();
    waveform.updateRateValues (context.displaySampleRate(), context.latencySamples.load());
    // Running even when the area is hidden is harmless (a tick finds nothing to feed); any later settings
    // change stops it.
    startTimer (timerIntervalMs);
}

SpectrogramWrapper::~SpectrogramWrapper()
{
    if (auto* settings = userSettingsOf (*uiContext))
        settings->removeChangeListener (this);
}

void SpectrogramWrapper::paint (juce::Graphics&) {}

void SpectrogramWrapper::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateViewMode();
}

void SpectrogramWrapper::updateViewMode()
{
    auto* settings = userSettingsOf (*uiContext);
    // Out-of-range or unreadable values fall back to the default view rather than an empty one.
    viewMode = DisplayMode::fromStored (
        settings != nullptr ? settings->getIntValue (DisplayMode::settingKey, DisplayMode::defaultMode)
                            : DisplayMode::defaultMode);

    // Modes 1 to 4 show the area and restart the timer, and modes 5 and 6 hide it and stop the
    // timer. Any other value changes neither.
    if (viewMode >= 1 && viewMode <= 4)
    {
        setVisible (true);
        inputSpectrogram.setVisible (viewMode == 1);
        outputSpectrogram.setVisible (viewMode == 1 || viewMode == 2);
        removedSpectrogram.setVisible (viewMode == 3);
        waveform.setVisible (viewMode == 4);
        // Entering the waveform view starts both traces empty.
        if (viewMode == 4)
            waveform.clearTraces();
        startTimer (timerIntervalMs);
    }
    else if (viewMode == 5 || viewMode == 6)
    {
        setVisible (false);
        stopTimer();
    }

    for (auto* spectrogram : {&inputSpectrogram, &outputSpectrogram, &removedSpectrogram})
    {
        if (spectrogram->image != nullptr && spectrogram->image->isValid())
            spectrogram->image->clear (spectrogram->image->getBounds(), juce::Colours::black);
        // Whatever piled up while the view was hidden is old news.
        if (spectrogram->fifo != nullptr)
            discardWaitingFrames (*spectrogram->fifo);
    }

    // Lays the children out for the mode just chosen.
    resized();
}

bool SpectrogramWrapper::drain (SpectrogramComponent& spectrogram)
{
    if (spectrogram.fifo == nullptr)
        return false;

    bool pushed = false;
    // Takes frames until the queue is empty, one column per frame, so a backlog of three frames
    // scrolls three columns in one tick.
    while (takeFrame (*spectrogram.fifo, spectrogram.frame))
    {
        spectrogram.pushFrame();
        pushed = true;
    }
    return pushed;
}

void SpectrogramWrapper::timerCallback()
{
    switch (viewMode)
    {
        case 1:
        {
            const bool input = drain (inputSpectrogram);
            const bool output = drain (outputSpectrogram);
            if (input || output)
                repaint();
            break;
        }
        case 2:
            if (drain (outputSpectrogram))
                repaint();
            break;
        case 3:
            if (drain (removedSpectrogram))
                repaint();
            break;
        case 4:
        {
            // Different unusable host rates all fall back to one rate, so a latency change must be noticed on
            // its own.
            const float rate = uiContext->displaySampleRate();
            const int latency = uiContext->latencySamples.load();
            // A new rate or a new latency recomputes point size and latency in points before any
            // level is read.
            if (static_cast<float> (waveform.cachedSampleRate) != rate || waveform.latencySamples != latency)
                waveform.updateRateValues (rate, latency);
            waveform.pullLevels();
            // The waveform view repaints at every tick, even when no level arrived.
            repaint();
            break;
        }
        default:
            break;
    }
}

void SpectrogramWrapper::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    switch (viewMode)
    {
        case 1:
        {
            // Mode 1 splits the height, and the output starts one row higher so the two share a
            // row. With h = 301, the input covers rows 0 .. 149 and the output starts at 149, 152
            // rows high.
            const int top = h / 2;
            inputSpectrogram.setBounds (0, 0, w, top);
            outputSpectrogram.setBounds (0, top - 1, w, h - top + 1);
            break;
        }
        case 2:
            outputSpectrogram.setBounds (0, 0, w, h);
            break;
        case 3:
            removedSpectrogram.setBounds (0, 0, w, h);
            break;
        case 4:
            waveform.setBounds (0, 0, w, h);
            break;
        default:
            break;
    }
}
