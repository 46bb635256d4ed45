#pragma once

#include <functional>

// Delivers the message thread's pending messages (timers, asynchronous updates) for the given time. Call
// on the message thread (the test's main thread).
void runMessageLoop (int milliseconds);

// The same until `done` holds or the time is up; returns whether `done` holds.
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMilliseconds);

// Delivers the messages that are pending now, and those they post, until none is left.
void runPendingMessages();
