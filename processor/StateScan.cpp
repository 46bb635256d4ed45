#include "processor/StateScan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <unordered_set>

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

// ASCII letters, digits and "_-:.", the ASCII characters that the parser takes into a name.
constexpr auto asciiNameChars = []
{
    std::array<bool, 256> names{};
    for (int k = 0; k < 128; ++k)
        names[size_t (k)] = (k >= 'a' && k <= 'z') || (k >= 'A' && k <= 'Z') || (k >= '0' && k <= '9') ||
                            k == '_' || k == '-' || k == ':' || k == '.';
    return names;
}();

bool isAsciiNameChar (char c) noexcept
{
    return asciiNameChars[static_cast<unsigned char> (c)];
}

// Digits as the parser reads them in character references, whatever the locale.
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Scans the XML text as JUCE's parser reads it, measuring what the limits bound, and refuses the text at the
// first limit it breaks. It follows the token rules (quoted values, comments, references) and refuses
// every construct that the system never writes and that the parser reads in ways a scan cannot follow: a
// processing instruction after the prolog (followed by text it never ends), a CDATA section, a document type,
// a reference other than the five named and the numeric ones closed by ';' (the parser reads any other '&' up
// to the next ';', across quotes and tags, and steps past the end of the text after an unclosed hexadecimal
// one), a '<' inside a tag (the parser skips comments there), any tag that is not an ASCII name with quoted
// attributes, and an attribute that JUCE's tree reads as binary data ("base64:" names). A text
// that ends once the root has begun, before the root has ended, is refused too. Expects UTF-8 text.
class MarkupScan
{
public:
    explicit MarkupScan (std::string_view xmlText) : text (xmlText) {}

    const StateLimits::Measures& measures() const { return m; }

