#pragma once

#include "editor/CorvaneKnob.h"
#include "editor/SoloButton.h"
#include "processor/UIContext.h"

// One band's panel in spectral focus mode: four offset knobs, four read-outs of the effective settings
// (global value plus offset, limited as the audio side limits them), the band's title and its solo button.
class SpectralFocusBand : public juce::Component
{
public:
    SpectralFocusBand (UIContext& context, int bandNumber);
    ~SpectralFocusBand() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // Rewrites all four read-outs from the parameters' present values.
    void updateBandReadouts();

    UIContext& uiContext;
    juce::Label sensitivityReadout;
    juce::Label reductionReadout;
    juce::Label attackReadout;
    juce::Label releaseReadout;
    juce::ParameterAttachment sensitivityAttachment;
    juce::ParameterAttachment maxReductionAttachment;
    juce::ParameterAttachment sensitivityBandAttachment;
    juce::ParameterAttachment maxReductionBandAttachment;
    juce::ParameterAttachment attackAttachment;
    juce::ParameterAttachment releaseAttachment;
    juce::ParameterAttachment attackBandAttachment;
    juce::ParameterAttachment releaseBandAttachment;
    CorvaneKnob sensitivityKnob;
    CorvaneKnob reductionKnob;
    CorvaneKnob attackKnob;
    CorvaneKnob releaseKnob;
    SoloButton soloButton;
    int band = -1;
    juce::Label titleLabel;

private:
    // The parameter's value as it stands now, also inside a listener callback of its own change.
    float currentValue (const juce::String& parameterId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralFocusBand)
};

// The three band panels side by side: LOW, MID and HIGH.
class SpectralFocusControls : public juce::Component
{
public:
    explicit SpectralFocusControls (UIContext& context);
    ~SpectralFocusControls() override;

    void resized() override;

    UIContext& uiContext;
    SpectralFocusBand lowBand;
    SpectralFocusBand midBand;
    SpectralFocusBand highBand;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectralFocusControls)
};
