#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// A toggle button drawn only by its tick box, over the whole button, at half opacity while disabled.
// The icon and text toggles derive from it and draw their own tick box.
class TickBoxToggleLookAndFeel : public juce::LookAndFeel_V3
{
public:
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
};
