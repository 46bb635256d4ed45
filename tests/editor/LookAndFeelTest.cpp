/*
 * Checks the custom look-and-feel classes through what they produce: colour lookups, chosen fonts
 * and typefaces, measured widths and item sizes, and pixels drawn into off-screen images. It also
 * covers the icon rescaling helper and the double-to-int conversion. Most tests build their own
 * look-and-feel or component with no editor; only the Roboto test opens one, because creating the
 * editor installs the default look-and-feel.
 */
#include "EditorFixture.h"

#include "editor/ComboBoxWithLabel.h"
#include "editor/CorvaneLookandFeel.h"
#include "editor/SafeConvert.h"
#include "editor/ToggleDrawableButton.h"

#include "QuellarBinaryData.h"

#include <cmath>
#include <limits>

TEST (CorvaneLookandFeel, ColourTableAndDefaults)
{
    CorvaneLookandFeel lf;
    juce::LookAndFeel_V4 plain;
    EXPECT_EQ (lf.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xff000000));
    EXPECT_EQ (lf.findColour (juce::Slider::thumbColourId), juce::Colour (0xff00ffff));
    EXPECT_EQ (lf.findColour (juce::HyperlinkButton::textColourId), juce::Colour (0xff00c8e6));
    EXPECT_EQ (lf.findColour (juce::TableHeaderComponent::backgroundColourId), juce::Colour (0xff1e1e1e));
    EXPECT_EQ (lf.findColour (juce::ScrollBar::thumbColourId), juce::Colour (0xff00ffff));
    // These ids are ones the custom table leaves alone, so they must match a plain LookAndFeel_V4.
    for (int id :
         {(int)juce::Label::textColourId, (int)juce::ToggleButton::textColourId,
          (int)juce::PopupMenu::highlightedTextColourId, (int)juce::ResizableWindow::backgroundColourId})
        EXPECT_EQ (lf.findColour (id), plain.findColour (id)) << std::hex << id;
    ASSERT_NE (lf.getRobotoTypeface(), nullptr);
    EXPECT_EQ (lf.getRobotoTypeface()->getName(), "Roboto");
}

TEST_F (EditorTest, DefaultFontsRenderInRoboto)
{
    openEditor();
    // openEditor installs the editor's look-and-feel as the default, so plain regular and bold
    // fonts must both resolve to the embedded Roboto face.
    auto& lf = juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (12.0f))->getName(), "Roboto");
    EXPECT_EQ (lf.getTypefaceForFont (juce::Font (14.0f, juce::Font::bold))->getName(), "Roboto");
}

TEST (CorvaneLookandFeel, TitleFaceHasTheTitleGlyphs)
{
    auto face = juce::Typeface::createSystemTypefaceFor (QuellarBinaryData::MontserratBold_ttf,
                                                         (size_t)QuellarBinaryData::MontserratBold_ttfSize);
    ASSERT_NE (face, nullptr);
    EXPECT_TRUE (face->getName().startsWith ("Montserrat"));
    const juce::Font font = juce::Font (face).withHeight (25.0f);
    // U+E000 is a private-use code point the face does not cover, so its width is the
    // missing-glyph box's width, used below for comparison.
    const auto notdefWidth = font.getStringWidthFloat (juce::String::charToString ((juce::juce_wchar)0xe000));
    for (juce::juce_wchar c : {(juce::juce_wchar)'Q', (juce::juce_wchar)0x00b2})
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        face->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
        ASSERT_EQ (glyphs.size(), 1);
        // In a TrueType face glyph index 0 is the missing glyph, so a positive index means the
        // face really has the character.
        EXPECT_GT (glyphs[0], 0) << std::hex << (int)c;
    }
    // The hair space is a real, narrow space, not the missing-glyph box.
    const float hair = font.getStringWidthFloat (juce::String::charToString ((juce::juce_wchar)0x200a));
    EXPECT_GT (hair, 0.0f);
    EXPECT_LT (hair, font.getStringWidthFloat (" "));
    EXPECT_NE (hair, notdefWidth);
}

TEST (CorvaneLookandFeel, ToggleWidthFitsText)
{
    CorvaneLookandFeel lf;
    juce::ToggleButton button ("Sample");
    button.setLookAndFeel (&lf);
    button.setSize (10, 16);
    lf.changeToggleButtonWidthToFitText (button);
    // The width is the rounded-up text width plus fixed padding, and the font follows the button's
    // height: at 16 px tall the text is measured at 12 with 27 added, at 18 px at 13.5 with 29
    // added.
    EXPECT_EQ (button.getWidth(), (int)std::ceil (juce::Font (12.0f).getStringWidthFloat ("Sample")) + 27);
    button.setSize (10, 18);
    lf.changeToggleButtonWidthToFitText (button);
    EXPECT_EQ (button.getWidth(),
               (int)std::ceil (juce::Font (13.5f).getStringWidthFloat ("Sample")) + 15 + 14);
    button.setLookAndFeel (nullptr);
}

