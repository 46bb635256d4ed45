/*
 * Predicts, without writing any XML, the measures of the single-line text that JUCE's writer makes
 * from a state tree, and checks measures against the limits. measureElement walks a tree
 * depth-first. measureTags counts each start and end tag, and measureAttributes and
 * measureAttribute count each attribute's bytes, references and the copy cost of those references.
 * All of them add into one Measures passed by reference. savedMeasures joins the root's measures
 * with one set per child through operator+=. brokenLimit names the first limit a Measures breaks,
 * or returns an empty string.
 */
#include "processor/StateLimits.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace
{
// The characters that JUCE's writer (XmlOutputFunctions::escapeIllegalXmlChars) writes as they are.
constexpr auto plainCharacters = []
{
    constexpr std::string_view punctuation (" .,;:-()_+=?!$#@[]/|*%~{}'\\");
    std::array<bool, 256> plain{};
    // Only indexes below 128 can be plain, so every UTF-8 byte from 0x80 up stops a run of plain
    // characters. Index 0 stays false so that the scan over a value halts at its terminating 0
    // byte.
    for (int k = 0; k < 128; ++k)
        plain[size_t (k)] = (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') ||
                            (k != 0 && punctuation.find (char (k)) != std::string_view::npos);
    return plain;
}();

// The reference the writer writes for any other character.
size_t referenceBytes (juce::juce_wchar c) noexcept
{
    switch (c)
    {
        case '&':
            return 5; // "&amp;"
        case '"':
            return 6; // "&quot;"
        case '<':
        case '>':
            return 4; // "&lt;", "&gt;"
        default:
            break;
    }
    // Counts the decimal digits of the code point; for example, 233 has 3 digits, giving "&#233;",
    // which is 3 + 3 = 6 bytes.
    size_t digits = 1;
    for (auto rest = juce::uint32 (c); rest >= 10; rest /= 10)
        ++digits;
    return 3 + digits; // "&#" digits ";"
}

size_t utf8Bytes (const juce::String& text)
{
    // Byte length of the text as UTF-8, which is what the writer writes for a name.
    return std::strlen (text.toRawUTF8());
}

// One attribute, written as ` name="value"`.
void measureAttribute (const juce::String& name, const juce::String& value, StateLimits::Measures& m)
{
    ++m.attributes;
    const auto nameBytes = utf8Bytes (name);
    m.nameBytes += nameBytes;
    size_t written = 0;
    // Each pass takes one run of plain characters and then at most one character that the writer
    // turns into a reference.
    for (auto p = value.getCharPointer(); !p.isEmpty();)
    {
        // Plain characters are ASCII, one byte each.
        const auto* plain = p.getAddress();
        // Stops at the 0 byte that ends the value, and at any non-plain byte.
        while (plainCharacters[static_cast<unsigned char> (*plain)])
            ++plain;
        written += size_t (plain - p.getAddress());
        p = juce::CharPointer_UTF8 (plain);
        if (p.isEmpty())
            break;
        const auto c = p.getAndAdvance();
        // The reference is counted before the check, so the measures always show the limit as
        // broken even though the count stops here.
        if (++m.references > StateLimits::maximumReferences)
            break; // the rest is not counted: the limit is broken already
        // The cost depends on how many bytes of the written value come before this reference. For
        // "a&b", the '&' comes after 1 written byte and costs 1; then "&amp;" adds 5, and 'b'
        // brings the value to 7 bytes.
        m.referenceCopyBytes += StateLimits::referenceCopyCost (written);
        written += referenceBytes (c);
    }
    // The 4 covers the leading space, the '=' and the two quotes.
    m.bytes += 4 + nameBytes + written;
}

void measureAttributes (const juce::ValueTree& tree, const juce::String* version, StateLimits::Measures& m)
{
    static const juce::Identifier versionName ("current_version");
    const int attributesBefore = m.attributes;
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        // The stored version is skipped so the given one is counted exactly once, even when the
        // tree holds none.
        if (version != nullptr && name == versionName)
            continue; // written below, with the version given
        // No restored tree holds binary data (the scan refuses "base64:" attributes), so every value is
        // written as its text.
        measureAttribute (name.toString(), tree.getProperty (name).toString(), m);
    }
    if (version != nullptr)
        measureAttribute (versionName.toString(), *version, m);
    // Only this element's attributes, so the maximum is taken per element.
    const auto count = m.attributes - attributesBefore;
    m.mostAttributesOnOneElement = std::max (m.mostAttributesOnOneElement, count);
}

// The start tag with its attributes, and the end tag: "/>" for a child without children, ">" and "</tag>"
// otherwise (the root of a state always has children).
void measureTags (const juce::ValueTree& tree, int level, const juce::String* version,
                  StateLimits::Measures& m)
{
    const auto tagBytes = utf8Bytes (tree.getType().toString());
    ++m.elements;
    m.deepestLevel = std::max (m.deepestLevel, level);
    m.nameBytes += tagBytes;
    m.bytes += 1 + tagBytes; // "<tag"
    measureAttributes (tree, version, m);
    // A root always takes the long form, even without children. For example, a childless "PARAM"
    // at level 2 ends with 2 bytes, while a root "STATE" ends with ">" and "</STATE>", which is 1
    // + 3 + 5 bytes.
    m.bytes += tree.getNumChildren() == 0 && level > 1 ? 2 : 1 + 3 + tagBytes; // "/>", or ">" and "</tag>"
}

void measureElement (const juce::ValueTree& tree, int level, StateLimits::Measures& m)
{
    measureTags (tree, level, nullptr, m);
    for (const auto& child : tree)
        measureElement (child, level + 1, m);
}
} // namespace

