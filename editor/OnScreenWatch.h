#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Tells when a component comes onto the screen and when it leaves it. JUCE tells a component of its own
// visibility and of a new window, but not when a window it is in is hidden or minimised, and a host that
// hides its plug-in window without deleting the editor (Ardour for a VST3) does not tell JUCE at all: only
// the X server knows. So besides looking when told, it looks every so often.
class OnScreenWatch : private juce::Timer
{
public:
    OnScreenWatch (juce::Component& componentToWatch, std::function<void (bool onScreen)> onChange);
    ~OnScreenWatch() override;

    bool isOnScreen() const { return onScreen; }

    // Looks now; calls onChange where that changed.
    void check();

    static constexpr int intervalMs = 250;

private:
    void timerCallback() override;

    juce::Component& component;
    std::function<void (bool)> changed;
    bool onScreen = false;

    JUCE_DECLARE_NON_COPYABLE (OnScreenWatch)
};
