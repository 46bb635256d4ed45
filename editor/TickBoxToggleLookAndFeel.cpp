/*
 * Draws a toggle button as nothing but its tick box over the whole button, so each subclass's
 * drawTickBox decides the picture, and sets half opacity first when the button is disabled.
 */
#include "editor/TickBoxToggleLookAndFeel.h"

void TickBoxToggleLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                                 bool shouldDrawButtonAsHighlighted,
                                                 bool shouldDrawButtonAsDown)
{
    if (!button.isEnabled())
        g.setOpacity (0.5f);

    drawTickBox (g, button, 0.0f, 0.0f, (float)button.getWidth(), (float)button.getHeight(),
                 button.getToggleState(), button.isEnabled(), shouldDrawButtonAsHighlighted,
                 shouldDrawButtonAsDown);
}
