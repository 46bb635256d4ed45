// JUCE's own loading of the X library, so that the handler is set in the library that JUCE's windows use.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "support/DesktopWindows.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>
#endif

bool prepareDesktopWindows()
{
    if (juce::Desktop::getInstance().isHeadless())
        return false;

#if JUCE_LINUX || JUCE_BSD
    if (juce::XWindowSystem::getInstance()->getDisplay() == nullptr)
        return false;
    // JUCE unloads the X library when it shuts down, and what the library still holds would then look
    // leaked to LeakSanitizer: keep it loaded for the life of the program.
    static void* const keptLoaded = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_NODELETE);
    juce::ignoreUnused (keptLoaded);
    juce::X11Symbols::getInstance()->xSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });
#endif
    return true;
}

FittingWindow::FittingWindow (juce::Component& editor)
    : juce::DocumentWindow ("Quellar2 host", juce::Colours::black, 0, true)
{
    setUsingNativeTitleBar (false);
    setContentNonOwned (&editor, true);
    setTopLeftPosition (40, 40);
    setVisible (true);
}

FittingWindow::~FittingWindow()
{
    clearContentComponent();
}
