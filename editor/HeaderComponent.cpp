/*
 * Builds the editor's top bar: a title label in a face loaded from embedded font data, a clickable
 * logo, and a row of four icon toggles, each bound to a parameter through a button attachment.
 * HeaderComponent lays out the logo, the title and the toggle row from left to right and passes
 * presses on the logo to onClick. HeaderControls creates the toggles from a table and places them
 * from the right edge inward, showing the channel-link toggle only when the context reports a
 * stereo stream.
 */
#include "editor/HeaderComponent.h"

#include "QuellarBinaryData.h"

TitleComponent::TitleComponent() : juce::Label (juce::String(), juce::String())
{
    // The typeface is held in a member, so it lives as long as the label that draws with it.
    typeface = juce::Typeface::createSystemTypefaceFor (QuellarBinaryData::MontserratBold_ttf,
                                                        (size_t)QuellarBinaryData::MontserratBold_ttfSize);
    setFont (juce::Font (typeface).withHeight (25.0f));
    setColour (juce::Label::textColourId, juce::Colours::white);
}

TitleComponent::~TitleComponent() = default;

namespace
{
// One row per toggle: the caption, the parameter ID (also used as the button's component ID), the
// tooltip, and the embedded image data with its byte size for the on and off icons.
struct ToggleSpec
{
    const char* title;
    const char* id;
    const char* tooltip;
    const char* onData;
    int onSize;
    const char* offData;
    int offSize;
};

// Returns null when the data is not an image format that JUCE can read, and the callers check for
// that.
std::unique_ptr<juce::Drawable> iconFrom (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t)size);
}
} // namespace

HeaderControls::HeaderControls (UIContext& context) : uiContext (&context)
{
    // The button, spec and attachment arrays are parallel: index i of each belongs to the same
    // toggle, so their orders must stay the same.
    TitledToggleDrawableButton* buttons[] = {&bypassButton, &roomOnlyButton, &spectralFocusButton,
                                             &linkButton};
    const ToggleSpec specs[] = {
        {"Bypass", "bypass", "bypass all processing", QuellarBinaryData::bypassOn_svg,
         QuellarBinaryData::bypassOn_svgSize, QuellarBinaryData::bypassOff_svg,
         QuellarBinaryData::bypassOff_svgSize},
        {"Room Only", "difference", "listen to only removed reverb components",
         QuellarBinaryData::roomOnlyOn_svg, QuellarBinaryData::roomOnlyOn_svgSize,
         QuellarBinaryData::roomOnlyOff_svg, QuellarBinaryData::roomOnlyOff_svgSize},
        {"SpectralFocus", "spectralfocus", "switch between broadband and spectralfocus mode",
         QuellarBinaryData::spectralFocusOn_svg, QuellarBinaryData::spectralFocusOn_svgSize,
         QuellarBinaryData::spectralFocusOff_svg, QuellarBinaryData::spectralFocusOff_svgSize},
        {"Link L+R", "link_channels", "link or unlink stereo channels (unlink consumes more CPU)",
         QuellarBinaryData::linkOn_svg, QuellarBinaryData::linkOn_svgSize, QuellarBinaryData::linkOff_svg,
         QuellarBinaryData::linkOff_svgSize},
    };

    for (auto* button : buttons)
        addAndMakeVisible (button);

    for (int i = 0; i < 4; ++i)
        buttons[i]->toggleButton.setComponentID (specs[i].id);

    for (int i = 0; i < 4; ++i)
    {
        auto onIcon = iconFrom (specs[i].onData, specs[i].onSize);
        auto offIcon = iconFrom (specs[i].offData, specs[i].offSize);
        auto& lf = buttons[i]->toggleButton.toggleLookAndFeel;
        // A missing icon leaves that state's drawable null rather than stopping the construction.
        lf.drawableOff = offIcon != nullptr ? offIcon->createCopy() : nullptr;
        lf.drawableOn = onIcon != nullptr ? onIcon->createCopy() : nullptr;
        buttons[i]->titleLabel.setText (specs[i].title, juce::dontSendNotification);
        buttons[i]->toggleButton.setTooltip (specs[i].tooltip);
    }

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>* attachments[] = {
        &bypassButtonAttachment, &roomOnlyButtonAttachment, &spectralFocusButtonAttachment,
        &linkButtonAttachment};
    // Attachments come last, once each button has its ID, icons and caption; each one keeps a
    // button and the parameter of the same ID in step in both directions.
    for (int i = 0; i < 4; ++i)
        *attachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
            *uiContext->valueTreeState, specs[i].id, buttons[i]->toggleButton);
}

