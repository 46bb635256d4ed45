#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The per-user settings file is one for every processor instance (and every process), while each instance
// holds a copy of its own, loaded when the instance was made. JUCE saves such a copy whole, and only when
// it changes, so an instance whose copy is stale would either write nothing (a choice equal to what it
// loaded) or write back what other instances have stored since. These keep the file at the last value
// stored under each key, whichever instance stored it. Message thread only.
namespace UserSettings
{
// Brings the instance's copy up to date with the file, unless the copy holds changes not yet saved.
// Notifies nobody: called before anything that reads the copy is made (an editor that opens).
void refresh (juce::ApplicationProperties& settings);

// Stores a value the user chose: into this instance's copy (which notifies its listeners when the value
// differs from the copy's), and under this key alone into the file as the file holds it now, so that
// what other instances stored under other keys stays.
void store (juce::ApplicationProperties& settings, const juce::String& key, int value);
} // namespace UserSettings
