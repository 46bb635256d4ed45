#pragma once
#include "processor/PluginIdentity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The About box's content: maker, product and version, a notice, and the support and web links.
class AboutSection : public juce::Component
{
public:
    explicit AboutSection (const juce::String& versionText);
    ~AboutSection() override;

    void resized() override;

    static constexpr const char* supportAddress = PluginIdentity::supportAddress;
    static constexpr const char* websiteHost = PluginIdentity::websiteHost;

    juce::Label versionLabel;
    juce::HyperlinkButton contactLink;
    juce::Label noticeLabel;
    juce::HyperlinkButton websiteLink;
    int fontHeight = 12;
    int lineHeight = 12;
    int topMargin = 10;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutSection)
};

// A small dialog shown as a child of the editor, never on the desktop. It deletes itself when closed.
class AboutWindow : public juce::DialogWindow
{
public:
    AboutWindow (const juce::String& title, const juce::String& versionText);
    ~AboutWindow() override;

    void focusLost (juce::Component::FocusChangeType cause) override;
    void closeButtonPressed() override;
    bool escapeKeyPressed() override;

    // Called from the destructor, whatever closes the box (a key, a lost focus, a click, the editor).
    std::function<void()> onClosed;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutWindow)
};

// The translucent veil over the editor while the About box is open; a click on it closes the box.
class OverlayComponent : public juce::Component
{
public:
    explicit OverlayComponent (juce::Component::SafePointer<AboutWindow>& aboutWindow);
    ~OverlayComponent() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    juce::Component::SafePointer<AboutWindow>* aboutWindowRef;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverlayComponent)
};
