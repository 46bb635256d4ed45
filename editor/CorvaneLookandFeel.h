/*
 * Declares the shared look-and-feel's overrides for toggle buttons, alert windows, popup menus and
 * combo boxes. It also holds the embedded typeface through a reference-counted pointer. Any look
 * not overridden here comes from LookAndFeel_V4.
 */
#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

// The process-wide look-and-feel: the dark scheme with cyan accents and the embedded Roboto face.
// One instance is shared by every processor through juce::SharedResourcePointer and made JUCE's default
// look-and-feel before an editor is built, so every font that names no face renders in Roboto.
class CorvaneLookandFeel : public juce::LookAndFeel_V4
{
public:
    CorvaneLookandFeel();
    ~CorvaneLookandFeel() override;

    // Drawing and width fitting must agree on layout: a tick box 1.1 times the font size, then a
    // gap, then the text.
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void changeToggleButtonWidthToFitText (juce::ToggleButton&) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked,
                      bool isEnabled, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

    // Builds the V2 alert window, then enlarges it by 20 pixels and moves its buttons down 10.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    // Both popup methods shrink the menu font to the available item height, so measured and drawn
    // text agree.
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator,
                            bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;

    // drawComboBox draws only the arrow after the shown text; positionComboBoxText places the cyan
    // label in a 14-pixel strip.
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    // The returned reference-counted pointer shares ownership, so a holder keeps the typeface
    // alive even after this object is gone.
    juce::Typeface::Ptr getRobotoTypeface() const { return robotoTypeface; }

private:
    // Set in the constructor and cleared in the destructor.
    juce::Typeface::Ptr robotoTypeface;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CorvaneLookandFeel)
};
