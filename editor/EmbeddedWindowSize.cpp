// JUCE's own X11 calls (its window system and the X library it loads at run time), so that the hints go
// through the display connection that owns the window.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "editor/EmbeddedWindowSize.h"

#if JUCE_LINUX || JUCE_BSD

namespace
{
// Ignores the errors of the requests made on JUCE's display connection while it lives (JUCE's own
// handler ignores them all, but in a host the process's handler may be the host toolkit's, which ends the
// host on any error it did not expect): a host's window may be gone by the time it is asked about.
class IgnoredXErrors
{
public:
    explicit IgnoredXErrors (::Display* displayToUse) : display (displayToUse)
    {
        auto& x11 = *juce::X11Symbols::getInstance();
        previous = x11.xSetErrorHandler (ignore);
        x11.xSync (display, False);
    }

    ~IgnoredXErrors()
    {
        auto& x11 = *juce::X11Symbols::getInstance();
        x11.xSync (display, False);
        x11.xSetErrorHandler (previous);
    }

private:
    static int ignore (::Display*, ::XErrorEvent*) { return 0; }

    ::Display* display;
    ::XErrorHandler previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (IgnoredXErrors)
};

// The window's parent, or 0 when it has none or its parent is the root window.
::Window parentOf (::Display* display, ::Window window)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (x11.xQueryTree (display, window, &root, &parent, &children, &count) == 0)
        return 0;
    if (children != nullptr)
        x11.xFree (children);
    return parent != root ? parent : 0;
}

bool isEmbedded (::Display* display, ::Window window)
{
    return parentOf (display, window) != 0;
}

// The window's area on the root window, in screen pixels.
std::optional<juce::Rectangle<int>> areaOnRoot (::Display* display, ::Window window)
{
    auto& x11 = *juce::X11Symbols::getInstance();
    ::XWindowAttributes attributes{};
    if (x11.xGetWindowAttributes (display, window, &attributes) == 0)
        return std::nullopt;
    int x = 0, y = 0;
    ::Window child = 0;
    if (x11.xTranslateCoordinates (display, window, attributes.root, 0, 0, &x, &y, &child) == 0)
        return std::nullopt;
    return juce::Rectangle<int> (x, y, attributes.width, attributes.height);
}

// The X window behind the top-level component, with the display connection that owns it.
struct PeerWindow
{
    juce::ComponentPeer* peer = nullptr;
    ::Display* display = nullptr;
    ::Window window = 0;
};

PeerWindow peerWindow (juce::Component& component)
{
    auto* peer = component.getTopLevelComponent()->getPeer();
    if (peer == nullptr)
        return {};
    return {peer, juce::XWindowSystem::getInstance()->getDisplay(),
            (::Window) (juce::pointer_sized_uint)peer->getNativeHandle()};
}
} // namespace

void EmbeddedWindowSize::publish (juce::Component& editor)
{
    const auto [peer, display, window] = peerWindow (editor);
    if (peer == nullptr || (peer->getStyleFlags() & juce::ComponentPeer::windowHasTitleBar) != 0 ||
        display == nullptr || window == 0)
        return;

    // The peer's bounds are in unscaled pixels; the platform's own scale turns them into the screen's.
    const auto physical = (peer->getBounds().toDouble() * peer->getPlatformScaleFactor()).toNearestInt();

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const IgnoredXErrors ignored (display);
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

std::optional<juce::Rectangle<int>> EmbeddedWindowSize::visibleArea (juce::Component& topLevel)
{
    const auto [peer, display, window] = peerWindow (topLevel);
    if (peer == nullptr || display == nullptr || window == 0)
        return std::nullopt;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const IgnoredXErrors ignored (display);
    ::Window ancestor = parentOf (display, window);
    if (ancestor == 0)
        return std::nullopt;

    const auto own = areaOnRoot (display, window);
    if (!own)
        return std::nullopt;

    // Each window clips its children to its own area, up to the root.
    auto visible = *own;
    for (; ancestor != 0; ancestor = parentOf (display, ancestor))
        if (const auto area = areaOnRoot (display, ancestor))
            visible = visible.getIntersection (*area);

    const double toScreen = topLevel.getDesktopScaleFactor() * peer->getPlatformScaleFactor();
    return ((visible - own->getPosition()).toDouble() / toScreen).toNearestInt();
}

bool EmbeddedWindowSize::isViewable (juce::Component& topLevel)
{
    const auto [peer, display, window] = peerWindow (topLevel);
    if (peer == nullptr)
        return false;
    if (display == nullptr || window == 0)
        return true;

    juce::XWindowSystemUtilities::ScopedXLock xLock;
    const IgnoredXErrors ignored (display);
    ::XWindowAttributes attributes{};
    if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) == 0)
        return true;
    return attributes.map_state == IsViewable;
}

#else

void EmbeddedWindowSize::publish (juce::Component&) {}

std::optional<juce::Rectangle<int>> EmbeddedWindowSize::visibleArea (juce::Component&)
{
    return std::nullopt;
}

bool EmbeddedWindowSize::isViewable (juce::Component& topLevel)
{
    return topLevel.getPeer() != nullptr;
}

#endif
