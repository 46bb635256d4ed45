/*
 * Assembles the editor from the header, spectrogram, gain view, spectral-focus panel, controls and
 * settings footer, and sizes it through the window fitter. Changes to the user settings and to the
 * spectral-focus parameter both end in updateEditorSize, which hands the height to the fitter;
 * resized then stacks the panels from the top down. The footer's scale choice goes to the fitter,
 * which shows the scale back in the footer. A press on the logo opens or closes an About box,
 * which is shown over a covering overlay.
 */
#include "editor/QuellarAudioProcessorEditor.h"

#include "processor/QuellarAudioProcessor.h"
#include "visualisation/DisplayMode.h"

QuellarAudioProcessorEditor::QuellarAudioProcessorEditor (QuellarAudioProcessor& p)
    : juce::AudioProcessorEditor (p), audioProcessor (p), uiContext (p.uiContext), controls (uiContext),
      spectrogramWrapper (uiContext), gainVisualizer (uiContext), settingsFooter (uiContext),
      windowFit (
          *this, {std::begin (SettingsFooter::uiScaleFactors), std::end (SettingsFooter::uiScaleFactors)},
          [this] { return settingsFooter.chosenScale(); },
          [this] (float shown, float chosen) { settingsFooter.showScale (shown, chosen); }),
      header (uiContext), spectralFocusControls (uiContext),
      spectralFocusAttachment (
          *uiContext.valueTreeState->getParameter ("spectralfocus"),
          [this] (float value) { onSpectralFocusChanged (value); }, nullptr),
      overlay (aboutWindow), tooltipWindow (nullptr, 700)
{
    settingsFooter.onScaleChosen = [this] (float scale) { windowFit.choose (scale); };
    // The display mode and the focus state are read before the first sizing, so the editor starts
    // at the height its panels need.
    readDisplayMode();
    uiContext.settings.getUserSettings()->addChangeListener (this);

    if (auto* focus = uiContext.valueTreeState->getRawParameterValue ("spectralfocus"))
        spectralFocusOn = focus->load() != 0.0f;

    updateEditorSize();

    addAndMakeVisible (spectrogramWrapper);
    addAndMakeVisible (controls);
    addAndMakeVisible (settingsFooter);
    addAndMakeVisible (header);
    addAndMakeVisible (gainVisualizer);
    addAndMakeVisible (spectralFocusControls);
    addAndMakeVisible (overlay);
    overlay.setVisible (false);

    header.onClick = [this] { showAboutWindow(); };
}

QuellarAudioProcessorEditor::~QuellarAudioProcessorEditor()
{
    // This is unregistered first, so that a settings change can no longer call back into an editor
    // that is being torn down.
    uiContext.settings.getUserSettings()->removeChangeListener (this);

    // The About box is a child that nobody else owns: it goes with the editor rather than being left
    // behind without a parent.
    if (auto* window = aboutWindow.getComponent())
        delete window;
}

void QuellarAudioProcessorEditor::readDisplayMode()
{
    const int mode =
        uiContext.settings.getUserSettings()->getIntValue (DisplayMode::settingKey, DisplayMode::defaultMode);
    // Only modes 5 and 6 change the layout; any other stored value shows every panel.
    hideSignal = mode == 5;
    hideAll = mode == 6;
}

void QuellarAudioProcessorEditor::updateEditorSize()
{
    // These heights match resized: 5 + 49 + 3 + 165 + 5 + 160 + 135 + 10 + 95 + 5 = 632, plus 18
    // for the footer, gives 650. Without the focus panel's 135 the total is 515. Cutting 165 drops
    // the spectrogram, and cutting 330 also drops the gain view with its gap. So with focus on and
    // the signal hidden, the height is 485.
    const int base = spectralFocusOn ? 650 : 515;
    const int cut = hideAll ? 330 : (hideSignal ? 165 : 0);
    windowFit.setEditorSize (editorWidth, base - cut);
}

