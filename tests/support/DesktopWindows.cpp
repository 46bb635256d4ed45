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

namespace
{
// libXtst, loaded the way the X library itself is, so that the test programs need no link to it.
struct FakeInput
{
    FakeInput()
    {
#if JUCE_LINUX || JUCE_BSD
        if (auto* library = dlopen ("libXtst.so.6", RTLD_LAZY | RTLD_NODELETE))
        {
            motion = reinterpret_cast<Motion> (dlsym (library, "XTestFakeMotionEvent"));
            button = reinterpret_cast<Switch> (dlsym (library, "XTestFakeButtonEvent"));
            key = reinterpret_cast<Switch> (dlsym (library, "XTestFakeKeyEvent"));
        }
#endif
    }

    bool available() const
    {
        return motion != nullptr && button != nullptr && key != nullptr;
    }

    using Motion = int (*) (void* display, int screen, int x, int y, unsigned long delay);
    using Switch = int (*) (void* display, unsigned int which, int isPress, unsigned long delay);
    Motion motion = nullptr;
    Switch button = nullptr;
    Switch key = nullptr;
};

// Runs `send` with the display and the fake input functions, then hands the events to the server.
template <typename Send> bool sendFakeInput (Send&& send)
{
#if JUCE_LINUX || JUCE_BSD
    static const FakeInput input;
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr || !input.available())
        return false;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    send (display, input);
    juce::X11Symbols::getInstance()->xFlush (display);
    return true;
#else
    juce::ignoreUnused (send);
    return false;
#endif
}
} // namespace

bool clickOnScreen (juce::Point<int> screenPosition)
{
    return sendFakeInput (
        [&] (auto* display, const FakeInput& input)
        {
            input.motion (display, -1, screenPosition.x, screenPosition.y, 0);
            input.button (display, 1, 1, 0);
            input.button (display, 1, 0, 0);
        });
}

bool pressKeyOnScreen (unsigned long keySymbol)
{
    return sendFakeInput (
        [&] (auto* display, const FakeInput& input)
        {
            const auto code = juce::X11Symbols::getInstance()->xKeysymToKeycode (display, (KeySym)keySymbol);
            input.key (display, code, 1, 0);
            input.key (display, code, 0, 0);
        });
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
