#pragma once

#include <juce_events/juce_events.h>

#include <vector>

// The interface scale is JUCE's desktop scale factor: one for the whole process, whatever number of
// editors are open in it. Each editor on the screen tells the largest scale it can be shown at (its
// limit); the scale shown is the user's choice or, where some editor has no room for that, the smallest
// limit. So one editor never raises what another had to lower, and a change of the scale, which makes
// every host resize its window, cannot start a contest between editors. An editor that is open but not on
// the screen (a host hides a closed plug-in window rather than deleting the editor) has no say until it is
// shown again. Message thread only.
class SharedScale : private juce::AsyncUpdater
{
public:
    class Member
    {
    public:
        virtual ~Member() = default;
        // The largest scale this editor could show once the user has chosen `choice`, as far as can be
        // told before trying it (the screen's size).
        virtual float limitForChoice (float choice) = 0;
        // The shared scale or choice has changed (the scale only when `scaleChanged`): show it.
        virtual void scaleShown (float shown, float chosen, bool scaleChanged) = 0;
    };

    SharedScale() = default;
    ~SharedScale() override;

    // An editor opens, not yet on the screen; the first one brings the user's stored choice.
    void join (Member& member, float storedChoice);
    // An editor closes; the others may then get a larger scale (decided later, not inside its destructor).
    void leave (Member& member);

    // An editor comes onto the screen, where it can be shown at most at `limit`, or leaves it. Decided
    // later, as a closing editor is.
    void setOnScreen (Member& member, bool onScreen, float limit);

    float chosen() const;

    // The user's choice: every editor's limit becomes what it may show at that choice, and all show it. The
    // choice in force, chosen again (an editor that opens applies the stored one), keeps what each editor
    // has learnt of its window: it only makes the scale and the choice shown.
    void choose (float scale);

    // This editor can be shown at most at `scale`. Returns whether that changed the scale shown (every
    // member has then been told).
    bool setLimit (Member& member, float scale);

private:
    struct Entry
    {
        Member* member;
        float limit;
        bool onScreen;
    };

    Entry* find (const Member& member);
    // The scale shown: the choice or the smallest limit of an editor on the screen, whichever is smaller.
    float decided() const;
    void handleAsyncUpdate() override;
    bool apply (bool choiceChanged);

    std::vector<Entry> members;
    float choice = 1.0f;

    JUCE_DECLARE_NON_COPYABLE (SharedScale)
};
