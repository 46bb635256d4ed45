/*
 * Implements the shared look-and-feel. The constructor loads the embedded Roboto typeface and sets
 * the dark, cyan-accented colour scheme. The overrides redraw toggle buttons, alert windows, popup
 * menu items and combo boxes in that scheme. Toggle drawing and toggle width fitting both size the
 * tick box at 1.1 times the font size. Popup item drawing and ideal sizing both shrink the menu
 * font to the available height. Combo boxes are drawn as bare cyan text followed by a white arrow,
 * and both steps measure the text in a 14-point font.
 */
#include "editor/CorvaneLookandFeel.h"

#include "QuellarBinaryData.h"

#include <cmath>

CorvaneLookandFeel::CorvaneLookandFeel()
{
    // The typeface is created from the embedded font data once per instance. It is held in
    // robotoTypeface so it lives as long as this look-and-feel.
    robotoTypeface = juce::Typeface::createSystemTypefaceFor (
        QuellarBinaryData::RobotoRegular_ttf, (size_t)QuellarBinaryData::RobotoRegular_ttfSize);
    setDefaultSansSerifTypeface (robotoTypeface);

    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff464646));
    setColour (juce::ProgressBar::foregroundColourId, juce::Colour (0xff00ffff));
    setColour (juce::Slider::thumbColourId, juce::Colour (0xff00ffff));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0xffffffff));
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff00ffff));
    setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff00c8e6));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff000000));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff141414));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffffffff));
    setColour (juce::TableHeaderComponent::textColourId, juce::Colour (0xffffffff));
    setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff1e1e1e));
    setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0xff000000));
    setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (0xff000000));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xff00ffff));
}

CorvaneLookandFeel::~CorvaneLookandFeel()
{
    // Dropping the reference in the body releases this instance's hold on the typeface before the
    // base class is destroyed.
    robotoTypeface = nullptr;
}

void CorvaneLookandFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const float height = (float)button.getHeight();
    // The font is 75% of the button height, capped at 12. A 20-pixel button gives font 12 and tick
    // 13.2, so the box is placed at y 3.4 and the text starts at x 23.
    const float fontSize = juce::jmin (0.75f * height, 12.0f);
    const float tickSize = 1.1f * fontSize;

    drawTickBox (g, button, 4.0f, (height - tickSize) * 0.5f, tickSize, tickSize, button.getToggleState(),
                 button.isEnabled(), shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (fontSize);

    // The opacity is set after the tick box is drawn, so only the text fades when disabled.
    if (!button.isEnabled())
        g.setOpacity (0.5f);

    const int textX = juce::roundToInt (tickSize) + 10;
    g.drawFittedText (button.getButtonText(), textX, 0, juce::jmax (0, button.getWidth() - textX - 2),
                      button.getHeight(), juce::Justification::centredLeft, 10);
}

void CorvaneLookandFeel::changeToggleButtonWidthToFitText (juce::ToggleButton& button)
{
    // The font cap here is 15, not 12. With a 16-pixel button the font is 12 in both methods, and
    // the width is the text width plus 27. When drawn, that leaves the text 2 pixels to spare
    // after x 23 and the 2-pixel right margin.
    const float fontSize = juce::jmin (0.75f * (float)button.getHeight(), 15.0f);
    const juce::Font font (fontSize);
    const int width = (int)std::ceil (font.getStringWidthFloat (button.getButtonText())) +
                      juce::roundToInt (1.1f * fontSize) + 14;
    button.setSize (width, button.getHeight());
}

void CorvaneLookandFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y,
                                      float w, float h, bool ticked, bool, bool, bool)
{
    // The outline always uses tickDisabledColourId, whatever the state flags. A tick is a cyan dot
    // inset 3 pixels, and jmax keeps its size non-negative for boxes under 6 pixels.
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (x, y, w, h, 4.0f, 1.0f);

    if (ticked)
    {
        g.setColour (juce::Colour (0xff00ffff));
        g.fillEllipse (x + 3.0f, y + 3.0f, juce::jmax (0.0f, w - 6.0f), juce::jmax (0.0f, h - 6.0f));
    }
}

juce::AlertWindow*
CorvaneLookandFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                       const juce::String& button1, const juce::String& button2,
                                       const juce::String& button3, juce::MessageBoxIconType iconType,
                                       int numButtons, juce::Component* associatedComponent)
{
    auto* window = juce::LookAndFeel_V2::createAlertWindow (title, message, button1, button2, button3,
                                                            iconType, numButtons, associatedComponent);
    const auto bounds = window->getBounds();
    // The window grows by 20 pixels and its top moves up 10, so it stays vertically centred where
    // it was.
    window->setBounds (bounds.getX(), bounds.getY() - 10, bounds.getWidth(), bounds.getHeight() + 20);

    for (auto* child : window->getChildren())
        if (dynamic_cast<juce::TextButton*> (child) != nullptr)
            child->setBounds (child->getBounds() + juce::Point<int> (0, 10));

    return window;
}

juce::Font CorvaneLookandFeel::getAlertWindowTitleFont()
{
    return juce::Font (17.0f, juce::Font::bold);
}

juce::Font CorvaneLookandFeel::getAlertWindowMessageFont()
{
    return juce::Font (14.0f);
}

juce::Font CorvaneLookandFeel::getAlertWindowFont()
{
    return juce::Font (16.0f);
}

void CorvaneLookandFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                            bool isSeparator, bool isActive, bool isHighlighted,
                                            bool isTicked, bool hasSubMenu, const juce::String& text,
                                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                            const juce::Colour* textColour)
{
    const int ax = area.getX(), ay = area.getY(), aw = area.getWidth(), ah = area.getHeight();

    if (isSeparator)
    {
        const int rowHeight = juce::jmax (0, ah);
        // A separator is a 1-pixel line near the row's middle, inset 5 pixels at each side, in the
        // text colour at alpha 0x4c. For example, a 9-pixel row gives offset 4.
        const int offset = juce::jmin (juce::roundToInt ((float)rowHeight * 0.5f - 0.5f), rowHeight);
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8)0x4c));
        g.fillRect (ax + 5, ay + offset, juce::jmax (0, aw - 10), juce::jmin (1, rowHeight - offset));
        return;
    }

    const juce::Colour baseColour =
        textColour != nullptr ? *textColour : findColour (juce::PopupMenu::textColourId);

    juce::Rectangle<int> r (ax + 1, ay + 1, juce::jmax (0, aw - 2), juce::jmax (0, ah - 2));

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // An inactive item halves its text colour's alpha. A highlighted active item uses the
        // highlight colours instead.
        const float factor = isActive ? 1.0f : 0.5f;
        const int alpha = juce::jmin (255, juce::roundToInt ((float)baseColour.getAlpha() * factor));
        g.setColour (baseColour.withAlpha ((juce::uint8)alpha));
    }

    // The side margin is at most 5 pixels and smaller on narrow rows, at one twentieth of the
    // width.
    const int margin = juce::jmin (5, aw / 20);
    r = r.reduced (margin, 0);

    auto font = getPopupMenuFont();
    const float maxFontHeight = (float)r.getHeight();
    // The font is shrunk to the row's inner height, never enlarged.
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    g.setFont (font);

    // A square column as wide as the row's inner height is always taken for an icon or tick, so
    // texts line up whether or not one is shown. An icon adds a further half-height gap.
    const int iconWidth = juce::jmin (juce::roundToInt (maxFontHeight), r.getWidth());
    const auto iconArea = r.removeFromLeft (iconWidth).toFloat();

    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea,
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize,
                          1.0f);
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (
            tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5.0f, 0.0f), true));
    }

    if (hasSubMenu)
    {
        // The submenu arrow is sized from the unshrunk menu font's ascent. Its strip is arrowSize
        // wide at the right, and the chevron drawn is 0.6 of that wide and arrowSize tall.
        const float arrowSize = 0.6f * getPopupMenuFont().getAscent();
        const auto arrowArea = r.removeFromRight ((int)arrowSize);
        const float x = (float)arrowArea.getX();
        const float cy = (float)(r.getY() + r.getHeight() / 2);

        juce::Path path;
        path.startNewSubPath (x, cy - arrowSize * 0.5f);
        path.lineTo (x + arrowSize * 0.6f, cy);
        path.lineTo (x, cy + arrowSize * 0.5f);
        g.strokePath (path,
                      juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
    }

    // The shortcut text is drawn right-aligned in the same area as the item text, at 75% height
    // and 95% width.
    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto shortcutFont = font;
        shortcutFont.setHeight (font.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void CorvaneLookandFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                                    int standardMenuItemHeight, int& idealWidth,
                                                    int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 50;
        // Separators are 50 wide and one tenth of the standard height, or 10 when no standard
        // height is given.
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 10 : 10;
        return;
    }

    auto font = getPopupMenuFont();
    if (standardMenuItemHeight > 0)
    {
        if (font.getHeight() > (float)standardMenuItemHeight)
            font.setHeight ((float)standardMenuItemHeight);
        idealHeight = standardMenuItemHeight;
    }
    else
    {
        idealHeight = juce::roundToInt (font.getHeight());
    }

    // The width is the text width plus twice the height. For example, 80.3-pixel text at height 20
    // gives 121.
    idealWidth = (int)std::ceil (font.getStringWidthFloat (text)) + idealHeight * 2;
}

void CorvaneLookandFeel::drawComboBox (juce::Graphics& g, int, int height, bool, int, int, int, int,
                                       juce::ComboBox& box)
{
    // Only a small arrow that follows the shown text; no background and no outline.
    const int index = box.getSelectedItemIndex();
    const juce::String shown = index >= 0 ? box.getItemText (index) : juce::String();
    // With no selection the index is -1 and the width is 0, so the 8x4 downward chevron spans x 10
    // to 18.
    const float textWidth = std::ceil (juce::Font (14.0f).getStringWidthFloat (shown));
    const float cy = (float)(height / 2);

    juce::Path arrow;
    arrow.startNewSubPath (textWidth + 10.0f, cy - 1.0f);
    arrow.lineTo (textWidth + 14.0f, cy + 3.0f);
    arrow.lineTo (textWidth + 18.0f, cy - 1.0f);
    g.setColour (juce::Colour (0xffffffff));
    g.strokePath (arrow,
                  juce::PathStrokeType (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

juce::Font CorvaneLookandFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (14.0f);
}

void CorvaneLookandFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The label fills a 14-pixel strip at the box's bottom, starting at x 1. Its 14-point font
    // matches the measurement drawComboBox uses to place the arrow after the text.
    label.setBounds (1, box.getHeight() - 14, box.getWidth() - 12, 14);
    label.setJustificationType (juce::Justification::topLeft);
    label.setColour (juce::Label::textColourId, juce::Colour (0xff00ffff));
    label.setFont (getComboBoxFont (box));
}
