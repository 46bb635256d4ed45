#include "editor/EditorWindowFit.h"

#include "editor/EmbeddedWindowSize.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
bool isInLv2Wrapper (juce::Component& editor)
{
    auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*> (&editor);
    return pluginEditor != nullptr &&
           pluginEditor->processor.wrapperType == juce::AudioProcessor::wrapperType_LV2;
}

// JUCE 7.0.5's LV2 wrapper (the editor's parent) asks its host for the editor's size in its own unscaled
// coordinates while it draws its window at the desktop scale, so a host that sizes its window from that
// request alone (Ardour) cuts the editor off at any scale above 100 %. Seen through a transform of the
// window's scale, the editor has its size in screen pixels: the wrapper asks for that, and then gets back
// its own size. The wrapper asks only when the editor's size changes.
void setSizeAskingLv2HostInScreenPixels (juce::Component& editor, int width, int height)
{
    auto* wrapper = editor.getParentComponent();
    auto* peer = editor.getPeer();
    if (wrapper == nullptr || peer == nullptr)
    {
        editor.setSize (width, height);
        return;
    }

    const auto toScreen = (float)(wrapper->getDesktopScaleFactor() * peer->getPlatformScaleFactor());
    const auto own = editor.getTransform();
    editor.setTransform (own.scaled (toScreen));
    if (editor.getWidth() == width && editor.getHeight() == height)
        editor.setSize (width, juce::jmax (1, height - 1));
    editor.setSize (width, height);
    editor.setTransform (own);
    // The wrapper lays the editor out in its own size, which the transform may have rounded up by a pixel;
    // taking its size back lays the editor out at its own.
    const auto area = wrapper->getLocalArea (&editor, juce::Rectangle<int> (width, height));
    wrapper->setSize (area.getWidth(), area.getHeight());
}

juce::Rectangle<int> displayArea (juce::Rectangle<int> windowBounds)
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (windowBounds))
        return display->userArea;
    return {};
}

// The scale at which `needed` (at `scale`) fits `room`, with a pixel of slack for the rounding of window
// sizes to whole pixels.
float scaleToFit (float scale, juce::Point<int> room, juce::Point<int> needed)
{
    if (needed.x <= 0 || needed.y <= 0)
        return std::numeric_limits<float>::max();
    return scale * std::min ((float)(room.x + 1) / (float)needed.x, (float)(room.y + 1) / (float)needed.y);
}
} // namespace

EditorWindowFit::EditorWindowFit (juce::Component& editorToFit, std::vector<float> scales,
                                  std::function<float()> storedChoice,
                                  std::function<void (float shown, float chosen)> showScale)
    : screenArea (displayArea), editor (editorToFit), offeredScales (std::move (scales)),
      showAt (std::move (showScale)),
      screenWatch (editorToFit, [this] (bool onScreen) { onScreenChanged (onScreen); })
{
    jassert (!offeredScales.empty() && std::is_sorted (offeredScales.begin(), offeredScales.end()));
    shared->join (*this, storedChoice());
    editor.addComponentListener (this);
}

EditorWindowFit::~EditorWindowFit()
{
    shared->leave (*this);
    editor.removeComponentListener (this);
    cancelPendingUpdate();
    stopTimer();
}

void EditorWindowFit::choose (float scale)
{
    shared->choose (scale);
}

float EditorWindowFit::limitForChoice (float choice)
{
    if (editor.getPeer() == nullptr || wantedWidth <= 0 || wantedHeight <= 0)
        return choice;
    // Whether a host gives the room is learnt by asking; that the screen cannot hold the window is known.
    return largestScaleWithin (offeredScales, std::min (choice, scaleThatFitsScreen()));
}

void EditorWindowFit::scaleShown (float shown, float chosenScale, bool scaleChanged)
{
    if (showAt)
        showAt (shown, chosenScale);
    if (!screenWatch.isOnScreen())
        return; // fitted when it comes onto the screen
    if (scaleChanged && wantedWidth > 0 && wantedHeight > 0)
    {
        // The wrappers keep their windows' pixel size when the scale changes: asking for the editor's
        // size at the new scale makes them resize.
        requests = 0;
        requestSize();
    }
    else if (!checking)
    {
        watchWhileBelowChoice();
    }
}

