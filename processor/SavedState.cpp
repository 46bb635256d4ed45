#include "processor/SavedState.h"

#include "processor/ParameterLayout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace
{
bool startsWith (std::string_view text, size_t at, std::string_view prefix) noexcept
{
    return text.compare (at, prefix.size(), prefix) == 0;
}

// Where scanning goes on after the end marker found from `from`, or the end of the text.
size_t after (std::string_view text, size_t from, std::string_view marker) noexcept
{
    const auto found = text.find (marker, from);
    return found == std::string_view::npos ? text.size() : found + marker.size();
}

// Checks the XML text as the parser would meet it. The depth is counted from tags alone (a tag ends at
// its first '>', and is self-closing when "/>" ends it): a blunt count that overstates rather than
// understates for any text of ours. The element count bounds the parser's recursion whatever the text
// hides in its attribute values, since every level it enters starts at a '<'.
juce::String textRefusal (std::string_view text)
{
    int depth = 0;
    int elements = 0;
    size_t i = 0;
    while (i < text.size())
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWith (text, i, "<?"))
        {
            i = after (text, i + 2, "?>");
            continue;
        }
        if (startsWith (text, i, "<!--"))
        {
            i = after (text, i + 4, "-->");
            continue;
        }
        if (startsWith (text, i, "<!"))
            return "carries a document type declaration";

        const auto end = text.find ('>', i + 1);
        const size_t tagEnd = end == std::string_view::npos ? text.size() : end;
        if (startsWith (text, i, "</"))
            depth = std::max (depth - 1, 0);
        else
        {
            if (++elements > SavedState::maximumElements)
                return "holds more than " + juce::String (SavedState::maximumElements) + " elements";
            if (depth + 1 > SavedState::maximumNesting)
                return "is nested deeper than " + juce::String (SavedState::maximumNesting) + " levels";
            const bool selfClosing = end != std::string_view::npos && text[end - 1] == '/';
            if (!selfClosing)
                ++depth;
        }
        i = tagEnd + 1;
    }
    return {};
}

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

// A number written in the usual decimal or exponent form, surrounding blanks allowed; nothing else.
std::optional<double> parseFiniteNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    double value = 0.0;
    const auto* first = trimmed.data();
    const auto* last = first + trimmed.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars (first, last, value);
    if (first == last || error != std::errc() || end != last || !std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace

juce::String SavedState::refusalReason (const void* data, int sizeInBytes)
{
    if (sizeInBytes > maximumBlockBytes)
        return "is larger than " + juce::String (maximumBlockBytes >> 20) + " MB";
    if (data == nullptr || sizeInBytes <= 8)
        return {};

    // The XML text as the block's reader takes it: from offset 8, as long as the length field says and
    // the block holds.
    const auto* bytes = static_cast<const char*> (data);
    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};
    const auto available = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    return textRefusal (std::string_view (bytes + 8, available));
}

juce::ValueTree SavedState::cleanParameterTree (const juce::XmlElement& root,
                                                const juce::AudioProcessorValueTreeState& parameters)
{
    const auto& ids = sortedIds();
    std::array<const juce::XmlElement*, ParameterIDs::all.size()> entries{};
    for (auto* child : root.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = child->getStringAttribute ("id");
        for (size_t i = 0; i < ids.size(); ++i)
            if (entries[i] == nullptr && id == ids[i])
                entries[i] = child;
    }

    juce::ValueTree tree (parameterTreeType);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        auto* parameter = parameters.getParameter (ids[i]);
        jassert (parameter != nullptr);
        float value = parameter->convertFrom0to1 (parameter->getDefaultValue());
        if (entries[i] != nullptr && entries[i]->hasAttribute ("value"))
            if (const auto number = parseFiniteNumber (entries[i]->getStringAttribute ("value")))
            {
                const auto& range = parameter->getNormalisableRange();
                const double limited = std::clamp (*number, double (range.start), double (range.end));
                value = parameter->convertFrom0to1 (parameter->convertTo0to1 (float (limited)));
            }
        tree.appendChild (juce::ValueTree ("PARAM", {{"id", ids[i]}, {"value", value}}), nullptr);
    }
    return tree;
}

bool SavedState::isVersionText (const juce::String& text)
{
    return text.isNotEmpty() && text.length() <= 32 &&
           text.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ._+-");
}
