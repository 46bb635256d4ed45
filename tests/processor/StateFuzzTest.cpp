// Saved-state blocks mutated in every way a damaged file or a hostile host can produce, and with every
// construct that JUCE's reader interprets (ReaderRows) spliced in: each restore ends (none hangs) with every
// parameter finite and in range, a refused block changes nothing (not a value, not a byte of the next
// save) but for the version of a well-formed document with another root, and the next save holds a valid
// entry for every known parameter and loads again.

#include "processor/QuellarAudioProcessor.h"
#include "processor/SavedState.h"
#include "support/HostileStates.h"
#include "support/ReaderRows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <random>
#include <map>

namespace
{
std::vector<float> rawValues (QuellarAudioProcessor& p)
{
    std::vector<float> values;
    for (const char* id : ParameterIDs::all)
        values.push_back (p.parameters.getRawParameterValue (id)->load());
    return values;
}

// A restore that takes this long hangs: one takes milliseconds at most (quellar2-bench-restore gives the
// figures), and a loaded machine or a sanitizer makes that no more than a second.
constexpr double hangSeconds = 10.0;

double timedRestore (QuellarAudioProcessor& p, const juce::MemoryBlock& block, juce::String& problem)
{
    const auto start = std::chrono::steady_clock::now();
    problem = p.restoreState (block.getData(), int (block.getSize()));
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// The XML text of a block and the block of an XML text (the length field always matching).
std::string textOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()) + 8, block.getSize() - 9);
}

juce::MemoryBlock blockOf (const std::string& text)
{
    juce::MemoryBlock block (text.size() + 9);
    auto* bytes = static_cast<char*> (block.getData());
    const auto magic = juce::ByteOrder::swapIfBigEndian (juce::uint32 (0x21324356));
    const auto length = juce::ByteOrder::swapIfBigEndian (juce::uint32 (text.size()));
    std::memcpy (bytes, &magic, 4);
    std::memcpy (bytes + 4, &length, 4);
    std::memcpy (bytes + 8, text.data(), text.size());
    return block;
}

class Mutator
{
public:
    explicit Mutator (const juce::MemoryBlock& validBlock) : valid (validBlock), text (textOf (validBlock)) {}

    juce::MemoryBlock next (int trial)
    {
        if (trial % 4 == 3)
            return blockOf (spliced());
        switch (trial % 8)
        {
            case 0:
                return flipBits (valid, 1 + int (rng() % 16));
            case 1:
                return juce::MemoryBlock (valid.getData(), rng() % valid.getSize());
            case 2:
                return blockOf (nest());
            case 3:
                return blockOf (replaceValues());
            case 4:
                return blockOf (wrongTags());
            case 5:
                return blockOf (extraChildren());
            case 6:
                return wrongLength();
            default:
                return flipBits (blockOf (trial % 16 == 7 ? replaceValues() : wrongTags()),
                                 1 + int (rng() % 4));
        }
    }

private:
    juce::MemoryBlock flipBits (juce::MemoryBlock block, int flips)
    {
        auto* bytes = static_cast<unsigned char*> (block.getData());
        for (int f = 0; f < flips && block.getSize() > 0; ++f)
            bytes[rng() % block.getSize()] ^= static_cast<unsigned char> (1u << (rng() % 8));
        return block;
    }

    size_t somewhere (const std::string& in, const char* what) { return in.find (what, rng() % in.size()); }

    // Elements nested inside a PARAM element: a few levels, or thousands.
    std::string nest()
    {
        const size_t levels = rng() % 4 == 0 ? 1000 + rng() % 200000 : 1 + rng() % 8;
        std::string opening, closing;
        opening.reserve (levels * 3);
        for (size_t i = 0; i < levels; ++i)
            opening += "<n>";
        if (rng() % 2 == 0)
            for (size_t i = 0; i < levels; ++i)
                closing += "</n>";
        const auto at = somewhere (text, "/>");
        if (at == std::string::npos)
            return text + opening;
        return text.substr (0, at) + ">" + opening + closing + "</PARAM" + text.substr (at + 1);
    }

