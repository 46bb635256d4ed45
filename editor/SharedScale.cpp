#include "editor/SharedScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

SharedScale::~SharedScale()
{
    cancelPendingUpdate();
}

void SharedScale::join (Member& member, float storedChoice)
{
    if (members.empty())
        choice = storedChoice;
    members.emplace_back (&member, choice);
}

void SharedScale::leave (Member& member)
{
    members.erase (std::remove_if (members.begin(), members.end(),
                                   [&member] (const auto& entry) { return entry.first == &member; }),
                   members.end());
    if (!members.empty())
        triggerAsyncUpdate();
}

void SharedScale::choose (float scale)
{
    choice = scale;
    for (auto& [member, limit] : members)
        limit = member->limitForChoice (scale);
    apply (true);
}

bool SharedScale::setLimit (Member& member, float scale)
{
    for (auto& [entry, limit] : members)
        if (entry == &member)
            limit = scale;
    return apply (false);
}

float SharedScale::decided() const
{
    float scale = choice;
    for (const auto& entry : members)
        scale = std::min (scale, entry.second);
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
    // A member's reaction cannot make another join or leave, but a copy keeps the walk safe anyway.
    const auto toTell = members;
    for (const auto& entry : toTell)
        entry.first->scaleShown (shown, choice, scaleChanged);
    return scaleChanged;
}
