// JUCE's own loading of the X library, so that the handler is set in the library that JUCE's windows use.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/DesktopWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

bool prepareDesktopWindows()
{
    if (juce::Desktop::getInstance().isHeadless())
        return false;

#if JUCE_LINUX || JUCE_BSD
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return false;
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
#endif
    return true;
}
