#pragma once

#include "processor/StateLimits.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string_view>

// Reading a saved state block without trusting it (StateLimits: what a block may hold), and the tree that
// a block of ours restores.
namespace SavedState
{
// The most bytes a block may have (the renderer reads no more of a state file).
inline constexpr int maximumBlockBytes = StateLimits::maximumBlockBytes;
// The first four bytes of a block, "VC2!" read as a little-endian number (JUCE's copyXmlToBinary).
inline constexpr juce::uint32 blockMagic = 0x21324356;

// How many of the given bytes may be read. A host's wrapper may claim more than it hands over: JUCE's VST3
// wrapper subtracts the size stored in its private-data trailer from the buffer's size, and a huge stored
// size wraps that arithmetic. Its buffer then ends with the trailer's identifier; when an identifier is
// found whose stored size gives exactly the claimed size that way, the bytes end with it. A claim above
// the block limit is returned as it is, unread, for read to refuse.
int readableSize (const void* data, int sizeInBytes);

// The XML text of a block as JUCE's reader (getXmlFromBinary) takes it: from offset 8, as long as the
// length field says and the block holds, up to its first 0 byte; empty when the block is shorter than 9
// bytes, has another magic or a length field of 0 or less. JUCE's reader hands the parser the bytes after
// a 0 byte too, and the parser can be led past the 0 onto them, so only this text is ever parsed.
std::string_view xmlText (const void* data, int sizeInBytes);

// The document of a block: its root element, or none, with the reason when the block was refused before
// parsing ("is larger than 1 MB" or one of StateScan::refusalReason's). None without a reason when the
// block is not one of ours or its text is not well-formed XML.
std::unique_ptr<juce::XmlElement> read (const void* data, int sizeInBytes, juce::String& refusal);

// Why a well-formed document with another root restores no parameter; its version is taken all the same
// (versionOfAnotherRoot).
inline constexpr const char* anotherRoot = "is not a Quellar2 state (its root element has another name)";

// The version that a document with another root gives the next save of `tree`: its non-empty
// "current_version" (the name compared exactly), when a save of the tree with it fits a block that a
// restore accepts; else an empty string.
juce::String versionOfAnotherRoot (const juce::XmlElement& document, const juce::ValueTree& tree);

// The parameter tree to restore from a document of ours, as JUCE's tree builds it from the element
// (ValueTree::fromXml: tags, attributes and elements as they stand, in their order; text, which a tree
// cannot hold, is removed from the document). JUCE's parameter tree connects every child in turn to the
// parameter named by its "id", whatever its tag, so the last one of an ID sets the parameter; each such
// child's value is read as the tree reads it, limited to the range (so an infinity gives the range's end
// or start) and snapped to the steps, or the default when it is missing or not a number. A parameter
// without a child gets one at the end, at its default.
// The tree is one that the next save can write as a block that a restore accepts, with the document's
// "current_version" when that fits (`versionTaken`), else with `currentVersion`: the children that would
// make it too large are left out, except those that set the parameters; when these are too large
// themselves, only one clean child per parameter stays beside the root's tag and attributes, and then
// beside its tag alone.
struct Restoration
{
    juce::ValueTree tree;
    bool versionTaken = false;
};
Restoration restoration (juce::XmlElement& document, const juce::AudioProcessorValueTreeState& parameters,
                         const juce::String& currentVersion);
} // namespace SavedState
