#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>

// What a saved state block may hold. A block of ours is about 2 KB of XML, two levels deep, with one PARAM
// element and two attributes per parameter; a later version may add elements, attributes and text. Each
// limit stands where a block at it costs a restore and the next save a few milliseconds
// (quellar2-bench-restore); anything beyond is refused before JUCE's XML parser sees it (the parser
// recurses once per level, and parts of its work, of the tree's and of the writer's grow with the square
// of some counts), and no state is saved that a restore would refuse.
namespace StateLimits
{
inline constexpr int maximumBlockBytes = 1 << 20;
// What a restored tree leaves free in a block, for parameter values that are longer when saved than they
// are now (24 numbers of at most 24 characters) and the block's 0 byte.
inline constexpr int savedValueRoom = 1 << 10;
inline constexpr int maximumNesting = 4;
inline constexpr int maximumElements = 1024;
// The parser, the tree and the writer look attributes up one by one through lists.
inline constexpr int maximumAttributesPerElement = 384;
inline constexpr int maximumAttributes = 4096;
// Each reference costs the parser a string of its own.
inline constexpr int maximumReferences = 8192;
// The parser rebuilds an attribute's value for every reference in it (and for the text after one), each
// time copying the value read so far: the references' offsets in their values, summed, stay below this.
inline constexpr int maximumReferenceCopyBytes = 64 << 20;
// A copy this long or longer goes to memory that the C library maps afresh, every page of it a fault on
// first touch (a millisecond or more per megabyte, where small copies stay in the cache): each byte of
// such a copy counts as 32.
inline constexpr size_t largeCopyBytes = 128 << 10;
inline constexpr size_t referenceCopyCost (size_t copiedBytes) noexcept
{
    return copiedBytes < largeCopyBytes ? copiedBytes : 32 * copiedBytes;
}
// The parser and the tree keep every name in JUCE's pool of names, found there by comparing it with others
// in full: the names of the elements and attributes, together, at most this many bytes.
inline constexpr int maximumNameBytes = 32 << 10;
// Text and comments, which the tree drops and no version writes, cost the parser a step per character:
// outside tags (the declaration, blanks and references included), at most this many bytes.
inline constexpr int maximumTextBytes = 256 << 10;

// What an XML text holds, as far as the limits go.
struct Measures
{
    size_t bytes = 0; // up to the end of the root element
    int elements = 0;
    int deepestLevel = 0; // the root is level 1
    int mostAttributesOnOneElement = 0;
    int attributes = 0;
    int references = 0; // in attribute values and text
    size_t referenceCopyBytes = 0;
    size_t nameBytes = 0; // of elements (in their start tags) and attributes
    size_t textBytes = 0; // outside tags

    bool operator== (const Measures& other) const;
    // Adds the measures of more text after this: counts and bytes add up, the deepest level and the most
    // attributes on one element are the larger.
    Measures& operator+= (const Measures& other);
};

// "is larger than 1 MB": the reason for refusing a block larger than maximumBlockBytes.
juce::String largerThanABlock();

// The limit that the measures break, phrased to follow "the state ...", as "is nested deeper than 4
// levels" or "holds more than 64 KB of text and comments" (with the block's 8-byte header counted in
// for "is larger than 1 MB"); an empty string when they break none.
juce::String brokenLimit (const Measures& measures);

// The measures of the text that JUCE's writer makes of the tree in a state block (the declaration, then
// the tree on one line, XmlElement::TextFormat().singleLine()), with `version` as the root's
// "current_version"; computed from the tree without writing it. The writer writes every character of an
// attribute value outside a small set of ASCII letters, digits and punctuation as a reference. Counting
// ends within the value where the references pass their limit.
Measures savedMeasures (const juce::ValueTree& tree, const juce::String& version);

// The parts of savedMeasures: the declaration with the root's start and end tags (the root taken to have
// children), and one child of the root with its descendants.
Measures savedRootMeasures (const juce::ValueTree& tree, const juce::String& version);
Measures savedChildMeasures (const juce::ValueTree& child);
} // namespace StateLimits
