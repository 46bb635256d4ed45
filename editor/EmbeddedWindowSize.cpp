// JUCE's own X11 calls (its window system and the X library it loads at run time), so that the hints go
// through the display connection that owns the window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/EmbeddedWindowSize.h"

#if JUCE_LINUX || JUCE_BSD

namespace
{
bool isEmbedded (::Display* display, ::Window window)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x11.xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return false;
    if (children != nullptr)
        x11.xFree (children);
    return parent != 0 && parent != root;
}
} // namespace

void EmbeddedWindowSize::publish (juce::Component& editor)
{
    auto* peer = editor.getTopLevelComponent()->getPeer();
    if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0)
        return;

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto window = (::Window) (juce::pointer_sized_uint)peer->getNativeHandle();
    if (display == nullptr || window == 0)
        return;

    // The peer's bounds are in unscaled pixels; the platform's own scale turns them into the screen's.
    const auto physical = (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt();

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    if (!isEmbedded (display, window))
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    if (auto* hints = x11.xAllocSizeHints())
    {
        hints->flags = USSize | USPosition | PMinSize | PMaxSize | PBaseSize;
        hints->x = physical.getX();
        hints->y = physical.getY();
        hints->width = hints->min_width = hints->max_width = hints->base_width = physical.getWidth();
        hints->height = hints->min_height = hints->max_height = hints->base_height = physical.getHeight();
        x11.xSetWMNormalHints (display, window, hints);
        x11.xFree (hints);
    }
    // The host reads the hints through a connection of its own.
    x11.xSync (display, False);
}

#else

void EmbeddedWindowSize::publish (juce::Component&) {}

#endif
