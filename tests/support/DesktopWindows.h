#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Lets a test program open real windows on an X display without a window manager (Xvfb). JUCE's window
// code reads a property that only a window manager creates and provokes X errors there; JUCE applications
// install an X error handler that ignores them, but a test program is not a JUCE application, and Xlib's
// default handler would end it. Call before the first window opens; returns false when there is no
// display to open windows on.
bool prepareDesktopWindows();

// Input as the user's mouse and keyboard make it, through the X server (its XTEST extension), so that the
// server decides which window gets it, as it does for real devices. The events arrive as the message loop
// runs. Both return false where the display has no such extension.
bool clickOnScreen (juce::Point<int> screenPosition);
bool pressKeyOnScreen (unsigned long keySymbol); // an X key symbol, e.g. XK_Escape (0xff1b)

// A host's plug-in window, as the Standalone's and JUCE-based hosts' are: a top-level window with a title
// bar that takes the size of the editor it shows, whenever the editor's size changes.
class FittingWindow : public juce::DocumentWindow
{
public:
    explicit FittingWindow (juce::Component& editor);
    ~FittingWindow() override;

    void closeButtonPressed() override {}
};