TEST (CorvaneLookandFeel, PopupMenuItemSizes)
{
    CorvaneLookandFeel lf;
    int w = 0, h = 0;
    // Text rows are 17 tall with no standard height and as wide as the text plus 34; separators
    // are 50 by 10. With a standard height of 24, text rows take 24 and separators shrink to 2.
    lf.getIdealPopupMenuItemSize ("Hide All", false, 0, w, h);
    EXPECT_EQ (h, 17);
    EXPECT_EQ (w, (int)std::ceil (lf.getPopupMenuFont().getStringWidthFloat ("Hide All")) + 34);
    lf.getIdealPopupMenuItemSize ({}, true, 0, w, h);
    EXPECT_EQ (w, 50);
    EXPECT_EQ (h, 10);
    lf.getIdealPopupMenuItemSize ("Hide All", false, 24, w, h);
    EXPECT_EQ (h, 24);
    lf.getIdealPopupMenuItemSize ({}, true, 24, w, h);
    EXPECT_EQ (h, 2);
}

TEST (CorvaneLookandFeel, TickBoxDrawsAnOutlineAndACyanDot)
{
    CorvaneLookandFeel lf;
    juce::ToggleButton button;
    juce::Image image (juce::Image::ARGB, 10, 10, true);
    {
        juce::Graphics g (image);
        lf.drawTickBox (g, button, 0, 0, 10, 10, true, true, false, false);
    }
    // In a ticked 10 by 10 box the centre is the opaque dot colour and the top edge's middle pixel
    // is covered by the outline.
    EXPECT_EQ (image.getPixelAt (5, 5).getARGB(), 0xff00ffffu);
    EXPECT_EQ (image.getPixelAt (5, 0).getAlpha() > 0, true); // outline

    juce::Image small (juce::Image::ARGB, 5, 5, true);
    {
        juce::Graphics g (small);
        lf.drawTickBox (g, button, 0, 0, 5, 5, true, true, false, false);
    }
    // At 5 by 5 the centre pixel is no longer the full dot colour.
    EXPECT_NE (small.getPixelAt (2, 2).getARGB(), 0xff00ffffu);
}

TEST (ComboBoxWithLabel, BoxLookAndFeelFontsAndArrow)
{
    ComboBoxWithLabel box;
    EXPECT_FLOAT_EQ (box.boxLookAndFeel.getComboBoxFont (box).getHeight(), 12.0f);
    EXPECT_FLOAT_EQ (box.boxLookAndFeel.getPopupMenuFont().getHeight(), 12.0f);
    // The box installs its own boxLookAndFeel, whose combo and popup fonts are both 12 tall.
    EXPECT_EQ (&box.getLookAndFeel(), &box.boxLookAndFeel);

    juce::Image image (juce::Image::ARGB, 60, 15, true);
    {
        juce::Graphics g (image);
        box.boxLookAndFeel.drawComboBox (g, 60, 15, false, 0, 0, 0, 0, box);
    }
    EXPECT_EQ (image.getPixelAt (20, 7).getARGB(), 0xff000000u);      // background
    EXPECT_EQ (image.getPixelAt (48, 7).getRed(), (juce::uint8)0xb4); // arrow: 0xc8 at alpha 0.9 over black
}

TEST (ToggleDrawableButton, RescaleHalvesTowardTheTarget)
{
    juce::Image big (juce::Image::ARGB, 700, 700, true);
    // The target is 22 by 22 logical pixels, so the result is 22 times the primary display's scale
    // wide, e.g. 44 at scale 2.
    const auto scaled = rescaleForDisplay (big, 22, 22);
    // Without a display (no X server) the icon keeps its size.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const float scale = display != nullptr ? (float)display->scale : 1.0f;
    EXPECT_EQ (scaled.getWidth(), (int)(22 * scale));
    // A zero target width yields an invalid image instead of a scaled one.
    EXPECT_FALSE (rescaleForDisplay (big, 0, 10).isValid());
}

