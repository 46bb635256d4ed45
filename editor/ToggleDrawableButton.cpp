/*
 * ToggleDrawableButton owns its look-and-feel, which holds the on and off drawables and a padding.
 * drawTickBox picks the drawable for the toggle state and renders it into an image at its natural
 * size. It then fits that image to the button keeping its aspect ratio, converts it to physical
 * pixels with rescaleForDisplay, and draws it centred. The button installs the look-and-feel on
 * construction and detaches it on destruction. TitledToggleDrawableButton stacks a 13-pixel
 * caption over such a button.
 */
#include "editor/ToggleDrawableButton.h"

#include "editor/HostKeys.h"
#include "editor/SafeConvert.h"

#include <cmath>

juce::Image rescaleForDisplay (const juce::Image& image, int targetWidth, int targetHeight)
{
    auto copy = image.createCopy();

    auto& desktop = juce::Desktop::getInstance();
    juce::Point<int> origin;
    // The scale comes from the display holding the first desktop component's top-left corner; with
    // no components the origin stays at (0, 0).
    if (desktop.getNumComponents() > 0)
        origin = desktop.getComponent (0)->getScreenPosition();

    float scale = 1.0f;
    if (const auto* display = desktop.getDisplays().getDisplayForPoint (origin))
        scale = (float)display->scale;

    // For example, a 40x20 target on a display of scale 2 gives 80x40 pixels.
    const int w = truncateToInt ((float)targetWidth * scale);
    const int h = truncateToInt ((float)targetHeight * scale);
    if (w <= 0 || h <= 0 || !copy.isValid())
        return {};

    // Halving while the source is more than twice the target: 400x400 to 40x40 goes 200, 100, then
    // jmax(50, 40) = 50, which stops the loop, and the final rescale gives 40. jmax keeps every
    // step from undershooting the target.
    while (copy.getWidth() > 2 * w || copy.getHeight() > 2 * h)
        copy = copy.rescaled (juce::jmax (copy.getWidth() / 2, w), juce::jmax (copy.getHeight() / 2, h));

    return copy.rescaled (w, h);
}

ToggleDrawableButton::ToggleDrawableButtonLF::ToggleDrawableButtonLF() = default;
ToggleDrawableButton::ToggleDrawableButtonLF::~ToggleDrawableButtonLF() = default;

void ToggleDrawableButton::ToggleDrawableButtonLF::drawTickBox (juce::Graphics& g, juce::Component&, float,
                                                                float, float w, float h, bool ticked, bool,
                                                                bool shouldDrawButtonAsHighlighted,
                                                                bool shouldDrawButtonAsDown)
{
    // When both flags are set the later call wins, so a pressed button draws at 0.8.
    if (shouldDrawButtonAsHighlighted)
        g.setOpacity (0.9f);
    if (shouldDrawButtonAsDown)
        g.setOpacity (0.8f);

    // The padding is taken off each dimension once, not once per side.
    const float fitWidth = w - drawablePadding;
    const float fitHeight = h - drawablePadding;

    auto* icon = ticked ? drawableOn.get() : drawableOff.get();
    if (icon == nullptr || fitWidth <= 0.0f || fitHeight <= 0.0f)
        return;

    const auto bounds = icon->getDrawableBounds();
    const float bw = bounds.getWidth(), bh = bounds.getHeight();
    // Written as a negation so that NaN bounds are rejected along with icons under one unit.
    if (!(bw >= 1.0f && bh >= 1.0f))
        return;

    // Transparent image at the icon's own size; the Graphics in the inner scope only draws into
    // it.
    juce::Image image (juce::Image::ARGB, (int)bw, (int)bh, true);
    {
        juce::Graphics imageGraphics (image);
        icon->draw (imageGraphics, 1.0f,
                    juce::RectanglePlacement (juce::RectanglePlacement::centred)
                        .getTransformToFit (bounds, {0.0f, 0.0f, bw, bh}));
    }

    // Uniform scale that fits both ways: a 100x50 icon in a 40x40 fit gives s = min(0.4, 0.8) =
    // 0.4, so 40x20.
    const float s = juce::jmin (fitWidth / bw, fitHeight / bh);
    const int tw = truncateToInt (std::round (bw * s));
    const int th = truncateToInt (std::round (bh * s));

    // The image may now hold more pixels than tw x th, and drawImage below squeezes it into that
    // logical area, so scaled displays get full resolution.
    image = rescaleForDisplay (image, tw, th);
    if (!image.isValid())
        return;

    // Centred in the full button, not the padded area: the 40x20 example in a 40x40 button gets dx
    // 0, dy 10.
    const int dx = (int)(((float)w - (float)tw) * 0.5f);
    const int dy = (int)(((float)h - (float)th) * 0.5f);
    g.drawImage (image, dx, dy, tw, th, 0, 0, image.getWidth(), image.getHeight());
}

ToggleDrawableButton::ToggleDrawableButton()
{
    // The destructor body clears this before the toggleLookAndFeel member itself is destroyed.
    setLookAndFeel (&toggleLookAndFeel);
    leaveKeysToHost (*this); // else Return after a click would switch it back
}

ToggleDrawableButton::~ToggleDrawableButton()
{
    setLookAndFeel (nullptr);
}

TitledToggleDrawableButton::TitledToggleDrawableButton()
{
    titleLabel.setVisible (true);
    // Each child is made visible before it is added, and index -1 puts it on top of the earlier
    // ones.
    addChildComponent (titleLabel, -1);
    toggleButton.setVisible (true);
    addChildComponent (toggleButton, -1);

    titleLabel.setText ({}, juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f));
    titleLabel.setJustificationType (juce::Justification::centred);
}

TitledToggleDrawableButton::~TitledToggleDrawableButton() = default;

void TitledToggleDrawableButton::resized()
{
    // The caption takes the top 13 pixels, and the toggle starts at 16, leaving a 3-pixel gap.
    titleLabel.setBounds (0, 0, getWidth(), 13);
    toggleButton.setBounds (0, 16, getWidth(), getHeight() - 16);
}
