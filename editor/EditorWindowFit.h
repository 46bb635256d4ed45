#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Keeps the window that holds the editor at the editor's own size at the interface scale.
//
// When the desktop scale factor changes, JUCE's plug-in wrappers and the Standalone keep their window's
// pixel size and squeeze the editor into what that is at the new scale. Asking again for the editor's own
// size makes each of them resize its window to match (and tell its host). A host that does not give the
// room within a few seconds leaves the footer out of reach: then the interface falls back to the largest
// scale that fits the window it has, so the choice can always be made again.
class EditorWindowFit : private juce::AsyncUpdater, private juce::Timer
{
public:
    // fallBack is given the largest scale factor at which the editor fits the room it has, and returns
    // false when no smaller scale is left to choose.
    EditorWindowFit (juce::Component& editorToFit, std::function<bool (float)> fallBack);
    ~EditorWindowFit() override;

    // Sets the editor's size by its own rule, and from then on keeps its window at that size.
    void setEditorSize (int width, int height);

    // Called from the editor's resized(): a size other than the editor's own came from its window.
    void editorResized();

    // Whether the editor has its own size and lies wholly within its window and its screen.
    bool windowShowsEditor() const;

    // How long a host may take to give the window its new size before the scale falls back.
    static constexpr int settleMs = 2000;
    static constexpr int checkIntervalMs = 100;
    // Requests for the editor's size per change, so that a host that squeezes it back every time is not
    // asked forever.
    static constexpr int maxRequests = 3;

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;
    void requestSize();
    void startChecking();
    void keepWindowOnScreen();
    bool hasOwnSize() const;
    float largestScaleThatFits() const;

    juce::Component& editor;
    std::function<bool (float)> fallBackToScale;
    int wantedWidth = 0, wantedHeight = 0;
    int requests = 0;
    juce::uint32 deadline = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindowFit)
};