void QuellarAudioProcessorEditor::paint (juce::Graphics& g)
{
    const float w = (float)getWidth(), h = (float)getHeight();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff191919), w * 0.5f, h * 0.5f,
                                             juce::Colour (0xff050505), 0.0f, 0.0f, true));
    g.fillAll();
}

void QuellarAudioProcessorEditor::resized()
{
    // The fitter is told first, so it can react to a size the window imposed before the panels are
    // placed.
    windowFit.editorResized();

    auto area = getLocalBounds().reduced (5);
    // Each take is clamped to the height that is left, so a squeezed editor gives later panels
    // empty bounds instead of negative ones.
    const auto take = [&area] (int n) { return area.removeFromTop (juce::jmin (n, area.getHeight())); };

    header.setBounds (take (49));
    take (3);

    if (!hideSignal && !hideAll)
    {
        spectrogramWrapper.setVisible (true);
        spectrogramWrapper.setBounds (take (165));
    }
    else
    {
        spectrogramWrapper.setVisible (false);
    }

    if (!hideAll)
    {
        gainVisualizer.setVisible (true);
        take (5);
        gainVisualizer.setBounds (take (160));
    }
    else
    {
        gainVisualizer.setVisible (false);
    }

    if (spectralFocusOn)
        spectralFocusControls.setBounds (take (135));

    take (10);
    controls.setBounds (take (95));

    // The footer is placed from the editor's bottom edge, outside the stacked area, so it stays
    // reachable however much the panels above are cut.
    settingsFooter.setBounds (1, getHeight() - 18, getWidth() - 2, 17);
    overlay.setBounds (getLocalBounds());
}

int QuellarAudioProcessorEditor::getControlParameterIndex (juce::Component& control)
{
    // Maps a knob's component ID to its parameter's host index, so the host can tell which
    // parameter a control edits. Anything else gives -1.
    static const char* const ids[] = {"sensitivity",         "max_reduction",       "makeup",
                                      "sensitivity_band1",   "max_reduction_band1", "sensitivity_band2",
                                      "max_reduction_band2", "sensitivity_band3",   "max_reduction_band3"};

    const auto& id = control.getComponentID();
    for (const auto* candidate : ids)
        if (id == candidate)
            if (auto* parameter = uiContext.valueTreeState->getParameter (candidate))
                return parameter->getParameterIndex();

    return -1;
}

void QuellarAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    readDisplayMode();
    updateEditorSize();
}

void QuellarAudioProcessorEditor::onSpectralFocusChanged (float newValue)
{
    pendingSpectralFocus = newValue != 0.0f;
    startTimer (spectralFocusSettleMs); // restarted by every change: one resize after a burst
}

void QuellarAudioProcessorEditor::timerCallback()
{
    // The timer is stopped first, so it fires only once per burst of changes.
    stopTimer();
    spectralFocusOn = pendingSpectralFocus;
    spectralFocusControls.setVisible (spectralFocusOn);
    updateEditorSize();
}

void QuellarAudioProcessorEditor::showAboutWindow()
{
    if (auto* open = aboutWindow.getComponent())
    {
        delete open;
        return;
    }

    auto* window = new AboutWindow ("About", PluginIdentity::versionString);
    aboutWindow = window;
    // The veil goes with the box however the box closes; left alone it would swallow the next click.
    window->onClosed = [this] { overlay.setVisible (false); };

    // The box is centred on the editor. For example, a 515-high editor gives y = (515 - 160) / 2 =
    // 177.5, which is truncated to 177.
    const int x = (int)((getWidth() - 200) / 2.0);
    const int y = (int)((getHeight() - 160) / 2.0);
    window->setBounds (x, y, 200, 160);
    window->setResizable (false, false);
    window->setUsingNativeTitleBar (false);
    window->setVisible (true);
    addAndMakeVisible (window, -1);
    overlay.setVisible (true);
    // The user's click opened the box in front of them: it takes the keyboard, so that Escape closes it at
    // once (a box never clicked into would leave the key to whatever had the focus before). Once closed,
    // the focus goes back to the editor, where no control keeps keys from the host.
    window->toFront (true);
}