    std::string replaceValues()
    {
        static const char* const values[] = {
            "1e308", "-1e308", "-2147483649", "2147483648", "1e999", "nan",    "inf",    "-inf",    "",
            " 7 ",   "0x10",   "12abc",       "421",        "513",   "-99999", "1e-320", "\xc3\xa9"};
        auto result = text;
        const int count = 1 + int (rng() % 6);
        for (int i = 0; i < count; ++i)
        {
            const auto start = somewhere (result, "value=\"");
            if (start == std::string::npos)
                continue;
            const auto end = result.find ('"', start + 7);
            result = result.substr (0, start + 7) + values[rng() % std::size (values)] + result.substr (end);
        }
        return result;
    }

    std::string wrongTags()
    {
        static const char* const swaps[][2] = {{"<PARAM ", "<PARAMS "},      {"<PARAM ", "<param "},
                                               {"<Quellar2 ", "<Quellar3 "}, {"<Quellar2 ", "<QUELLAR2 "},
                                               {" id=\"", " ID=\""},         {" value=\"", " val=\""},
                                               {"\"/>", "\"></PARAM>"}};
        const auto& swap = swaps[rng() % std::size (swaps)];
        auto result = text;
        const auto at = somewhere (result, swap[0]);
        if (at != std::string::npos)
            result.replace (at, std::strlen (swap[0]), swap[1]);
        return result;
    }

    // Duplicated and unknown children, from a few to many.
    std::string extraChildren()
    {
        std::string extra;
        const int count = rng() % 5 == 0 ? 200 + int (rng() % 2000) : 1 + int (rng() % 10);
        for (int i = 0; i < count; ++i)
        {
            const bool known = rng() % 2 == 0;
            extra += "<PARAM id=\"";
            extra += known ? std::string (ParameterIDs::all[rng() % ParameterIDs::all.size()])
                           : "junk" + std::to_string (i);
            extra += "\" value=\"" + std::to_string (double (rng()) - 2.0e9) + "\"/>";
        }
        const auto at = rng() % 2 == 0 ? text.find ("<PARAM") : text.rfind ("</Quellar2>");
        return text.substr (0, at) + extra + text.substr (at);
    }

    // A construct that JUCE's reader interprets, in its place in the state, or anywhere; sometimes with a
    // version of its own, so that a refused block that took it would save differently.
    std::string spliced()
    {
        using ReaderRows::Place;
        // The rows at the bounds are large: one trial in eight that picks one keeps it.
        const auto* row = &rows[rng() % rows.size()];
        while (row->text.size() > 4096 && rng() % 8 != 0)
            row = &rows[rng() % rows.size()];
        auto result = rng() % 3 == 0 ? versioned() : text;
        const auto root = result.find ("<Quellar2");
        size_t at = 0;
        switch (row->place)
        {
            case Place::start:
                break;
            case Place::declaration:
                return row->text + result.substr (result.find ("?>") + 2);
            case Place::beforeRoot:
                at = root;
                break;
            case Place::rootAttributes:
                at = root + 9;
                break;
            case Place::value:
                at = result.find ('"', result.find ("current_version=")) + 1;
                break;
            case Place::children:
                at = somewhere (result, "<PARAM");
                break;
            case Place::afterRoot:
                at = result.size();
                break;
            case Place::document:
                return row->text;
        }
        if (rng() % 4 == 0)
            at = rng() % result.size(); // out of place
        return result.substr (0, std::min (at, result.size())) + row->text +
               result.substr (std::min (at, result.size()));
    }

    std::string versioned()
    {
        const auto at = text.find ("current_version=\"") + 17;
        return text.substr (0, at) + "fuzz-" + std::to_string (rng() % 1000) +
               text.substr (text.find ('"', at));
    }

