#include "processor/SavedState.h"

#include "processor/ParameterLayout.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string_view>

namespace
{
bool startsWith (std::string_view text, size_t at, std::string_view prefix) noexcept
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

bool isBlank (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isNameChar (char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

// True for well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. The parser decodes
// whatever it meets, so an overlong form of '"' or '<' would be markup to it and plain text to a byte scan.
bool isUtf8 (std::string_view text) noexcept
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto lead = static_cast<unsigned char> (text[i]);
        size_t extra = 0;
        juce::uint32 value = lead, smallest = 0;
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, value = lead & 0x1fu, smallest = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, value = lead & 0x0fu, smallest = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, value = lead & 0x07u, smallest = 0x10000;
        else
            return false;
        if (text.size() - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            const auto next = static_cast<unsigned char> (text[i + k]);
            if ((next & 0xc0u) != 0x80u)
                return false;
            value = (value << 6) | (next & 0x3fu);
        }
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

// Scans the XML text as JUCE's parser reads it, counting elements and levels. It follows the token rules
// (quoted values, comments, references) and refuses every construct that the system never writes and that
// the parser reads in ways a scan cannot follow: a processing instruction after the prolog (followed by text
// it never ends), a CDATA section, a document type, a reference other than the five named and the numeric
// ones (the parser reads any other '&' up to the next ';', across quotes and tags), a '<' inside a tag
// (the parser skips comments there), and any tag that is not a name with quoted attributes. Running out of
// text inside a construct is left to the parser, which fails there.
class MarkupScan
{
public:
    explicit MarkupScan (std::string_view xmlText) : text (xmlText) {}

    juce::String refusal()
    {
        const juce::String markup ("holds markup that no saved state holds");
        for (;;) // the prolog: declarations, comments and blanks before the root
        {
            while (i < text.size() && isBlank (text[i]))
                ++i;
            if (i >= text.size())
                return {};
            if (startsWith (text, i, "<?"))
                skipPast ("?>", 2);
            else if (startsWith (text, i, "<!--"))
                skipPast ("-->", 4);
            else if (startsWith (text, i, "<!DOCTYPE"))
                return "carries a document type declaration";
            else
                break;
        }

        int depth = 0;
        int elements = 0;
        while (i < text.size())
        {
            const char c = text[i];
            if (depth > 0 && c == '&')
            {
                if (!skipReference())
                    return markup;
            }
            else if (depth > 0 && c != '<')
                ++i;
            else if (depth > 0 && startsWith (text, i, "<!--"))
                skipPast ("-->", 4);
            else if (depth > 0 && startsWith (text, i, "</"))
            {
                if (!skipEndTag())
                    return markup;
                if (--depth == 0)
                    return {}; // the parser reads no further than the root's end
            }
            else if (c == '<' && i + 1 < text.size() && isNameChar (text[i + 1]))
            {
                if (++elements > SavedState::maximumElements)
                    return "holds more than " + juce::String (SavedState::maximumElements) + " elements";
                if (depth + 1 > SavedState::maximumNesting)
                    return "is nested deeper than " + juce::String (SavedState::maximumNesting) + " levels";
                bool selfClosing = false;
                if (!skipStartTag (selfClosing))
                    return markup;
                if (!selfClosing)
                    ++depth;
                else if (depth == 0)
                    return {};
            }
            else
                return markup;
        }
        return {};
    }

private:
    void skipPast (std::string_view marker, size_t openerLength)
    {
        const auto found = text.find (marker, i + openerLength);
        i = found == std::string_view::npos ? text.size() : found + marker.size();
    }

    void skipBlanks()
    {
        while (i < text.size() && isBlank (text[i]))
            ++i;
    }

    bool skipName()
    {
        const auto start = i;
        while (i < text.size() && isNameChar (text[i]))
            ++i;
        return i > start;
    }

    // At '&': one of the references the parser reads exactly, within its own digit limits.
    bool skipReference()
    {
        for (const std::string_view named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (startsWith (text, i, named))
            {
                i += named.size();
                return true;
            }
        const bool hex = startsWith (text, i, "&#x");
        if (!hex && !startsWith (text, i, "&#"))
            return false;
        const size_t first = i + (hex ? 3 : 2);
        const size_t mostDigits = hex ? 8 : 12;
        size_t end = first;
        while (end < text.size() && end - first < mostDigits &&
               (hex ? std::isxdigit (static_cast<unsigned char> (text[end]))
                    : std::isdigit (static_cast<unsigned char> (text[end]))))
            ++end;
        if (end >= text.size())
        {
            i = text.size();
            return true;
        }
        if (end == first || text[end] != ';')
            return false;
        i = end + 1;
        return true;
    }

    // At '<' and a name: the name, then quoted attributes, then '>' or "/>".
    bool skipStartTag (bool& selfClosing)
    {
        ++i;
        skipName();
        for (;;)
        {
            skipBlanks();
            if (i >= text.size())
                return true;
            if (startsWith (text, i, "/>") || text[i] == '>')
            {
                selfClosing = text[i] == '/';
                i += selfClosing ? 2 : 1;
                return true;
            }
            if (!skipName())
                return false;
            skipBlanks();
            if (i >= text.size())
                return true;
            if (text[i] != '=')
                return false;
            ++i;
            skipBlanks();
            if (i >= text.size())
                return true;
            const char quote = text[i];
            if (quote != '"' && quote != '\'')
                return false;
            ++i;
            while (i < text.size() && text[i] != quote)
                if (text[i] != '&')
                    ++i;
                else if (!skipReference())
                    return false;
            i = std::min (i + 1, text.size());
        }
    }

    // At "</": the name, blanks, '>'. The parser ends an end tag at its first '>'.
    bool skipEndTag()
    {
        i += 2;
        if (!skipName() && i < text.size())
            return false;
        skipBlanks();
        if (i < text.size() && text[i] != '>')
            return false;
        i = std::min (i + 1, text.size());
        return true;
    }

    std::string_view text;
    size_t i = 0;
};

// The parameter IDs in ascending byte order, which is the order of a newly created parameter tree.
const std::array<const char*, ParameterIDs::all.size()>& sortedIds()
{
    static const auto ids = []
    {
        auto sorted = ParameterIDs::all;
        std::sort (sorted.begin(), sorted.end(),
                   [] (const char* a, const char* b) { return std::strcmp (a, b) < 0; });
        return sorted;
    }();
    return ids;
}

// The value a parameter takes from its entry: read as the parameter tree reads a stored value (a var
// holding text: leading digits count, as in "12abc"), limited to the range and snapped to the steps; the
// default when the entry has no value or it reads as no finite number.
float cleanValue (const juce::RangedAudioParameter& parameter, const juce::XmlElement& entry)
{
    const float fallback = parameter.convertFrom0to1 (parameter.getDefaultValue());
    if (!entry.hasAttribute ("value"))
        return fallback;
    const double number = juce::var (entry.getStringAttribute ("value"));
    if (!std::isfinite (number))
        return fallback;
    const auto& range = parameter.getNormalisableRange();
    const double limited = std::clamp (number, double (range.start), double (range.end));
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (float (limited)));
}

// The element and its descendants as a tree; text content is left out (a tree has no text).
juce::ValueTree treeOf (const juce::XmlElement& xml)
{
    juce::ValueTree tree (xml.getTagName());
    for (int i = 0; i < xml.getNumAttributes(); ++i)
        tree.setProperty (xml.getAttributeName (i), xml.getAttributeValue (i), nullptr);
    for (auto* child : xml.getChildIterator())
        if (!child->isTextElement())
            tree.appendChild (treeOf (*child), nullptr);
    return tree;
}

int countElements (const juce::ValueTree& tree)
{
    int count = 1;
    for (const auto& child : tree)
        count += countElements (child);
    return count;
}

// True when the tree, saved with any version text and any parameter values, makes a block that a restore
// accepts. Escaping can make the saved text longer than the text it was read from.
bool fitsABlock (const juce::ValueTree& tree)
{
    constexpr int headroom = 16 * 1024;
    if (countElements (tree) > SavedState::maximumElements)
        return false;
    const auto xml = tree.createXml();
    return xml != nullptr &&
           xml->toString (juce::XmlElement::TextFormat().singleLine()).getNumBytesAsUTF8() + headroom <=
               size_t (SavedState::maximumBlockBytes);
}
} // namespace

int SavedState::readableSize (const void* data, int sizeInBytes)
{
    constexpr std::string_view identifier ("JUCEPrivateData");
    constexpr int identifierSize = int (identifier.size());
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || sizeInBytes > maximumBlockBytes)
        return bytes == nullptr ? 0 : sizeInBytes; // too large to be read at all
    // The first identifier that explains the claimed size ends the buffer: in a buffer that ends with one,
    // the scan (which reads at most an identifier's length ahead) stops there at the latest.
    for (int at = 8; at + identifierSize <= sizeInBytes; ++at)
    {
        if (bytes[at] != identifier[0] || std::memcmp (bytes + at, identifier.data(), identifier.size()) != 0)
            continue;
        juce::uint64 stored = 0;
        std::memcpy (&stored, bytes + at - 8, sizeof (stored));
        stored = juce::ByteOrder::swapIfBigEndian (stored);
        // The wrapper's arithmetic: the size, less the stored size, the identifier and two 8-byte fields,
        // in 64 bits, cut to an int.
        const auto end = juce::uint64 (at + identifierSize);
        const auto claimed = static_cast<juce::uint32> (end - stored - juce::uint64 (identifierSize + 16));
        if (claimed == static_cast<juce::uint32> (sizeInBytes))
            return std::min (sizeInBytes, int (end));
    }
    return sizeInBytes;
}

juce::String SavedState::refusalReason (const void* data, int sizeInBytes)
{
    if (sizeInBytes > maximumBlockBytes)
        return "is larger than " + juce::String (maximumBlockBytes >> 20) + " MB";
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    // The XML text as the block's reader takes it: from offset 8, as long as the length field says and
    // the block holds, up to its first 0 byte; nothing when the magic is not ours.
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != blockMagic)
        return {};
    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};
    auto text = std::string_view (bytes + 8, static_cast<size_t> (std::min (length, sizeInBytes - 8)));
    text = text.substr (0, text.find ('\0'));
    if (!isUtf8 (text))
        return "is not UTF-8 text";
    return MarkupScan (text).refusal();
}

