#include "processor/SavedState.h"

#include "processor/ParameterLayout.h"
#include "processor/StateScan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace
{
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

size_t indexOfId (const juce::String& id)
{
    const auto& ids = sortedIds();
    return size_t (std::find_if (ids.begin(), ids.end(), [&] (const char* each) { return id == each; }) -
                   ids.begin());
}

// The value a parameter takes from its entry: read as the parameter tree reads a stored value (a var
// holding text: leading digits count, as in "12abc"), limited to the range (an infinity gives its end or
// start, as the tree's conversion does) and snapped to the steps; the default when the entry has no value
// or it reads as not-a-number, which the tree would hand on to the host and the audio as it is.
float cleanValue (const juce::RangedAudioParameter& parameter, const juce::ValueTree& entry)
{
    const float fallback = parameter.convertFrom0to1 (parameter.getDefaultValue());
    if (!entry.hasProperty ("value"))
        return fallback;
    const double number = entry.getProperty ("value");
    if (std::isnan (number))
        return fallback;
    const auto& range = parameter.getNormalisableRange();
    const double limited = std::clamp (number, double (range.start), double (range.end));
    return parameter.convertFrom0to1 (parameter.convertTo0to1 (float (limited)));
}

bool readsAsNotANumber (const juce::ValueTree& entry)
{
    return entry.hasProperty ("value") && std::isnan (double (entry.getProperty ("value")));
}

// The identifier that ends the private-data trailer of JUCE's VST3 wrapper.
constexpr std::string_view vst3TrailerIdentifier ("JUCEPrivateData");

// Knuth, Morris and Pratt's automaton for the identifier: the state after a byte is the length of the
// longest beginning of the identifier that the bytes read so far end with.
constexpr int trailerIdentifierLength = int (vst3TrailerIdentifier.size());
constexpr auto trailerAutomaton = []
{
    std::array<std::array<unsigned char, 256>, trailerIdentifierLength> next{};
    const auto byte = [] (int k) { return static_cast<unsigned char> (vst3TrailerIdentifier[size_t (k)]); };
    next[0][byte (0)] = 1;
    for (int k = 1, fallback = 0; k < trailerIdentifierLength; ++k)
    {
        for (size_t c = 0; c < 256; ++c)
            next[size_t (k)][c] = next[size_t (fallback)][c];
        next[size_t (k)][byte (k)] = (unsigned char)(k + 1);
        fallback = next[size_t (fallback)][byte (k)];
    }
    return next;
}();

// Where the identifier is first found in bytes `from` to `size` - 1, or -1. Reads the bytes in order, each
// once, and none after the end of the identifier it finds.
int findTrailerIdentifier (const char* bytes, int from, int size)
{
    int state = 0;
    for (int at = from; at < size; ++at)
    {
        if (state == 0)
        {
            const auto* start = static_cast<const char*> (
                std::memchr (bytes + at, vst3TrailerIdentifier[0], size_t (size - at)));
            if (start == nullptr)
                return -1;
            at = int (start - bytes);
        }
        state = trailerAutomaton[size_t (state)][static_cast<unsigned char> (bytes[at])];
        if (state == trailerIdentifierLength)
            return at + 1 - trailerIdentifierLength;
    }
    return -1;
}

void removeText (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeText (*child);
}
} // namespace

int SavedState::readableSize (const void* data, int sizeInBytes)
{
    constexpr int identifierSize = trailerIdentifierLength;
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || sizeInBytes > StateLimits::maximumBlockBytes)
        return bytes == nullptr ? 0 : sizeInBytes; // too large to be read at all
    // The first identifier that explains the claimed size ends the buffer: in a buffer that ends with one,
    // the search (which reads no further than the end of each identifier it finds) stops there at the
    // latest.
    for (int at = findTrailerIdentifier (bytes, 8, sizeInBytes); at >= 0;
         at = findTrailerIdentifier (bytes, at + 1, sizeInBytes))
    {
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

std::string_view SavedState::xmlText (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    if (bytes == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (bytes) != blockMagic)
        return {};
    const auto length = static_cast<juce::int32> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return {};
    const auto text = std::string_view (bytes + 8, static_cast<size_t> (std::min (length, sizeInBytes - 8)));
    return text.substr (0, text.find ('\0'));
}

std::unique_ptr<juce::XmlElement> SavedState::read (const void* data, int sizeInBytes, juce::String& refusal)
{
    refusal.clear();
    if (sizeInBytes > StateLimits::maximumBlockBytes)
    {
        refusal = StateLimits::largerThanABlock();
        return {};
    }
    const auto text = xmlText (data, sizeInBytes);
    refusal = StateScan::refusalReason (text);
    if (text.empty() || refusal.isNotEmpty())
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text.data(), int (text.size())));
}

