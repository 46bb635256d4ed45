#include "editor/SoloButton.h"

#include "editor/HostKeys.h"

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
    leaveKeysToHost (*this); // else Return after a click would switch it back
}

ToggleTextButtonSolo::~ToggleTextButtonSolo()
{
    setLookAndFeel (nullptr);
}

SoloButton::SoloButton (UIContext& context, int bandNumber)
    : band (bandNumber), uiContext (context),
      soloParameter (*context.valueTreeState->getParameter ("solo_band")),
      soloAttachment (
          soloParameter,
          [this] (float value) { setToggleState (value == (float)band, juce::dontSendNotification); },
          nullptr)
{
    toggleLookAndFeel.text = "solo";

    // Read and write the parameter itself: the tree follows the parameter only on its timer, so after a
    // host change it may still hold the value this click is about to write, and the write would be lost.
    // A click is a switch, not a drag: the host is told the value without a change gesture around it.
    onClick = [this]
    {
        const float current = soloParameter.convertFrom0to1 (soloParameter.getValue());
        soloParameter.setValueNotifyingHost (
            soloParameter.convertTo0to1 (current == (float)band ? 0.0f : (float)band));
    };

    setToggleState (soloParameter.convertFrom0to1 (soloParameter.getValue()) == (float)band,
                    juce::dontSendNotification);
}

SoloButton::~SoloButton() = default;