float EditorWindowFit::largestScaleWithin (const std::vector<float>& scales, float limit)
{
    float result = scales.empty() ? 1.0f : scales.front();
    for (const float scale : scales)
        if (scale <= limit * 1.0001f) // a computed limit may miss an offered scale by a rounding error
            result = scale;
    return result;
}

bool EditorWindowFit::hasReached (juce::uint32 now, juce::uint32 deadlineToReach)
{
    return (juce::int32) (now - deadlineToReach) >= 0;
}

void EditorWindowFit::setEditorSize (int width, int height)
{
    wantedWidth = width;
    wantedHeight = height;
    requests = 0;

    // A new size may fit the screen at the chosen scale again, or no longer at the one shown; a change
    // of the shared scale asks every editor for its size.
    if (editor.getPeer() != nullptr && shared->setLimit (*this, limitForChoice (chosen())))
        return;
    requestSize();
}

void EditorWindowFit::editorResized()
{
    if (!hasOwnSize() && requests < maxRequests)
        triggerAsyncUpdate(); // not from inside the window's own layout pass
}

void EditorWindowFit::componentParentHierarchyChanged (juce::Component&)
{
    // A window to show the editor in: its host learns the size at the scale in force, which the LV2
    // wrapper's own first request does not give when a scale other than 100 % is already in force.
    if (editor.getPeer() != nullptr)
    {
        onNewWindow = true;
        triggerAsyncUpdate();
    }
    screenWatch.check();
}

void EditorWindowFit::componentVisibilityChanged (juce::Component&)
{
    screenWatch.check();
}

void EditorWindowFit::onScreenChanged (bool onScreen)
{
    if (!onScreen)
    {
        // Nothing to fit off the screen, and no say in the scale.
        checking = false;
        stopTimer();
        shared->setOnScreen (*this, false, chosen());
        return;
    }

    // Fitted as an editor that opens: its say from what the screen holds, and its size asked for at the
    // scale in force, which its window may not have followed while it was hidden.
    shared->setOnScreen (*this, true, limitForChoice (chosen()));
    onNewWindow = true;
    triggerAsyncUpdate();
}

void EditorWindowFit::handleAsyncUpdate()
{
    screenWatch.check(); // a window just opened may have been shown since
    if (!screenWatch.isOnScreen())
        return;
    const bool newWindow = std::exchange (onNewWindow, false);
    if ((hasOwnSize() && !newWindow) || showLargerScaleIfRoom())
        return;

    if (!newWindow)
        ++requests;
    // The wrappers follow a size change of the editor: the Standalone fits its window to it, the VST3
    // and LV2 wrappers ask the host for it.
    requestSize();
}

void EditorWindowFit::requestSize()
{
    if (isInLv2Wrapper (editor))
        setSizeAskingLv2HostInScreenPixels (editor, wantedWidth, wantedHeight);
    else
        editor.setSize (wantedWidth, wantedHeight);
    EmbeddedWindowSize::publish (editor);
    if (screenWatch.isOnScreen())
        startChecking();
}

void EditorWindowFit::startChecking()
{
    checking = true;
    deadline = juce::Time::getMillisecondCounter() + (juce::uint32)settleMs;
    startTimer (checkIntervalMs);
}

bool EditorWindowFit::showLargerScaleIfRoom()
{
    const float scale = currentScale();
    if (wantedWidth <= 0 || wantedHeight <= 0 || scale >= chosen())
        return false;

    const float larger = largestScaleWithin (offeredScales, std::min (chosen(), scaleThatFits()));
    if (larger <= scale)
        return false;

    // Shown only when every other open editor has room for it too.
    return shared->setLimit (*this, larger);
}

void EditorWindowFit::watchWhileBelowChoice()
{
    if (currentScale() < chosen())
        startTimer (watchIntervalMs);
    else
        stopTimer();
}