bool StateLimits::Measures::operator== (const Measures& other) const
{
    return bytes == other.bytes && elements == other.elements && deepestLevel == other.deepestLevel &&
           mostAttributesOnOneElement == other.mostAttributesOnOneElement && attributes == other.attributes &&
           references == other.references && referenceCopyBytes == other.referenceCopyBytes &&
           nameBytes == other.nameBytes && textBytes == other.textBytes;
}

juce::String StateLimits::largerThanABlock()
{
    // Shifting right by 20 gives whole megabytes.
    return "is larger than " + juce::String (maximumBlockBytes >> 20) + " MB";
}

juce::String StateLimits::brokenLimit (const Measures& m)
{
    // The checks run in order, so only the first broken limit is named; the 8 bytes are the
    // block's header.
    if (m.bytes + 8 > size_t (maximumBlockBytes))
        return largerThanABlock();
    if (m.deepestLevel > maximumNesting)
        return "is nested deeper than " + juce::String (maximumNesting) + " levels";
    if (m.elements > maximumElements)
        return "holds more than " + juce::String (maximumElements) + " elements";
    if (m.mostAttributesOnOneElement > maximumAttributesPerElement)
        return "holds more than " + juce::String (maximumAttributesPerElement) + " attributes on one element";
    if (m.attributes > maximumAttributes)
        return "holds more than " + juce::String (maximumAttributes) + " attributes";
    if (m.references > maximumReferences)
        return "holds more than " + juce::String (maximumReferences) + " references";
    if (m.referenceCopyBytes > size_t (maximumReferenceCopyBytes))
        return "holds attribute values with too many references";
    if (m.nameBytes > size_t (maximumNameBytes))
        return "holds more than " + juce::String (maximumNameBytes >> 10) + " KB of names";
    if (m.textBytes > size_t (maximumTextBytes))
        return "holds more than " + juce::String (maximumTextBytes >> 10) + " KB of text and comments";
    return {};
}

StateLimits::Measures& StateLimits::Measures::operator+= (const Measures& other)
{
    bytes += other.bytes;
    elements += other.elements;
    // The level and the per-element count describe one path or one element, so they take the
    // larger value instead of adding up.
    deepestLevel = std::max (deepestLevel, other.deepestLevel);
    mostAttributesOnOneElement = std::max (mostAttributesOnOneElement, other.mostAttributesOnOneElement);
    attributes += other.attributes;
    references += other.references;
    referenceCopyBytes += other.referenceCopyBytes;
    nameBytes += other.nameBytes;
    textBytes += other.textBytes;
    return *this;
}

StateLimits::Measures StateLimits::savedRootMeasures (const juce::ValueTree& tree,
                                                      const juce::String& version)
{
    Measures m;
    // The declaration and the blank after it lie outside tags, so they count as text as well as
    // bytes.
    m.bytes = m.textBytes = std::strlen ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> ");
    // Level 1 gives the root its long end tag, and the given version replaces any stored
    // "current_version".
    measureTags (tree, 1, &version, m);
    return m;
}

StateLimits::Measures StateLimits::savedChildMeasures (const juce::ValueTree& child)
{
    Measures m;
    // Children of the root are level 2, so a childless child gets "/>".
    measureElement (child, 2, m);
    return m;
}

StateLimits::Measures StateLimits::savedMeasures (const juce::ValueTree& tree, const juce::String& version)
{
    auto m = savedRootMeasures (tree, version);
    // Root plus children add up to the same measures as a single walk, so the parts can be
    // measured separately.
    for (const auto& child : tree)
        m += savedChildMeasures (child);
    return m;
}
