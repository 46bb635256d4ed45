/*
 * Polls every 250 ms from construction, and also on demand through check(). The callback fires
 * only when the shown-and-viewable state differs from the last state seen, which starts as
 * off-screen.
 */
#include "editor/OnScreenWatch.h"

#include "editor/EmbeddedWindowSize.h"

#include <utility>

OnScreenWatch::OnScreenWatch (juce::Component& componentToWatch, std::function<void (bool)> onChange)
    : component (componentToWatch), changed (std::move (onChange))
{
    startTimer (intervalMs);
}

OnScreenWatch::~OnScreenWatch()
{
    stopTimer();
}

void OnScreenWatch::check()
{
    const bool now =
        component.isShowing() && EmbeddedWindowSize::isViewable (*component.getTopLevelComponent());
    if (now == onScreen)
        return;
    onScreen = now;
    if (changed)
        changed (now);
}

void OnScreenWatch::timerCallback()
{
    check();
}