    juce::String refusal()
    {
        const auto reason = scan();
        m.bytes = i;
        return reason;
    }

private:
    juce::String scan()
    {
        for (;;) // the prolog: declarations, comments and blanks before the root
        {
            skipBlanks();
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
        m.textBytes = i;
        if (!withinLimits())
            return problem;

        int depth = 0;
        while (i < text.size())
        {
            const char c = text[i];
            if (depth > 0 && (c != '<' || startsWith (text, i, "<!--")))
            {
                const auto start = i;
                if (c == '&')
                {
                    if (!skipReference())
                        return problem;
                }
                else if (c != '<')
                    skipText();
                else
                    skipPast ("-->", 4);
                m.textBytes += i - start;
                if (!withinLimits())
                    return problem;
            }
            else if (depth > 0 && startsWith (text, i, "</"))
            {
                if (!skipEndTag())
                    return problem;
                if (--depth == 0)
                    return {}; // the parser reads no further than the root's end
            }
            else if (c == '<' && i + 1 == text.size())
                return cutOff();
            else if (c == '<' && beyondAscii (i + 1))
            {
                refuseName (i + 1);
                return problem;
            }
            else if (c == '<' && i + 1 < text.size() && isAsciiNameChar (text[i + 1]))
            {
                ++m.elements;
                m.deepestLevel = std::max (m.deepestLevel, depth + 1);
                if (!withinLimits())
                    return problem;
                bool selfClosing = false;
                if (!skipStartTag (selfClosing))
                    return problem;
                if (!selfClosing)
                    ++depth;
                else if (depth == 0)
                    return {};
            }
            else
            {
                refuseMarkup (i);
                return problem;
            }
        }
        // The text ends before the root element does. The parser fails at most such ends, but returns the
        // elements read so far when the text ends inside the root's start tag or inside any end tag: a
        // restore of it would set every parameter to its default. None of it is a state.
        return m.elements > 0 ? cutOff() : juce::String();
    }

    static juce::String markup() { return "holds markup that no saved state holds"; }
    static juce::String cutOff() { return "is cut off before its root element ends"; }

    bool refuse (const juce::String& reason)
    {
        problem = reason;
        return false;
    }

    bool withinLimits()
    {
        const auto broken = StateLimits::brokenLimit (m);
        return broken.isEmpty() || refuse (broken);
    }

    void skipPast (std::string_view marker, size_t openerLength)
    {
        const auto found = text.find (marker, i + openerLength);
        i = found == std::string_view::npos ? text.size() : found + marker.size();
    }

    // Past text, to the next markup or reference.
    void skipText()
    {
        const auto* p = text.data();
        auto at = i;
        while (at < text.size() && p[at] != '<' && p[at] != '&')
            ++at;
        i = at;
    }

    void skipBlanks()
    {
        while (i < text.size() && isBlank (text[i]))
            ++i;
    }

    // The parser takes ASCII letters, digits and "_-:." into a name, and from U+00A0 on whatever the C
    // library calls a letter or digit in the thread's locale: none in the "C" locale that a program starts
    // in, most letters in a host's UTF-8 locale, different ones from one library to the next. No version
    // writes a name beyond ASCII, so one is refused wherever the state is loaded, and the parser never asks
    // the C library about a name.
    bool beyondAscii (size_t at) const
    {
        return at < text.size() && static_cast<unsigned char> (text[at]) >= 0x80;
    }

    // A blank beyond ASCII at `at` (a no-break space, an ideographic space, ...): no version writes one, and
    // the parser takes it for a blank or for part of a name as the C library's locale has it.
    bool blankBeyondAscii (size_t at) const
    {
        if (!beyondAscii (at))
            return false;
        const auto* start = text.data() + at;
        const auto c = juce::CharPointer_UTF8 (start).getAndAdvance(); // the text is well-formed UTF-8
        return c == 0x85 || c == 0xa0 || c == 0x1680 || c == 0x180e || (c >= 0x2000 && c <= 0x200b) ||
               c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
    }

    // Refuses what stands where only a blank or markup may (a blank beyond ASCII, or the markup).
    bool refuseMarkup (size_t at)
    {
        return refuse (blankBeyondAscii (at) ? juce::String ("holds a blank beyond ASCII") : markup());
    }

    // Refuses a name that goes on, or begins, beyond ASCII, or a blank beyond ASCII where a name may follow;
    // else the markup that stands where a name belongs.
    bool refuseName (size_t at)
    {
        if (beyondAscii (at) && !blankBeyondAscii (at))
            return refuse ("holds a name beyond ASCII");
        return refuseMarkup (at);
    }

    std::string_view skipName()
    {
        const auto start = i;
        while (i < text.size() && isAsciiNameChar (text[i]))
            ++i;
        return text.substr (start, i - start);
    }

    // At '&': one of the references the parser reads exactly, within its own digit limits, closed by ';'.
    bool skipReference()
    {
        ++m.references;
        if (!withinLimits())
            return false;
        for (const std::string_view named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"})
            if (startsWith (text, i, named))
            {
                i += named.size();
                return true;
            }
        const bool hex = startsWith (text, i, "&#x");
        if (!hex && !startsWith (text, i, "&#"))
            return refuse (markup());
        const size_t first = i + (hex ? 3 : 2);
        const size_t mostDigits = hex ? 8 : 12;
        size_t end = first;
        while (end < text.size() && end - first < mostDigits &&
               (hex ? isHexDigit (text[end]) : isDigit (text[end])))
            ++end;
        if (end == first || end >= text.size() || text[end] != ';')
            return refuse (markup());
        i = end + 1;
        return true;
    }

    // At '<' and a name: the name, then quoted attributes with distinct names, then '>' or "/>".
    bool skipStartTag (bool& selfClosing)
    {
        ++i;
        m.nameBytes += skipName().size();
        if (beyondAscii (i))
            return refuseName (i);
        if (!withinLimits())
            return false;
        names.clear();
        for (;;)
        {
            skipBlanks();
            if (i >= text.size())
                return true;
            if (text[i] == '/' && i + 1 == text.size())
            {
                ++i; // cut off before the '>' of an empty tag
                return true;
            }
            if (startsWith (text, i, "/>") || text[i] == '>')
            {
                selfClosing = text[i] == '/';
                i += selfClosing ? 2 : 1;
                return true;
            }
            const auto name = skipName();
            if (name.empty() || beyondAscii (i))
                return refuseName (i);
            // JUCE's tree reads such an attribute as binary data of the size written before its '.', and
            // writes it back as another attribute than the one it read.
            if (startsWith (name, 0, "base64:"))
                return refuse ("holds binary data (a base64: attribute)");
            ++m.attributes;
            m.nameBytes += name.size();
            m.mostAttributesOnOneElement =
                std::max (m.mostAttributesOnOneElement, static_cast<int> (names.size()) + 1);
            if (!withinLimits())
                return false;
            // Names are compared as the tree compares them, exactly.
            if (!names.insert (name).second)
                return refuse ("repeats an attribute");
            skipBlanks();
            if (i >= text.size())
                return true;
            if (text[i] != '=')
                return refuseMarkup (i);
            ++i;
            skipBlanks();
            if (i >= text.size())
                return true;
            const char quote = text[i];
            if (quote != '"' && quote != '\'')
                return refuseMarkup (i);
            const auto valueStart = ++i;
            const auto valueEnd = std::min (text.find (quote, i), text.size());
            for (;;)
            {
                const auto* reference =
                    static_cast<const char*> (std::memchr (text.data() + i, '&', valueEnd - i));
                if (reference == nullptr)
                    break;
                i = size_t (reference - text.data());
                m.referenceCopyBytes += StateLimits::referenceCopyCost (i - valueStart);
                if (!skipReference()) // no reference holds a quote: it ends within the value
                    return false;
            }
            i = std::min (valueEnd + 1, text.size());
        }
    }

    // At "</": the name, blanks, '>'. The parser ends an end tag at its first '>', and one that the text
    // ends before closes every open element.
    bool skipEndTag()
    {
        i += 2;
        if ((skipName().empty() && i < text.size()) || beyondAscii (i))
            return refuseName (i);
        skipBlanks();
        if (i >= text.size())
            return refuse (cutOff());
        if (text[i] != '>')
            return refuseMarkup (i);
        ++i;
        return true;
    }

    std::string_view text;
    size_t i = 0;
    StateLimits::Measures m;
    std::unordered_set<std::string_view> names; // of the start tag being scanned
    juce::String problem;
};

} // namespace

// True for well-formed UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF. The parser decodes
// whatever it meets, so an overlong form of '"' or '<' would be markup to it and plain text to a byte scan.
bool StateScan::isUtf8 (std::string_view text) noexcept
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
            // ASCII eight bytes at a time.
            for (juce::uint64 eight = 0; i + 8 <= text.size(); i += 8)
            {
                std::memcpy (&eight, text.data() + i, 8);
                if ((eight & 0x8080808080808080ull) != 0)
                    break;
            }
            continue;
        }
        if (lead >= 0xc2 && lead <= 0xdf) // two bytes: never overlong, never beyond the range
        {
            if (i + 1 >= text.size() || (static_cast<unsigned char> (text[i + 1]) & 0xc0u) != 0x80u)
                return false;
            i += 2;
            continue;
        }
        if (lead >= 0xe0 && lead <= 0xef)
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

juce::String StateScan::refusalReason (std::string_view text)
{
    if (!StateScan::isUtf8 (text))
        return "is not UTF-8 text";
    return MarkupScan (text).refusal();
}

StateLimits::Measures StateScan::measuresOf (std::string_view text)
{
    if (!StateScan::isUtf8 (text))
        return {};
    MarkupScan scan (text);
    scan.refusal();
    return scan.measures();
}
