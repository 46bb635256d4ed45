/*
 * Provides a combo box with a caption label attached to its left and a look and feel of its own.
 * The look and feel is a member, set in the constructor and cleared in the destructor so the box
 * stops referring to it before it is destroyed. It fixes 12-pixel fonts and the box and menu
 * colours, and draws a rounded frame with a small triangle. The constructor also hands the box's
 * keys to the host.
 */
#include "editor/ComboBoxWithLabel.h"

#include "editor/HostKeys.h"

ComboBoxWithLabel::BoxLookAndFeel::BoxLookAndFeel()
{
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff323232));
    setColour (juce::ComboBox::focusedOutlineColourId, juce::Colour (0xff323232));
    setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffc8c8c8));
    setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ComboBox::textColourId, juce::Colour (0xff00c8c8));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff141414));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffffffff));
}

ComboBoxWithLabel::BoxLookAndFeel::~BoxLookAndFeel() = default;

juce::Font ComboBoxWithLabel::BoxLookAndFeel::getPopupMenuFont()
{
    return juce::Font (12.0f);
}

juce::Font ComboBoxWithLabel::BoxLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (12.0f);
}

void ComboBoxWithLabel::BoxLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int,
                                                      int, int, int, juce::ComboBox& box)
{
    // Inside a ChoicePropertyComponent the box has square corners; elsewhere it has 3-pixel
    // corners.
    const float corner =
        box.findParentComponentOfClass<juce::ChoicePropertyComponent>() != nullptr ? 0.0f : 3.0f;

    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, corner);

    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    // The half-pixel inset puts the 1-pixel stroke on whole pixels; jmax keeps the size from going
    // negative on a box under one pixel.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float)width - 1.0f),
                            juce::jmax (0.0f, (float)height - 1.0f), corner, 1.0f);

    // The triangle sits in the rightmost 20 pixels: for a box 100 wide and 24 high its corners are
    // (83, 10), (88, 15) and (93, 10).
    const float cy = (float)(height / 2);
    const float zone = (float)(width - 20);
    juce::Path arrow;
    arrow.startNewSubPath (zone + 3.0f, cy - 2.0f);
    arrow.lineTo ((float)(width - 12), cy + 3.0f);
    arrow.lineTo ((float)(width - 4) - 3.0f, cy - 2.0f);
    arrow.closeSubPath();

    // The arrow is nearly opaque when enabled and faint when disabled.
    g.setColour (box.findColour (juce::ComboBox::arrowColourId)
                     .withAlpha ((juce::uint8) (box.isEnabled() ? 0xe6 : 0x33)));
    g.fillPath (arrow);
}

ComboBoxWithLabel::ComboBoxWithLabel() : juce::ComboBox (juce::String())
{
    setLookAndFeel (&boxLookAndFeel);
    leaveKeysToHost (*this); // the arrow keys would change the choice
    // With true, the caption sits on the box's left and follows the box when it moves.
    captionLabel.attachToComponent (this, true);
    captionLabel.setFont (juce::Font (12.0f));
    captionLabel.setColour (juce::Label::textColourId, juce::Colour (0xffc8c8c8));
}

ComboBoxWithLabel::~ComboBoxWithLabel()
{
    // Without this reset the box would keep a pointer to the member look and feel, which is
    // destroyed after this body.
    setLookAndFeel (nullptr);
}