namespace
{
bool fits (StateLimits::Measures measures)
{
    measures.bytes += size_t (StateLimits::savedValueRoom);
    return StateLimits::brokenLimit (measures).isEmpty();
}

// The children of `tree` that a save with `version` can hold: every one of `connected`, then every other
// in turn that still fits beside those kept before it; none when the connected ones alone do not fit.
std::optional<std::vector<juce::ValueTree>> childrenThatFit (const juce::ValueTree& tree,
                                                             const std::vector<bool>& connected,
                                                             const std::vector<StateLimits::Measures>& each,
                                                             const juce::String& version)
{
    auto total = StateLimits::savedRootMeasures (tree, version);
    for (size_t c = 0; c < each.size(); ++c)
        if (connected[c])
            total += each[c];
    if (!fits (total))
        return std::nullopt;
    std::vector<juce::ValueTree> kept;
    for (size_t c = 0; c < each.size(); ++c)
    {
        if (!connected[c])
        {
            auto with = total;
            with += each[c];
            if (!fits (with))
                continue;
            total = with;
        }
        kept.push_back (tree.getChild (int (c)));
    }
    return kept;
}
} // namespace

juce::String SavedState::versionOfAnotherRoot (const juce::XmlElement& document, const juce::ValueTree& tree)
{
    const auto version = document.getStringAttribute ("current_version");
    return version.isNotEmpty() && fits (StateLimits::savedMeasures (tree, version)) ? version
                                                                                     : juce::String();
}

SavedState::Restoration SavedState::restoration (juce::XmlElement& document,
                                                 const juce::AudioProcessorValueTreeState& parameters,
                                                 const juce::String& currentVersion)
{
    const auto documentVersion = document.getStringAttribute ("current_version");
    removeText (document);
    auto whole = juce::ValueTree::fromXml (document);
    // The root's tag and attributes, with one clean child per parameter: what stays when the rest of the
    // document does not fit a block.
    juce::ValueTree bare (whole.getType());
    bare.copyPropertiesFrom (whole, nullptr);
    juce::ValueTree tagOnly (whole.getType());

    const auto& ids = sortedIds();
    std::array<int, ParameterIDs::all.size()> lastChild;
    lastChild.fill (-1);
    for (int c = 0; c < whole.getNumChildren(); ++c)
        if (const auto index = indexOfId (whole.getChild (c).getProperty ("id").toString());
            index < ids.size())
            lastChild[index] = c;
    for (int c = 0; c < whole.getNumChildren(); ++c)
    {
        auto child = whole.getChild (c);
        const auto index = indexOfId (child.getProperty ("id").toString());
        if (index == ids.size())
            continue;
        const auto& parameter = *parameters.getParameter (ids[index]);
        // An earlier child of the ID sets the parameter only for a moment, as it stands unless that would
        // hand not-a-number on to the host and the audio.
        if (c == lastChild[index])
            child.setProperty ("value", cleanValue (parameter, child), nullptr);
        else if (readsAsNotANumber (child))
            child.setProperty ("value", parameter.convertFrom0to1 (parameter.getDefaultValue()), nullptr);
    }
    for (size_t i = 0; i < ids.size(); ++i)
    {
        float value = 0.0f;
        if (lastChild[i] >= 0)
            value = whole.getChild (lastChild[i]).getProperty ("value");
        else
        {
            const auto& parameter = *parameters.getParameter (ids[i]);
            value = parameter.convertFrom0to1 (parameter.getDefaultValue());
            lastChild[i] = whole.getNumChildren();
            whole.appendChild (juce::ValueTree ("PARAM", {{"id", ids[i]}, {"value", value}}), nullptr);
        }
        for (auto* tree : {&bare, &tagOnly})
            tree->appendChild (juce::ValueTree ("PARAM", {{"id", ids[i]}, {"value", value}}), nullptr);
    }

    // The children that set the parameters stay; of the others, those that would make the next save too
    // large for a restore are left out (a later version's additions, earlier children of an ID).
    std::vector<bool> connected (size_t (whole.getNumChildren()), false);
    for (const int c : lastChild)
        connected[size_t (c)] = true;
    std::vector<StateLimits::Measures> each;
    for (const auto& child : whole)
        each.push_back (StateLimits::savedChildMeasures (child));

    std::vector<const juce::String*> versions;
    if (documentVersion.isNotEmpty())
        versions.push_back (&documentVersion);
    versions.push_back (&currentVersion);
    for (const auto* version : versions)
    {
        const bool taken = version == &documentVersion;
        if (auto kept = childrenThatFit (whole, connected, each, *version))
        {
            if (int (kept->size()) < whole.getNumChildren())
            {
                whole.removeAllChildren (nullptr);
                for (auto& child : *kept)
                    whole.appendChild (child, nullptr);
            }
            return {whole, taken};
        }
        for (const auto* tree : {&bare, &tagOnly})
            if (fits (StateLimits::savedMeasures (*tree, *version)))
                return {*tree, taken};
    }
    return {tagOnly, false};
}
