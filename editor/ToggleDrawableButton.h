#pragma once
#include "editor/TickBoxToggleLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// Brings an icon rendered at its natural size to the pixel size of the display it will be shown on, in
// halving steps so that downscaling keeps its detail. Returns an invalid image for an empty target.
juce::Image rescaleForDisplay (const juce::Image& image, int targetWidth, int targetHeight);

// An on/off toggle that shows one vector icon while on and another while off.
class ToggleDrawableButton : public juce::ToggleButton
{
public:
    class ToggleDrawableButtonLF : public TickBoxToggleLookAndFeel
    {
    public:
        ToggleDrawableButtonLF();
        ~ToggleDrawableButtonLF() override;

        void drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                          bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted,
                          bool shouldDrawButtonAsDown) override;

        std::unique_ptr<juce::Drawable> drawableOff;
        std::unique_ptr<juce::Drawable> drawableOn;
        float drawablePadding = 0.0f;
    };

    ToggleDrawableButton();
    ~ToggleDrawableButton() override;

    ToggleDrawableButtonLF toggleLookAndFeel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleDrawableButton)
};

// An icon toggle with a one-line caption above it.
class TitledToggleDrawableButton : public juce::Component
{
public:
    TitledToggleDrawableButton();
    ~TitledToggleDrawableButton() override;

    void resized() override;

    ToggleDrawableButton toggleButton;
    juce::Label titleLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitledToggleDrawableButton)
};
