#pragma once

// Lets a test program open real windows on an X display without a window manager (Xvfb). JUCE's window
// code reads a property that only a window manager creates and provokes X errors there; JUCE applications
// install an X error handler that ignores them, but a test program is not a JUCE application, and Xlib's
// default handler would end it. Call before the first window opens; returns false when there is no
// display to open windows on.
bool prepareDesktopWindows();
