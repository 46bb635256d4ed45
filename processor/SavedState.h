#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Reading a saved state block without trusting it. A block of ours is about 2 KB of XML, two levels deep,
// with one PARAM element per parameter; anything far from that is refused before the XML parser (which
// recurses once per level and would run out of stack) sees it.
namespace SavedState
{
inline constexpr int maximumBlockBytes = 1 << 20;
inline constexpr int maximumNesting = 4;
inline constexpr int maximumElements = 512;

// Why the block must not be parsed, phrased to follow "the state ...": "is larger than 1 MB",
// "is nested deeper than 4 levels", "holds more than 512 elements" or "carries a document type
// declaration"; an empty string when it may be parsed. Reads the raw bytes only.
juce::String refusalReason (const void* data, int sizeInBytes);

// The parameter tree to restore from a parsed document of ours: exactly one PARAM child per known
// parameter, in ascending order of the IDs. Each value is the first PARAM entry with that ID read as a
// finite number, limited to the parameter's range and snapped to its steps; a missing entry or a value
// that is not a number gives the default. Unknown, duplicated and misnamed children are dropped.
juce::ValueTree cleanParameterTree (const juce::XmlElement& root,
                                    const juce::AudioProcessorValueTreeState& parameters);

// True for a version text that a block may carry: 1 to 32 letters, digits and . _ + -
bool isVersionText (const juce::String& text);
} // namespace SavedState