void EditorWindowFit::timerCallback()
{
    if (!screenWatch.isOnScreen())
    {
        checking = false;
        stopTimer();
        return;
    }

    if (!checking)
    {
        // A smaller scale than the chosen one is shown: a host may have given the room since.
        showLargerScaleIfRoom();
        return;
    }

    if (windowShowsEditor())
    {
        checking = false;
        requests = 0;
        keepWindowOnScreen();
        watchWhileBelowChoice();
        return;
    }

    // A screen that cannot hold the window will not grow; a host may still be resizing its window.
    const float scale = currentScale();
    const bool screenTooSmall = scaleThatFitsScreen() < scale;
    if (!screenTooSmall && !hasReached (juce::Time::getMillisecondCounter(), deadline))
        return;

    checking = false;
    stopTimer();
    requests = 0;
    // Within one round the scale only goes down, so this ends at the smallest one.
    const float smaller = largestScaleWithin (offeredScales, std::min (scale, scaleThatFits()));
    if (smaller >= scale || !shared->setLimit (*this, smaller))
        watchWhileBelowChoice();
}

void EditorWindowFit::keepWindowOnScreen()
{
    // Only a window of its own (the Standalone's) is moved; an embedded one belongs to its host.
    auto* window = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (window == nullptr || !window->isOnDesktop())
        return;

    const auto bounds = window->getBounds();
    const auto area = screenArea (bounds);
    if (area.isEmpty())
        return;
    const auto inside = bounds.constrainedWithin (area);
    if (inside.getPosition() != bounds.getPosition())
        window->setTopLeftPosition (inside.getPosition());
}

bool EditorWindowFit::hasOwnSize() const
{
    return editor.getWidth() == wantedWidth && editor.getHeight() == wantedHeight;
}

float EditorWindowFit::currentScale() const
{
    return juce::Desktop::getInstance().getGlobalScaleFactor();
}

float EditorWindowFit::chosen() const
{
    return shared->chosen();
}

bool EditorWindowFit::windowShowsEditor() const
{
    if (!hasOwnSize())
        return false;

    auto* top = editor.getTopLevelComponent();
    if (top->getPeer() == nullptr)
        return true; // not on the screen: there is no window to fit

    const auto area = top->getLocalArea (&editor, editor.getLocalBounds());
    if (!top->getLocalBounds().contains (area))
        return false;

    // The host's windows around an embedded one clip it where they end, whatever its own size.
    if (const auto clip = EmbeddedWindowSize::visibleArea (*top))
        if (!clip->expanded (1).contains (area))
            return false;

    // A window larger than the screen cannot be moved so that the footer shows.
    const auto screen = screenArea (top->getScreenBounds());
    return screen.isEmpty() ||
           (top->getWidth() <= screen.getWidth() && top->getHeight() <= screen.getHeight());
}

float EditorWindowFit::scaleThatFitsScreen() const
{
    auto* top = editor.getTopLevelComponent();
    if (top->getPeer() == nullptr)
        return std::numeric_limits<float>::max();

    const auto screen = screenArea (top->getScreenBounds());
    if (screen.isEmpty())
        return std::numeric_limits<float>::max();

    // The window's own frame (title bar, border) around the editor scales with it.
    const auto area = top->getLocalArea (&editor, editor.getLocalBounds());
    const int frameWidth = juce::jmax (0, top->getWidth() - area.getWidth());
    const int frameHeight = juce::jmax (0, top->getHeight() - area.getHeight());
    return scaleToFit (currentScale(), {screen.getWidth(), screen.getHeight()},
                       {wantedWidth + frameWidth, wantedHeight + frameHeight});
}

float EditorWindowFit::scaleThatFits() const
{
    auto* top = editor.getTopLevelComponent();
    const float scale = currentScale();

    // The room the window gives the editor.
    const auto area = top->getLocalArea (&editor, editor.getLocalBounds());
    const juce::Point<int> wanted (wantedWidth, wantedHeight);
    float fits = scaleToFit (
        scale,
        {top->getWidth() - juce::jmax (0, area.getX()), top->getHeight() - juce::jmax (0, area.getY())},
        wanted);

    // The room the host's windows around it leave.
    if (const auto clip = EmbeddedWindowSize::visibleArea (*top))
        fits = std::min (fits, scaleToFit (scale, {clip->getWidth(), clip->getHeight()}, wanted));

    return std::min (fits, scaleThatFitsScreen());
}
