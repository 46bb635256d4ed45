#include "editor/EditorWindowFit.h"

#include "editor/EmbeddedWindowSize.h"

#include <algorithm>

EditorWindowFit::EditorWindowFit (juce::Component& editorToFit, std::function<bool (float)> fallBack)
    : editor (editorToFit), fallBackToScale (std::move (fallBack))
{
}

EditorWindowFit::~EditorWindowFit()
{
    cancelPendingUpdate();
    stopTimer();
}

void EditorWindowFit::setEditorSize (int width, int height)
{
    wantedWidth = width;
    wantedHeight = height;
    requests = 0;
    requestSize();
}

void EditorWindowFit::editorResized()
{
    if (!hasOwnSize() && requests < maxRequests)
        triggerAsyncUpdate(); // not from inside the window's own layout pass
}

void EditorWindowFit::handleAsyncUpdate()
{
    if (hasOwnSize())
        return;

    ++requests;
    // The wrappers follow a size change of the editor: the Standalone fits its window to it, the VST3
    // and LV2 wrappers ask the host for it at the current scale.
    requestSize();
}

void EditorWindowFit::requestSize()
{
    editor.setSize (wantedWidth, wantedHeight);
    EmbeddedWindowSize::publish (editor);
    startChecking();
}

void EditorWindowFit::startChecking()
{
    deadline = juce::Time::getMillisecondCounter() + (juce::uint32)settleMs;
    startTimer (checkIntervalMs);
}

void EditorWindowFit::timerCallback()
{
    if (windowShowsEditor())
    {
        stopTimer();
        requests = 0;
        keepWindowOnScreen();
        return;
    }

    if (juce::Time::getMillisecondCounter() < deadline)
        return;

    stopTimer();
    requests = 0;
    // Choosing a smaller scale changes the window again, which starts the next round of checks; the
    // scale only ever goes down here, so this ends at the smallest one.
    if (fallBackToScale)
        fallBackToScale (largestScaleThatFits());
}

void EditorWindowFit::keepWindowOnScreen()
{
    // Only a window of its own (the Standalone's) is moved; an embedded one belongs to its host.
    auto* window = dynamic_cast<juce::ResizableWindow*> (editor.getTopLevelComponent());
    if (window == nullptr || !window->isOnDesktop())
        return;

    const auto bounds = window->getBounds();
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
    {
        const auto inside = bounds.constrainedWithin (display->userArea);
        if (inside.getPosition() != bounds.getPosition())
            window->setTopLeftPosition (inside.getPosition());
    }
}

bool EditorWindowFit::hasOwnSize() const
{
    return editor.getWidth() == wantedWidth && editor.getHeight() == wantedHeight;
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

    // A window larger than the screen cannot be moved so that the footer shows.
    if (const auto* display =
            juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds()))
        return top->getWidth() <= display->userArea.getWidth() &&
               top->getHeight() <= display->userArea.getHeight();

    return true;
}

float EditorWindowFit::largestScaleThatFits() const
{
    const float scale = juce::Desktop::getInstance().getGlobalScaleFactor();
    if (wantedWidth <= 0 || wantedHeight <= 0)
        return scale;

    // The room the window gives the editor, and the room the screen leaves for the window's own frame.
    auto* top = editor.getTopLevelComponent();
    const auto area = top->getLocalArea (&editor, editor.getLocalBounds());
    float roomWidth = (float)(top->getWidth() - juce::jmax (0, area.getX()));
    float roomHeight = (float)(top->getHeight() - juce::jmax (0, area.getY()));

    if (const auto* display =
            juce::Desktop::getInstance().getDisplays().getDisplayForRect (top->getScreenBounds()))
    {
        const int frameWidth = juce::jmax (0, top->getWidth() - area.getWidth());
        const int frameHeight = juce::jmax (0, top->getHeight() - area.getHeight());
        roomWidth = std::min (roomWidth, (float)(display->userArea.getWidth() - frameWidth));
        roomHeight = std::min (roomHeight, (float)(display->userArea.getHeight() - frameHeight));
    }

    // A pixel of slack: the window's size at the old scale is rounded to whole pixels.
    return scale *
           std::min ((roomWidth + 1.0f) / (float)wantedWidth, (roomHeight + 1.0f) / (float)wantedHeight);
}
