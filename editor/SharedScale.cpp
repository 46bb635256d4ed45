/*
 * Keeps the member editors with their limits and on-screen flags and turns them into the process's
 * desktop scale factor. The desktop factor is set only in apply, which uses decided() and then
 * tells each member still listed. leave and setOnScreen post an asynchronous update, while choose
 * and setLimit apply at once.
 */
#include "editor/SharedScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

SharedScale::~SharedScale()
{
    // Drops a posted update so apply never runs on a destroyed list.
    cancelPendingUpdate();
}

void SharedScale::join (Member& member, float storedChoice)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const bool first = members.empty();
    if (first)
        choice = storedChoice;
    // A new member starts off the screen with its limit equal to the choice, so it has no say in
    // decided() until setOnScreen.
    members.push_back ({&member, choice, false});
    // A later editor shows the choice in force, which its own instance may have stored otherwise.
    if (!first)
        member.scaleShown (decided(), choice, false);
}

void SharedScale::leave (Member& member)
{
    JUCE_ASSERT_MESSAGE_THREAD
    members.erase (std::remove_if (members.begin(), members.end(),
                                   [&member] (const Entry& entry) { return entry.member == &member; }),
                   members.end());
    // With no members left nothing is reapplied, and the desktop keeps the last scale shown.
    if (!members.empty())
        triggerAsyncUpdate();
}

void SharedScale::setOnScreen (Member& member, bool onScreen, float limit)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* entry = find (member))
    {
        entry->onScreen = onScreen;
        entry->limit = limit;
        triggerAsyncUpdate();
    }
}

float SharedScale::chosen() const
{
    JUCE_ASSERT_MESSAGE_THREAD
    return choice;
}

void SharedScale::choose (float scale)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (scale != choice)
    {
        choice = scale;
        for (auto& entry : members)
            entry.limit = entry.member->limitForChoice (scale);
    }
    // apply(true) tells every member even when the scale stays, so each box shows the choice.
    apply (true);
}

bool SharedScale::setLimit (Member& member, float scale)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (auto* entry = find (member))
        entry->limit = scale;
    return apply (false);
}

SharedScale::Entry* SharedScale::find (const Member& member)
{
    const auto found = std::find_if (members.begin(), members.end(),
                                     [&member] (const Entry& entry) { return entry.member == &member; });
    return found != members.end() ? &*found : nullptr;
}

float SharedScale::decided() const
{
    // Example: choice 1.5, on-screen limits 1.0 and 1.2, and an off-screen one at 0.8 give 1.0.
    float scale = choice;
    for (const auto& entry : members)
        if (entry.onScreen)
            scale = std::min (scale, entry.limit);
    return scale;
}

void SharedScale::handleAsyncUpdate()
{
    apply (false);
}

bool SharedScale::apply (bool choiceChanged)
{
    auto& desktop = juce::Desktop::getInstance();
    const float shown = decided();
    const bool scaleChanged = shown != desktop.getGlobalScaleFactor();
    if (!scaleChanged && !choiceChanged)
        return false;

    desktop.setGlobalScaleFactor (shown);
    // A member's reaction may close another editor (a host can delete an editor from inside a resize):
    // each is told only while it is still a member.
    std::vector<Member*> toTell;
    for (const auto& entry : members)
        toTell.push_back (entry.member);
    for (auto* member : toTell)
        if (find (*member) != nullptr)
            member->scaleShown (shown, choice, scaleChanged);
    return scaleChanged;
}