    juce::MemoryBlock wrongLength()
    {
        auto block = valid;
        const juce::int32 lengths[] = {0,
                                       -1,
                                       1,
                                       8,
                                       int (block.getSize()),
                                       int (block.getSize()) * 100,
                                       std::numeric_limits<juce::int32>::max(),
                                       std::numeric_limits<juce::int32>::min()};
        const auto length =
            juce::ByteOrder::swapIfBigEndian (juce::uint32 (lengths[rng() % std::size (lengths)]));
        std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);
        return block;
    }

    std::mt19937 rng{20261214};
    juce::MemoryBlock valid;
    std::string text;
    std::vector<ReaderRows::Row> rows = ReaderRows::rows();
};
} // namespace

TEST (StateFuzz, MutatedBlocksRestoreSafelyAndSaveOnlyValidParameters)
{
    QuellarAudioProcessor source;
    for (const char* id : ParameterIDs::all)
    {
        auto* parameter = source.parameters.getParameter (id);
        parameter->setValueNotifyingHost (0.37f);
    }
    juce::MemoryBlock valid;
    source.getStateInformation (valid);

    QuellarAudioProcessor p, reloaded;
    Mutator mutator (valid);
    int refused = 0, otherRoots = 0;
    for (int trial = 0; trial < 12000; ++trial)
    {
        const auto block = mutator.next (trial);
        const auto before = rawValues (p);
        juce::MemoryBlock savedBefore;
        p.getStateInformation (savedBefore);

        juce::String problem;
        ASSERT_LT (timedRestore (p, block, problem), hangSeconds) << "trial " << trial;

        if (problem.isNotEmpty())
        {
            ++refused;
            ASSERT_EQ (rawValues (p), before)
                << "trial " << trial << ": refused (" << problem << ") yet changed";
            const bool anotherRoot = problem == SavedState::anotherRoot;
            if (anotherRoot)
            {
                ++otherRoots;
                const auto xml =
                    juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
                ASSERT_TRUE (xml != nullptr && !xml->hasTagName ("Quellar2")) << "trial " << trial;
            }
            juce::MemoryBlock savedAfter;
            p.getStateInformation (savedAfter);
            ASSERT_EQ (savedAfter, HostileStates::saveAfterRefusal (savedBefore, block, anotherRoot))
                << "trial " << trial << ": refused (" << problem << ") yet the next save changed";
        }
        for (const char* id : ParameterIDs::all)
        {
            const auto& range = p.parameters.getParameter (id)->getNormalisableRange();
            const float value = p.parameters.getRawParameterValue (id)->load();
            ASSERT_TRUE (std::isfinite (value) && value >= range.start && value <= range.end)
                << "trial " << trial << ": " << id << " = " << value;
        }

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
        ASSERT_NE (xml, nullptr) << "trial " << trial;
        // The last child of an ID is the one its parameter reads; earlier ones are kept as they came.
        std::map<juce::String, const juce::XmlElement*> ids;
        for (auto* child : xml->getChildIterator())
            if (p.parameters.getParameter (child->getStringAttribute ("id")) != nullptr)
                ids[child->getStringAttribute ("id")] = child;
        for (const auto& [id, child] : ids)
        {
            auto* parameter = p.parameters.getParameter (id);
            const auto text = child->getStringAttribute ("value");
            const double value = text.getDoubleValue();
            const auto& range = parameter->getNormalisableRange();
            ASSERT_TRUE (text.containsOnly ("0123456789.-e") && std::isfinite (value) &&
                         value >= range.start && value <= range.end)
                << "trial " << trial << ": " << id << " = " << text;
        }
        ASSERT_EQ (ids.size(), ParameterIDs::all.size()) << "trial " << trial;
        ASSERT_TRUE (xml->hasAttribute ("current_version")) << "trial " << trial;

        // What was saved loads again, with the same values.
        ASSERT_EQ (reloaded.restoreState (saved.getData(), int (saved.getSize())), "") << "trial " << trial;
        ASSERT_EQ (rawValues (reloaded), rawValues (p)) << "trial " << trial;
    }
    // Both kinds occur: some blocks are refused, most restore.
    EXPECT_GT (refused, 500);
    EXPECT_LT (refused, 11000);
    EXPECT_GT (otherRoots, 10);
    std::cout << "refused " << refused << " of 12000, " << otherRoots << " with another root\n";
}