juce::ValueTree SavedState::cleanParameterTree (const juce::XmlElement& root,
                                                const juce::AudioProcessorValueTreeState& parameters)
{
    const auto& ids = sortedIds();
    juce::ValueTree whole (parameterTreeType);
    juce::ValueTree parametersOnly (parameterTreeType);
    for (int i = 0; i < root.getNumAttributes(); ++i)
        whole.setProperty (root.getAttributeName (i), root.getAttributeValue (i), nullptr);

    std::array<bool, ParameterIDs::all.size()> found{};
    auto addEntry = [&] (const char* id, float value, const juce::XmlElement* entry)
    {
        auto kept = entry != nullptr ? treeOf (*entry) : juce::ValueTree ("PARAM", {{"id", id}});
        kept.setProperty ("value", value, nullptr);
        whole.appendChild (kept, nullptr);
        parametersOnly.appendChild (juce::ValueTree ("PARAM", {{"id", id}, {"value", value}}), nullptr);
    };

    for (auto* child : root.getChildIterator())
    {
        if (child->isTextElement())
            continue;
        const auto id = child->getStringAttribute ("id");
        const auto known =
            std::find_if (ids.begin(), ids.end(), [&] (const char* each) { return id == each; });
        if (known == ids.end())
            whole.appendChild (treeOf (*child), nullptr);
        else if (const auto index = size_t (known - ids.begin()); !found[index])
        {
            found[index] = true;
            addEntry (*known, cleanValue (*parameters.getParameter (*known), *child), child);
        }
    }
    for (size_t i = 0; i < ids.size(); ++i)
        if (!found[i])
        {
            const auto& parameter = *parameters.getParameter (ids[i]);
            addEntry (ids[i], parameter.convertFrom0to1 (parameter.getDefaultValue()), nullptr);
        }
    return fitsABlock (whole) ? whole : parametersOnly;
}

bool SavedState::isVersionText (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= maximumVersionLength;
}
