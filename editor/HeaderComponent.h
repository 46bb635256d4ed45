#pragma once

#include "editor/ToggleDrawableButton.h"
#include "processor/UIContext.h"

#include <functional>
#include <memory>

// The product title, drawn in the embedded Montserrat Bold face.
class TitleComponent : public juce::Label
{
public:
    TitleComponent();
    ~TitleComponent() override;

    juce::Typeface::Ptr typeface;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TitleComponent)
};

// The row of four captioned icon toggles bound to "bypass", "difference", "spectralfocus" and
// "link_channels"; the last is shown only for a stereo stream.
class HeaderControls : public juce::Component
{
public:
    explicit HeaderControls (UIContext& context);
    ~HeaderControls() override;

    void resized() override;

    TitledToggleDrawableButton bypassButton;
    TitledToggleDrawableButton roomOnlyButton;
    TitledToggleDrawableButton spectralFocusButton;
    TitledToggleDrawableButton linkButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassButtonAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> roomOnlyButtonAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> spectralFocusButtonAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> linkButtonAttachment;
    UIContext* uiContext;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderControls)
};

// The bar across the top of the editor: logo, title and the toggle row. A press on the logo calls onClick.
class HeaderComponent : public juce::Component
{
public:
    explicit HeaderComponent (UIContext& context);
    ~HeaderComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Image logo;
    juce::ImageComponent logoComponent;
    TitleComponent title;
    UIContext& uiContext;
    HeaderControls headerControls;
    std::function<void()> onClick;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderComponent)
};
