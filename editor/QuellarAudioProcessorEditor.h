#pragma once

#include "editor/AboutWindow.h"
#include "editor/Controls.h"
#include "editor/EditorWindowFit.h"
#include "editor/HeaderComponent.h"
#include "editor/SettingsFooter.h"
#include "editor/SpectralFocusControls.h"
#include "processor/UIContext.h"
#include "visualisation/GainVisualizer.h"
#include "visualisation/SpectrogramWrapper.h"

#include <juce_audio_processors/juce_audio_processors.h>

class QuellarAudioProcessor;

// The plug-in window: header, signal display, gain display, band panels, main knobs and settings footer in
// one column. Its height follows spectral focus and the display mode; the About box opens on the logo.
class QuellarAudioProcessorEditor : public juce::AudioProcessorEditor,
                                    private juce::ChangeListener,
                                    private juce::Timer
{
public:
    explicit QuellarAudioProcessorEditor (QuellarAudioProcessor& p);
    ~QuellarAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    int getControlParameterIndex (juce::Component& control) override;

    // Opens the About box over a dimmed editor, or closes it when it is open.
    void showAboutWindow();

    static constexpr int editorWidth = 650;

    // Spectral focus changes the window's height only once the parameter has held still this long. Host
    // automation can switch it every few milliseconds, and JUCE 7.0.5's Linux hosts (XEmbedComponent)
    // crash when the window they embed is closed while one of its resizes is still being handled.
    static constexpr int spectralFocusSettleMs = 40;

    QuellarAudioProcessor& audioProcessor;
    UIContext& uiContext;
    Controls controls;
    SpectrogramWrapper spectrogramWrapper;
    GainVisualizer gainVisualizer;
    SettingsFooter settingsFooter;
    EditorWindowFit windowFit;
    HeaderComponent header;
    SpectralFocusControls spectralFocusControls;
    juce::ParameterAttachment spectralFocusAttachment;
    juce::Component::SafePointer<AboutWindow> aboutWindow;
    OverlayComponent overlay;
    juce::TooltipWindow tooltipWindow;
    bool spectralFocusOn = false;
    bool pendingSpectralFocus = false; // the parameter's latest state, applied when it settles
    bool hideSignal = false;
    bool hideAll = false;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void updateEditorSize();
    void onSpectralFocusChanged (float newValue);
    void timerCallback() override;
    void readDisplayMode();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellarAudioProcessorEditor)
};
