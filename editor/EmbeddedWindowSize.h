#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

// Tells a host that embeds the editor's window the size that window has on the screen.
//
// JUCE 7.0.5's LV2 wrapper asks its host for the editor's size in unscaled pixels, while it draws its
// window at the desktop scale factor. LV2 hosts that embed X11 interfaces through suil (jalv.gtk3, for one)
// size the embedding widget from the window's size hints when the window sets them, and otherwise from
// the size asked for, which then cuts the window off (or leaves it too large) at any scale but 100 %.
// Publishing the window's own size as its fixed size settles that. Windows of their own (the Standalone,
// an editor that a host shows in a top-level window) are left to their window manager.
namespace EmbeddedWindowSize
{
void publish (juce::Component& editor);

// The part of a window embedded in a host's windows that those windows leave visible, in the window's
// own coordinates (the top-level component's): a host may keep the window it embeds at any size and clip
// it, and only the host's windows tell. Nothing for a window of its own, or where windows are not X11's.
std::optional<juce::Rectangle<int>> visibleArea (juce::Component& topLevel);

// Whether the window is on the screen: X shows a window only while it and every window around it are
// mapped. A host that hides a plug-in window without closing the editor unmaps a window of its own around
// the embedded one, and only the X server knows. True for a window whose state cannot be told (windows
// that are not X11's); false for a component without a window.
bool isViewable (juce::Component& topLevel);
} // namespace EmbeddedWindowSize
