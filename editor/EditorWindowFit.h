#pragma once

#include "editor/OnScreenWatch.h"
#include "editor/SharedScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Keeps the window that holds the editor at the editor's own size at the interface scale, and the footer
// (where the scale is chosen) within reach when there is no room for that.
//
// When the desktop scale factor changes, JUCE's plug-in wrappers and the Standalone keep their window's
// pixel size and squeeze the editor into what that is at the new scale. Asking again for the editor's own
// size makes each of them resize its window to match (and tell its host). When the screen cannot hold the
// window at the chosen scale, or a host does not give the room within a few seconds, the editor is shown
// at the largest offered scale that fits. That scale is only shown: the user's choice stays as it is
// stored and comes back as soon as there is room for it (a smaller editor, a host that resizes late, the
// next editor). The scale is the process's, so with several editors open it is the one that every one of
// them has room for (SharedScale). An editor that is not on the screen has no say in it; when it comes
// onto the screen (its window opens, or a host shows again the window it had hidden) it is fitted anew.
class EditorWindowFit : private SharedScale::Member,
                        private juce::AsyncUpdater,
                        private juce::Timer,
                        private juce::ComponentListener
{
public:
    // scales: the offered scale factors, ascending. storedChoice gives the user's choice as stored, which
    // the first editor of the process brings; showScale shows the scale in force and the choice.
    EditorWindowFit (juce::Component& editorToFit, std::vector<float> scales,
                     std::function<float()> storedChoice,
                     std::function<void (float shown, float chosen)> showScale);
    ~EditorWindowFit() override;

    // The user chose a scale: it is every open editor's.
    void choose (float scale);

    // Sets the editor's size by its own rule, and from then on keeps its window at that size.
    void setEditorSize (int width, int height);

    // Called from the editor's resized(): a size other than the editor's own came from its window.
    void editorResized();

    // Whether the editor has its own size and lies wholly within its window, the host's windows around it
    // and its screen.
    bool windowShowsEditor() const;

    // The largest of the ascending `scales` that is at most `limit`, or the smallest when none is.
    static float largestScaleWithin (const std::vector<float>& scales, float limit);

    // Whether the millisecond counter has reached `deadline`; right across the counter's wrap, for
    // deadlines less than 2^31 ms away.
    static bool hasReached (juce::uint32 now, juce::uint32 deadline);

    // The area of the screen that a window at `windowBounds` (logical pixels) may use; replaceable so that
    // a test can stand in a smaller screen.
    std::function<juce::Rectangle<int> (juce::Rectangle<int> windowBounds)> screenArea;

    // How long a host may take to give the window its new size before a smaller scale is shown.
    static constexpr int settleMs = 2000;
    static constexpr int checkIntervalMs = 100;
    // How often, while a smaller scale than the chosen one is shown, the room is measured again.
    static constexpr int watchIntervalMs = 250;
    // Requests for the editor's size per change, so that a host that squeezes it back every time is not
    // asked forever.
    static constexpr int maxRequests = 3;

private:
    float limitForChoice (float choice) override;
    void scaleShown (float shown, float chosen, bool scaleChanged) override;
    void handleAsyncUpdate() override;
    void componentParentHierarchyChanged (juce::Component&) override;
    void componentVisibilityChanged (juce::Component&) override;
    void onScreenChanged (bool onScreen);
    void timerCallback() override;
    void requestSize();
    void startChecking();
    bool showLargerScaleIfRoom();
    void watchWhileBelowChoice();
    void keepWindowOnScreen();
    bool hasOwnSize() const;
    float currentScale() const;
    float chosen() const;
    float scaleThatFitsScreen() const;
    float scaleThatFits() const;

    juce::Component& editor;
    const std::vector<float> offeredScales;
    juce::SharedResourcePointer<SharedScale> shared;
    std::function<void (float, float)> showAt;
    int wantedWidth = 0, wantedHeight = 0;
    int requests = 0;
    bool checking = false;
    bool onNewWindow = false;
    juce::uint32 deadline = 0;
    OnScreenWatch screenWatch;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorWindowFit)
};