HeaderControls::~HeaderControls()
{
    // The attachments are released before the buttons they are attached to are destroyed.
    bypassButtonAttachment.reset();
    roomOnlyButtonAttachment.reset();
    spectralFocusButtonAttachment.reset();
    linkButtonAttachment.reset();
}

void HeaderControls::resized()
{
    // This is read again at every layout, so the link toggle appears or disappears only when the
    // header is laid out again.
    linkButton.setVisible (uiContext->isStereo.load());

    auto area = getLocalBounds();
    area.removeFromTop (juce::jmin (3, area.getHeight()));

    // Each jmin keeps the taken width within what is left, so a narrow header gives empty bounds
    // rather than negative ones. At full size the row needs 50 + 8 + 80 + 88 + 15 + 46 = 287
    // pixels, which fits in the 300 the header gives it.
    const auto place = [&area] (TitledToggleDrawableButton& button, float padding, int width)
    {
        button.toggleButton.toggleLookAndFeel.drawablePadding = padding;
        button.setBounds (area.removeFromRight (juce::jmin (width, area.getWidth())));
    };

    place (bypassButton, 6.0f, 50);
    area.removeFromRight (juce::jmin (8, area.getWidth()));
    place (roomOnlyButton, 5.0f, 80);
    place (spectralFocusButton, 5.0f, 88);
    area.removeFromRight (juce::jmin (15, area.getWidth()));
    place (linkButton, 8.0f, 46);
}

HeaderComponent::HeaderComponent (UIContext& context)
    : logoComponent (juce::String()), uiContext (context), headerControls (context)
{
    addAndMakeVisible (title);
    title.setText (juce::CharPointer_UTF8 ("Quellar\xe2\x80\x8a\xc2\xb2"), juce::dontSendNotification);
    title.setJustificationType (juce::Justification::bottomLeft);
    title.setBorderSize (juce::BorderSize<int> (0, 2, 0, 0));

    addAndMakeVisible (logoComponent);
    addAndMakeVisible (headerControls);

    logo = juce::ImageCache::getFromMemory (QuellarBinaryData::logo_png, QuellarBinaryData::logo_pngSize);
    logoComponent.setImage (logo, juce::RectanglePlacement::centred);

    // The header listens to the logo's mouse events. Because it takes no clicks itself but lets
    // its children take them, only presses on the logo or on the toggles register.
    logoComponent.addMouseListener (this, false);
    setInterceptsMouseClicks (false, true);
}

HeaderComponent::~HeaderComponent()
{
    logoComponent.removeMouseListener (this);
}

void HeaderComponent::mouseDown (const juce::MouseEvent& e)
{
    // Only the logo's own presses reach here; the header itself takes no clicks.
    if (e.eventComponent == &logoComponent && onClick)
        onClick();
}

// Draws nothing, so the editor's own background shows behind the header.
void HeaderComponent::paint (juce::Graphics&) {}

void HeaderComponent::resized()
{
    auto area = getLocalBounds();
    logoComponent.setBounds (area.removeFromLeft (juce::jmin (48, area.getWidth())));
    title.setBounds (area.removeFromLeft (juce::jmin (150, area.getWidth())));
    headerControls.setBounds (area.removeFromRight (juce::jmin (300, area.getWidth())));
}