TEST (ToggleDrawableButton, IconIsFittedAndCentred)
{
    ToggleDrawableButton toggle;
    auto& lf = toggle.toggleLookAndFeel;
    lf.drawableOff = juce::Drawable::createFromImageData (
        QuellarBinaryData::spectralFocusOff_svg, (size_t)QuellarBinaryData::spectralFocusOff_svgSize);
    lf.drawableOn = juce::Drawable::createFromImageData (QuellarBinaryData::spectralFocusOn_svg,
                                                         (size_t)QuellarBinaryData::spectralFocusOn_svgSize);
    ASSERT_NE (lf.drawableOn, nullptr);
    lf.drawablePadding = 6.0f;
    toggle.setSize (50, 30);

    // Despite the name, this returns the last fully opaque pixel in a row-by-row scan of the
    // snapshot, or a default Colour when none is opaque.
    const auto colourAtCentre = [&] (bool on)
    {
        toggle.setToggleState (on, juce::dontSendNotification);
        const auto image = toggle.createComponentSnapshot (toggle.getLocalBounds(), false, 1.0f);
        juce::Colour found;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 50; ++x)
                if (image.getPixelAt (x, y).getAlpha() == 255)
                    found = image.getPixelAt (x, y);
        return found;
    };
    EXPECT_EQ (colourAtCentre (true).getBlue(), 255);
    EXPECT_EQ (colourAtCentre (true).getRed(), 0);
    EXPECT_EQ (colourAtCentre (false).getRed(), 170);
}

TEST (SafeConvert, NotANumberAndHugeValues)
{
    // NaN gives the fallback (0 unless one is passed), values past int's range and infinities
    // clamp to its limits, and the rest truncate toward zero, so -2.7 gives -2.
    EXPECT_EQ (truncateToInt (std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ (truncateToInt (std::numeric_limits<double>::quiet_NaN(), 7), 7);
    EXPECT_EQ (truncateToInt (1e30), std::numeric_limits<int>::max());
    EXPECT_EQ (truncateToInt (-1e30), std::numeric_limits<int>::min());
    EXPECT_EQ (truncateToInt (std::numeric_limits<double>::infinity()), std::numeric_limits<int>::max());
    EXPECT_EQ (truncateToInt (-2.7), -2);
    EXPECT_EQ (truncateToInt (2.7), 2);
}

// The alert window itself is not built here: it goes on the desktop at once, and without a window manager
// (as under Xvfb) JUCE's X11 layer asks for window-state atoms that do not exist.
TEST (CorvaneLookandFeel, AlertWindowFonts)
{
    CorvaneLookandFeel lf;
    EXPECT_FLOAT_EQ (lf.getAlertWindowTitleFont().getHeight(), 17.0f);
    EXPECT_TRUE (lf.getAlertWindowTitleFont().isBold());
    EXPECT_FLOAT_EQ (lf.getAlertWindowMessageFont().getHeight(), 14.0f);
    EXPECT_FLOAT_EQ (lf.getAlertWindowFont().getHeight(), 16.0f);
}

TEST (CorvaneLookandFeel, PopupSeparatorAndComboArrow)
{
    CorvaneLookandFeel lf;
    juce::Image row (juce::Image::ARGB, 100, 10, true);
    {
        juce::Graphics g (row);
        // The first flag marks the item as a separator; in a 10 px row the line sits only on row 4
        // and, as the check at x 2 shows, stops short of the left edge.
        lf.drawPopupMenuItem (g, {0, 0, 100, 10}, true, true, false, false, false, {}, {}, nullptr, nullptr);
    }
    for (int y = 0; y < 10; ++y)
        EXPECT_EQ (row.getPixelAt (50, y).getAlpha() > 0, y == 4) << y;
    EXPECT_EQ (row.getPixelAt (2, 4).getAlpha(), 0);

    // No item selected: the arrow spans x 10 to 18 around the middle row.
    juce::ComboBox box;
    juce::Image image (juce::Image::ARGB, 60, 16, true);
    {
        juce::Graphics g (image);
        lf.drawComboBox (g, 60, 16, false, 0, 0, 0, 0, box);
    }
    // Both bounds start outside the image, so the first pixel above alpha 0x40 replaces them; the
    // check allows one pixel left of the arrow's nominal start.
    int left = 60, right = -1;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 60; ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0x40)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
            }
    EXPECT_GE (left, 9);
    EXPECT_LE (right, 18);
    EXPECT_EQ (image.getPixelAt (30, 8).getAlpha(), 0); // no background

    juce::Label label;
    box.setSize (80, 20);
    // In an 80 by 20 box the text label goes to (1, 6, 68, 14) with 14 px text.
    lf.positionComboBoxText (box, label);
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 6, 68, 14));
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xff00ffff));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 14.0f);
}
