#pragma once

// Stand-ins for the windows hosts show the editor in, for the interface scale tests.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

inline float scaleFactor()
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

// A screen of the given size in pixels, in the logical pixels of the scale in force, as JUCE gives it.
inline std::function<juce::Rectangle<int> (juce::Rectangle<int>)> screenOfPixels (int width, int height)
{
    return [width, height] (juce::Rectangle<int>)
    { return (juce::Rectangle<float> ((float)width, (float)height) / scaleFactor()).toNearestInt(); };
}

// A host's window that the editor fills, as JUCE's plug-in wrappers lay it out, and that keeps its size in
// pixels when the scale changes, as every JUCE window does. What it does when the editor asks for a size
// of its own is the host's: sizeRequested().
class EditorFillingWindow : public juce::Component, private juce::ComponentListener
{
public:
    explicit EditorFillingWindow (juce::Component& editorToShow) : editor (editorToShow)
    {
        addAndMakeVisible (editor);
        editor.addComponentListener (this);
    }

    ~EditorFillingWindow() override
    {
        editor.removeComponentListener (this);
        removeChildComponent (&editor);
    }

    void resized() override
    {
        const juce::ScopedValueSetter<bool> laying (layingOut, true);
        editor.setBounds (getLocalBounds());
    }

protected:
    // Puts the window on the desktop at the given bounds (logical pixels), or, given a window of the host's
    // own, into that window as JUCE's VST3 wrapper puts its window into the one its host gives it.
    void open (juce::Rectangle<int> bounds, void* hostsWindow = nullptr)
    {
        setBounds (bounds);
        addToDesktop (0, hostsWindow);
        setVisible (true);
    }

    // The editor has set a size of its own.
    virtual void sizeRequested() = 0;

    juce::Component& editor;

private:
    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && !layingOut)
            sizeRequested();
    }

    bool layingOut = false;
};

// A host's window that keeps its size: the editor's own size requests go unanswered.
class RefusingWindow : public EditorFillingWindow
{
public:
    RefusingWindow (juce::Component& editorToShow, juce::Rectangle<int> bounds)
        : EditorFillingWindow (editorToShow)
    {
        open (bounds);
    }

private:
    void sizeRequested() override {}
};
