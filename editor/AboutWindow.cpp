/*
 * Builds the About dialog and the veil shown beneath it. AboutSection lays out its four children
 * on a grid counted in line heights. AboutWindow owns that section as its content and deletes
 * itself on its close button, on Escape or on some focus changes, running onClosed from its
 * destructor. OverlayComponent holds a pointer to a SafePointer kept by its owner, so a click on
 * the veil deletes the dialog only while it still exists, and then hides the veil.
 */
#include "editor/AboutWindow.h"

// The contact link is a mailto URL whose subject parameter carries the version text.
AboutSection::AboutSection (const juce::String& versionText)
    : contactLink (supportAddress, juce::URL (juce::String ("mailto:") + supportAddress)
                                       .withParameter ("subject", "Quellar Version:" + versionText)),
      websiteLink (websiteHost, juce::URL (juce::String ("https://") + websiteHost))
{
    addAndMakeVisible (versionLabel);
    addAndMakeVisible (contactLink);
    addAndMakeVisible (noticeLabel);
    addAndMakeVisible (websiteLink);

    const juce::Font font ((float)fontHeight);
    versionLabel.setFont (font);
    contactLink.setFont (font, false, juce::Justification::left);
    noticeLabel.setFont (font);
    websiteLink.setFont (font, false, juce::Justification::left);

    versionLabel.setText ("Corvane Quellar\nVersion: " + versionText, juce::dontSendNotification);
    noticeLabel.setText (
        juce::CharPointer_UTF8 ("Quellar\xc2\xb2 \xc2\xa9 corvane. All software owned by corvane.\n"
                                "All rights reserved.\n"
                                "\n"
                                "Plug-in technology: JUCE."),
        juce::dontSendNotification);

    setSize (200, 160);
}

AboutSection::~AboutSection() = default;

void AboutSection::resized()
{
    // Rows are counted in lineHeight units from topMargin: the version takes rows 0 to 1, the
    // notice rows 3 to 7, and the links rows 9 and 10. With the defaults (12 and 10), the website
    // link spans 130 to 142, inside the 160-high box.
    const int l = lineHeight, y0 = topMargin, w = getWidth();
    versionLabel.setBounds (10, y0, w - 20, 2 * l);
    noticeLabel.setBounds (10, y0 + 3 * l, w - 20, 5 * l);
    contactLink.setBounds (15, y0 + 9 * l, w - 20, l);
    websiteLink.setBounds (15, y0 + 10 * l, w - 20, l);
}

AboutWindow::AboutWindow (const juce::String& title, const juce::String& versionText)
    : juce::DialogWindow (title, juce::Colour (0xff141414), true, false, 1.0f)
{
    setSize (200, 160);
    setResizable (false, false);
    // The window owns the section and deletes it with itself; true resizes the window to the
    // content's 200 by 160.
    setContentOwned (new AboutSection (versionText), true);
    setTitleBarHeight (0);
    setVisible (true);
}

AboutWindow::~AboutWindow()
{
    // Runs while the window is being destroyed, so the callback must not use this window.
    if (onClosed != nullptr)
        onClosed();
}

void AboutWindow::focusLost (juce::Component::FocusChangeType)
{
    // Closes only when the active top-level window has this name, compared ignoring case; with no
    // active window, or any other, the box stays.
    if (auto* active = juce::TopLevelWindow::getActiveTopLevelWindow())
        if (active->getName().equalsIgnoreCase ("Quellar2"))
            delete this;
}

void AboutWindow::closeButtonPressed()
{
    // Nothing may touch a member after this deletion.
    delete this;
}

bool AboutWindow::escapeKeyPressed()
{
    // The return value reads no member, so returning after the deletion is fine; true marks the
    // key as handled.
    delete this;
    return true;
}

OverlayComponent::OverlayComponent (juce::Component::SafePointer<AboutWindow>& aboutWindow)
    : aboutWindowRef (&aboutWindow)
{
}

OverlayComponent::~OverlayComponent() = default;

void OverlayComponent::mouseDown (const juce::MouseEvent&)
{
    // The SafePointer is null once the dialog has deleted itself another way, so no second
    // deletion happens; the veil is hidden in both cases.
    if (auto* window = aboutWindowRef->getComponent())
        delete window;
    setVisible (false);
}

void OverlayComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x33ffffff));
    g.fillAll();
}
