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
inline constexpr int maximumVersionLength = 256;
// The first four bytes of a block, "VC2!" read as a little-endian number (JUCE's copyXmlToBinary).
inline constexpr juce::uint32 blockMagic = 0x21324356;

// How many of the given bytes may be read. A host's wrapper may claim more than it hands over: JUCE's VST3
// wrapper subtracts the size stored in its private-data trailer from the buffer's size, and a huge stored
// size wraps that arithmetic. Its buffer then ends with the trailer's identifier; when an identifier is
// found whose stored size gives exactly the claimed size that way, the bytes end with it. A claim above
// the block limit is returned as it is, unread, for refusalReason to refuse.
int readableSize (const void* data, int sizeInBytes);

// Why the block must not be parsed, phrased to follow "the state ...": "is larger than 1 MB",
// "is nested deeper than 4 levels", "holds more than 512 elements", "carries a document type
// declaration", "is not UTF-8 text" or "holds markup that no saved state holds"; an empty string when it
// may be parsed. Reads the raw bytes only, as far as the length field and the size both allow.
juce::String refusalReason (const void* data, int sizeInBytes);

// The parameter tree to restore from a parsed document of ours: its attributes and elements in their
// order, text aside. Each parameter reads the first child (of any tag) whose "id" is its ID, as JUCE's tree
// connects them; that child's value is read as the tree reads numbers, limited to the range and snapped to
// the steps, or the default when it is missing or not finite. Later children with the same ID are dropped;
// a parameter without a child gets one at the end, at its default. Children that match no parameter stay,
// unless the tree would then be larger than a block that a restore accepts: only the parameters stay then.
juce::ValueTree cleanParameterTree (const juce::XmlElement& root,
                                    const juce::AudioProcessorValueTreeState& parameters);

// True for a version text that a block may carry: 1 to 256 characters of any kind.
bool isVersionText (const juce::String& text);
} // namespace SavedState
