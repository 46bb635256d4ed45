#pragma once

#include "processor/UIContext.h"

#include "editor/TickBoxToggleLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A toggle drawn as a coloured word: red while on, grey while off.
class ToggleTextButtonSolo : public juce::ToggleButton
{
public:
    class ToggleTextButtonLF : public TickBoxToggleLookAndFeel
    {
    public:
        ToggleTextButtonLF();
        ~ToggleTextButtonLF() override;

        void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                          bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

        juce::String text;
        int fontHeight = -1;
    };

    ToggleTextButtonSolo();
    ~ToggleTextButtonSolo() override;

    ToggleTextButtonLF toggleLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleTextButtonSolo)
};

// Solos one band through "solo_band"; the three buttons of the band panels act as one group, since the
// parameter, not the button, decides which one is on.
class SoloButton : public ToggleTextButtonSolo
{
public:
    SoloButton (UIContext& context, int bandNumber);
    ~SoloButton() override;

    int band;
    UIContext& uiContext;
    juce::RangedAudioParameter& soloParameter;
    juce::ParameterAttachment soloAttachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoloButton)
};
