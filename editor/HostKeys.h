#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keys belong to the host: the plug-in's window often has the keyboard while the user works the host's
// transport, so a control takes the keyboard focus neither by a click nor by Tab, and a key that no open
// text entry uses is left unconsumed, for the plug-in wrapper to hand on to the host. A click on a knob's
// value text still opens a text entry, which takes the focus while it is open.
inline void leaveKeysToHost (juce::Component& control)
{
    control.setWantsKeyboardFocus (false);
}
