#include "editor/SoloButton.h"

ToggleTextButtonSolo::ToggleTextButtonLF::ToggleTextButtonLF() = default;
ToggleTextButtonSolo::ToggleTextButtonLF::~ToggleTextButtonLF() = default;

void ToggleTextButtonSolo::ToggleTextButtonLF::drawTickBox (juce::Graphics& g, juce::Component& component,
                                                            float, float, float w, float h, bool ticked, bool,
                                                            bool shouldDrawButtonAsHighlighted, bool)
{
    const float height = fontHeight == -1 ? 0.9f * (float)component.getHeight() : (float)fontHeight;
    g.setFont (height);

    juce::uint32 colour;
    if (ticked)
        colour = shouldDrawButtonAsHighlighted ? 0xffdc0000 : 0xffff0000;
    else
        colour = shouldDrawButtonAsHighlighted ? 0xffa0a0a0 : 0xff787878;

    // Setting a colour replaces the context's opacity, so a disabled button's half opacity goes into it.
    g.setColour (juce::Colour (colour).withMultipliedAlpha (component.isEnabled() ? 1.0f : 0.5f));
    g.drawText (text, juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}

ToggleTextButtonSolo::ToggleTextButtonSolo()
{
    setLookAndFeel (&toggleLookAndFeel);
}

ToggleTextButtonSolo::~ToggleTextButtonSolo()
{
    setLookAndFeel (nullptr);
}

SoloButton::SoloButton (UIContext& context, int bandNumber)
    : band (bandNumber), uiContext (context),
      soloAttachment (
          *context.valueTreeState->getParameter ("solo_band"),
          [this] (float value) { setToggleState (value == (float)band, juce::dontSendNotification); },
          nullptr)
{
    toggleLookAndFeel.text = "solo";
    soloValue = uiContext.valueTreeState->getRawParameterValue ("solo_band");

    onClick = [this]
    {
        const float current = soloValue->load();
        const int next = current == (float)band ? 0 : band;
        uiContext.valueTreeState->getParameterAsValue ("solo_band").setValue (next);
    };

    setToggleState (soloValue->load() == (float)band, juce::dontSendNotification);
}

SoloButton::~SoloButton() = default;
