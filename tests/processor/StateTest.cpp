#include "processor/QuellarAudioProcessor.h"
#include "processor/SavedState.h"
#include "processor/StateLimits.h"
#include "processor/StateScan.h"
#include "support/HostileStates.h"
#include "support/ReaderRows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <locale.h>
#include <memory>
#include <random>
#include <set>
#include <utility>

namespace
{
void setParameter (QuellarAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

std::vector<float> rawValues (QuellarAudioProcessor& p)
{
    std::vector<float> values;
    for (const char* id : ParameterIDs::all)
        values.push_back (p.parameters.getRawParameterValue (id)->load());
    return values;
}

juce::MemoryBlock save (QuellarAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// Wraps the bytes of an XML text in the binary state framing: magic, length, text, terminating zero.
juce::MemoryBlock frame (const std::string& bytes, int lengthOverride = -1)
{
    return HostileStates::frame (bytes, lengthOverride);
}

juce::MemoryBlock frame (const juce::String& xmlText, int lengthOverride = -1)
{
    return frame (xmlText.toStdString(), lengthOverride);
}

juce::MemoryBlock frame (const char* xmlText, int lengthOverride = -1)
{
    return frame (std::string (xmlText), lengthOverride);
}

void restore (QuellarAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

// A processor with every parameter away from its default.
void changeAll (QuellarAudioProcessor& p)
{
    setParameter (p, "sensitivity", 73);
    setParameter (p, "max_reduction", 12.5f);
    setParameter (p, "attack", 10);
    setParameter (p, "release", 44);
    setParameter (p, "bypass", 1);
    setParameter (p, "difference", 1);
    setParameter (p, "link_channels", 0);
    setParameter (p, "band1-2", 444);
    setParameter (p, "band2-3", 3333);
    setParameter (p, "sensitivity_band1", -12.3f);
    setParameter (p, "max_reduction_band1", 7.7f);
    setParameter (p, "sensitivity_band2", 20);
    setParameter (p, "max_reduction_band2", -3.1f);
    setParameter (p, "sensitivity_band3", 49.9f);
    setParameter (p, "max_reduction_band3", -40);
    setParameter (p, "attack_band1", -20);
    setParameter (p, "release_band1", 99);
    setParameter (p, "attack_band2", 5);
    setParameter (p, "release_band2", -5);
    setParameter (p, "attack_band3", 1);
    setParameter (p, "release_band3", -99);
    setParameter (p, "makeup", 6.4f);
    setParameter (p, "solo_band", 2);
    setParameter (p, "spectralfocus", 1);
}
} // namespace

TEST (SavedState, BlockLayoutAndVersion)
{
    QuellarAudioProcessor p;
    const auto block = save (p);
    ASSERT_GT (block.getSize(), 9u);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String text (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), length);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quellar2"));
    EXPECT_FALSE (text.containsChar ('\n'));
    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("current_version"), "2.0.4");
    EXPECT_EQ (xml->getNumChildElements(), 24);
    // A new tree keeps its children in ascending order of their IDs.
    EXPECT_EQ (xml->getChildElement (0)->getStringAttribute ("id"), "attack");
    EXPECT_EQ (xml->getChildElement (23)->getStringAttribute ("id"), "spectralfocus");

    EXPECT_EQ (save (p), block); // saving twice without a change gives identical blocks
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    QuellarAudioProcessor source;
    changeAll (source);
    const auto block = save (source);

    QuellarAudioProcessor target;
    const auto defaults = rawValues (target);
    restore (target, block);
    const auto restored = rawValues (target);
    EXPECT_EQ (restored, rawValues (source));
    for (size_t i = 0; i < restored.size(); ++i)
        EXPECT_NE (restored[i], defaults[i]) << ParameterIDs::all[i];
    EXPECT_EQ (target.stateVersion, "2.0.4");
}

TEST (SavedState, RejectedBlocksChangeNothing)
{
    QuellarAudioProcessor reference;
    changeAll (reference);
    const auto valid = save (reference);

    auto truncatedTo = [&] (size_t n) { return juce::MemoryBlock (valid.getData(), n); };
    auto withMagic = [&] (const char* magic)
    {
        auto block = valid;
        std::memcpy (block.getData(), magic, 4);
        return block;
    };
    auto withLength = [&] (juce::int32 length)
    {
        auto block = valid;
        const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (length));
        std::memcpy (static_cast<char*> (block.getData()) + 4, &le, 4);
        return block;
    };

    const std::pair<const char*, juce::MemoryBlock> rejected[] = {
        {"empty", juce::MemoryBlock()},
        {"8 bytes", truncatedTo (8)},
        {"other magic", withMagic ("VC1!")},
        {"zero length", withLength (0)},
        {"negative length", withLength (-5)},
        {"not XML", frame ("this is not xml at all")},
        {"unterminated XML", frame ("<Quellar2><PARAM id=\"sensitivity\" value=\"1\"")},
        {"empty text", frame ("", 10)},
        {"another root",
         frame ("<Other current_version=\"\"><PARAM id=\"sensitivity\" value=\"99\"/></Other>")},
    };

    for (const auto& [what, block] : rejected)
    {
        QuellarAudioProcessor p;
        const auto before = rawValues (p);
        restore (p, block);
        EXPECT_EQ (rawValues (p), before) << what;
        EXPECT_EQ (p.stateVersion, "") << what;
    }
    QuellarAudioProcessor p;
    p.setStateInformation (nullptr, 100);
    EXPECT_EQ (p.stateVersion, "");
}

// A save cut off at any byte, by the end of its text or by its length field, is no state: JUCE's reader
// returns the root for a text that ends inside the root's start tag or inside an end tag, and JUCE's
// restore would then set every parameter to its default. Each cut is refused and changes nothing; the
// whole save restores.
TEST (SavedState, ASaveCutAtAnyByteChangesNothing)
{
    QuellarAudioProcessor source;
    changeAll (source);
    setParameter (source, "sensitivity", 70);
    setParameter (source, "makeup", 3.5f);
    const auto whole = save (source);
    const auto text = std::string (static_cast<const char*> (whole.getData()) + 8, whole.getSize() - 9);

    QuellarAudioProcessor p;
    const auto valuesBefore = rawValues (p);
    const auto savedBefore = save (p);
    int returnedByJuce = 0;
    for (size_t n = 0; n < text.size(); ++n)
    {
        auto lengthCut = whole;
        const auto length = juce::ByteOrder::swapIfBigEndian (juce::uint32 (n));
        std::memcpy (static_cast<char*> (lengthCut.getData()) + 4, &length, 4);
        const std::pair<const char*, juce::MemoryBlock> blocks[] = {
            {"text cut", frame (text.substr (0, n))},
            {"length field", lengthCut},
            {"block cut", HostileStates::frame (text.substr (0, n), int (text.size()), false)}};
        for (const auto& [how, block] : blocks)
        {
            const auto where = std::string (how) + " at " + std::to_string (n) + ": " + text.substr (0, n);
            EXPECT_NE (p.restoreState (block.getData(), int (block.getSize())), "") << where;
            restore (p, block);
            ASSERT_EQ (rawValues (p), valuesBefore) << where;
            ASSERT_EQ (save (p), savedBefore) << where;
        }
        returnedByJuce += juce::parseXML (juce::String::fromUTF8 (text.data(), int (n))) != nullptr;
    }
    // JUCE's reader returns the root for the 12 cuts inside its start tag ("<Q" to the attribute) and the
    // 9 inside its end tag ("</" to its name).
    EXPECT_EQ (returnedByJuce, 21);

    EXPECT_EQ (p.restoreState (whole.getData(), int (whole.getSize())), "");
    EXPECT_EQ (rawValues (p), rawValues (source));
    EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 3.5f);
}

TEST (SavedState, VersionAndRootTagRules)
{
    {
        // Another root leaves the parameters as they are and gives its version to the next save.
        QuellarAudioProcessor p;
        changeAll (p);
        const auto before = rawValues (p);
        const auto other =
            frame ("<Other current_version=\"evil-1.0\"><PARAM id=\"sensitivity\" value=\"99\"/></Other>");
        EXPECT_EQ (p.restoreState (other.getData(), int (other.getSize())), SavedState::anotherRoot);
        EXPECT_EQ (rawValues (p), before);
        EXPECT_EQ (p.stateVersion, "evil-1.0");
        const auto saved = save (p);
        QuellarAudioProcessor again;
        restore (again, saved);
        EXPECT_EQ (rawValues (again), before);
        EXPECT_EQ (again.stateVersion, "evil-1.0");
        // The same through setStateInformation, as a host calls it.
        QuellarAudioProcessor hosted;
        changeAll (hosted);
        restore (hosted, other);
        EXPECT_EQ (rawValues (hosted), before);
        EXPECT_EQ (save (hosted), saved);
    }
    {
        // A root differing only in letter case is restored; an empty version leaves stateVersion alone.
        QuellarAudioProcessor p;
        restore (
            p, frame ("<QUELLAR2 current_version=\"\"><PARAM id=\"sensitivity\" value=\"99\"/></QUELLAR2>"));
        EXPECT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 99.0f);
        EXPECT_EQ (p.stateVersion, "");
    }
    {
        // Missing elements take their defaults; a length field larger than the data uses what is there.
        QuellarAudioProcessor p;
        changeAll (p);
        restore (p, frame ("<Quellar2><PARAM id=\"makeup\" value=\"3.5\"/><PARAM id=\"unknown\" "
                           "value=\"1\"/></Quellar2>",
                           100000));
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 3.5f);
        EXPECT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 50.0f);
        EXPECT_EQ (p.parameters.getRawParameterValue ("link_channels")->load(), 1.0f);
        EXPECT_EQ (p.parameters.getRawParameterValue ("solo_band")->load(), 0.0f);
    }
}

// A value that reads as not-a-number restores the parameter's default instead of poisoning the raw value
// that the audio thread reads; an infinity is limited to the range's end or start, as the tree's
// conversion does.
TEST (SavedState, NotANumberRestoresTheDefaultAndInfinitiesTheRangesEnds)
{
    QuellarAudioProcessor p;
    changeAll (p);
    restore (p,
             frame ("<Quellar2><PARAM id=\"sensitivity\" value=\"nan\"/><PARAM id=\"makeup\" value=\"inf\"/>"
                    "<PARAM id=\"attack\" value=\"-inf\"/><PARAM id=\"release\" value=\"1e999\"/>"
                    "<PARAM id=\"band1-2\" value=\"-inf\"/><PARAM id=\"difference\" value=\"inf\"/>"
                    "</Quellar2>"));
    EXPECT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 50.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 20.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("attack")->load(), 0.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("release")->load(), 99.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("band1-2")->load(), 100.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("difference")->load(), 1.0f);
    for (float v : rawValues (p))
        EXPECT_TRUE (std::isfinite (v));
}

// Arbitrary bytes never crash and never change a parameter; random damage to a valid block never crashes
// and never leaves a parameter outside its range.
TEST (SavedState, RandomCorruptionIsHarmless)
{
    QuellarAudioProcessor reference;
    changeAll (reference);
    const auto valid = save (reference);

    std::mt19937 rng (20040);
    std::uniform_int_distribution<int> byte (0, 255);
    QuellarAudioProcessor p;
    const auto before = rawValues (p);

    for (int trial = 0; trial < 3000; ++trial)
    {
        juce::MemoryBlock block (size_t (std::uniform_int_distribution<int> (0, 600) (rng)));
        auto* bytes = static_cast<unsigned char*> (block.getData());
        for (size_t i = 0; i < block.getSize(); ++i)
            bytes[i] = static_cast<unsigned char> (byte (rng));
        if (trial % 2 == 0 && block.getSize() >= 8)
            std::memcpy (bytes, "VC2!", 4); // get past the magic check half of the time
        restore (p, block);
    }
    EXPECT_EQ (rawValues (p), before);
    EXPECT_EQ (p.stateVersion, "");

    for (int trial = 0; trial < 1000; ++trial)
    {
        auto block = valid;
        auto* bytes = static_cast<unsigned char*> (block.getData());
        const int flips = std::uniform_int_distribution<int> (1, 8) (rng);
        for (int f = 0; f < flips; ++f)
            bytes[std::uniform_int_distribution<size_t> (0, block.getSize() - 1) (rng)] =
                static_cast<unsigned char> (byte (rng));
        if (trial % 3 == 0)
            block.setSize (std::uniform_int_distribution<size_t> (0, block.getSize()) (rng));
        restore (p, block);
        for (int i = 0; i < 24; ++i)
        {
            auto* param = p.parameters.getParameter (ParameterIDs::all[size_t (i)]);
            const float v = p.parameters.getRawParameterValue (ParameterIDs::all[size_t (i)])->load();
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_GE (v, param->getNormalisableRange().start);
            ASSERT_LE (v, param->getNormalisableRange().end);
        }
    }
}

// Blocks that no save of ours produces, and that would cost the parser its stack or its time, are refused
// before they are parsed: the parameters and the version stay as they were.
TEST (SavedState, DeepOrOversizedBlocksAreRefusedBeforeParsing)
{
    QuellarAudioProcessor reference;
    changeAll (reference);
    const auto valid = save (reference);
    const auto validText = juce::AudioProcessor::getXmlFromBinary (valid.getData(), int (valid.getSize()))
                               ->toString (juce::XmlElement::TextFormat().singleLine());

    std::string deep ("<Quellar2 current_version=\"9.9\">");
    for (int i = 0; i < 200000; ++i)
        deep += "<a>"; // 600 KB of ever deeper elements
    juce::String padded = validText.replace (
        "<Quellar2 ", "<Quellar2 pad=\"" + juce::String::repeatedString ("x", 1 << 20) + "\" ");

    const std::pair<const char*, juce::String> refused[] = {
        {"200,000 levels", juce::String (deep)},
        {"five levels",
         "<Quellar2 current_version=\"9.9\"><PARAM id=\"makeup\" value=\"3\"><a><b><c/></b></a></PARAM>"
         "</Quellar2>"},
        {"over 1 MB", padded},
        {"document type",
         "<!DOCTYPE Quellar2 [<!ENTITY e \"1\">]><Quellar2 current_version=\"9.9\"><PARAM id=\"makeup\" "
         "value=\"&e;\"/></Quellar2>"},
    };
    for (const auto& [what, text] : refused)
    {
        QuellarAudioProcessor p;
        changeAll (p);
        const auto before = rawValues (p);
        restore (p, frame (text));
        EXPECT_EQ (rawValues (p), before) << what;
        EXPECT_EQ (p.stateVersion, "") << what;
    }

    // The same limits leave a block of ours alone, whitespace and comments included.
    QuellarAudioProcessor p;
    restore (p, frame ("<!-- saved by hand --> " + validText.replace ("/>", " />")));
    EXPECT_EQ (rawValues (p), rawValues (reference));
}

// Text that hides its nesting from a careless scan, or that the parser would never finish: markup inside
// quoted values, a character reference or entity that swallows a quote for the parser, a quote spelled as
// an overlong UTF-8 sequence, and a processing instruction followed by text. Each is refused before it is
// parsed; a block of ours that merely uses the same characters inside its values still restores.
TEST (SavedState, HiddenNestingAndParserTrapsAreRefused)
{
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<x>";
    const std::pair<const char*, std::string> refused[] = {
        {"comment opened in a quoted value", "<Quellar2 a=\"><!--\">" + deep + "<y b=\"-->\"/>"},
        {"instruction opened in a quoted value", "<Quellar2 a=\"><?\">" + deep + "<y b=\"?>\"/>"},
        {"instruction followed by text", "<Quellar2><?a?>b</Quellar2>"},
        {"reference swallowing a quote", "<Quellar2 a=\"&#x\" b=\">" + deep + "\"/>"},
        {"entity swallowing a quote", "<Quellar2 a=\"&e\";\">" + deep + "\"/>"},
        {"overlong quote", "<Quellar2 a=\"\xc0\xa2>" + deep + "\"/>"},
        {"character data section", "<Quellar2><![CDATA[<PARAM id=\"makeup\" value=\"3\"/>]]></Quellar2>"},
    };
    for (const auto& [what, text] : refused)
    {
        QuellarAudioProcessor p;
        changeAll (p);
        const auto before = rawValues (p);
        const auto block = frame (text);
        EXPECT_TRUE (p.restoreState (block.getData(), int (block.getSize())).isNotEmpty()) << what;
        EXPECT_EQ (rawValues (p), before) << what;
    }

    QuellarAudioProcessor p;
    restore (p, frame ("<?xml version=\"1.0\"?><!-- a > b --><Quellar2 note='a > b <!-- c ?> \"d\"' "
                       "more=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x41;&#10;\"><!-- kept? no -->"
                       "<PARAM id=\"makeup\" value=\"2.5\"/>\n  <PARAM id='attack' value='30'></PARAM>"
                       "</Quellar2>"));
    EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 2.5f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("attack")->load(), 30.0f);
}

// A host's wrapper may claim a size larger than the buffer it hands over (JUCE's VST3 wrapper does, when
// the size in its private-data trailer wraps its arithmetic); the buffer then ends with that trailer, and
// nothing past it is read, however often the trailer's identifier stands before it. Under AddressSanitizer a
// read past the buffer stops the test.
TEST (SavedState, ASizeBeyondTheBufferIsNotRead)
{
    QuellarAudioProcessor source;
    // The identifier also stands in the state itself, where it explains no size.
    restore (source, frame ("<Quellar2><X note=\"JUCEPrivateDataJUCEPrivateData\"/></Quellar2>"));
    changeAll (source);
    auto block = save (source);
    const auto length = juce::ByteOrder::swapIfBigEndian (juce::uint32 (0x7fffffff));
    std::memcpy (static_cast<char*> (block.getData()) + 4, &length, 4);

    const juce::int64 claimedBeyond = 100000;
    const auto size = block.getSize() + 8 + 8 + 15;
    const auto trailerSize =
        juce::ByteOrder::swapIfBigEndian (juce::uint64 (0) - juce::uint64 (31 + claimedBeyond));
    std::unique_ptr<char[]> buffer (new char[size]);
    std::memcpy (buffer.get(), block.getData(), block.getSize());
    std::memset (buffer.get() + block.getSize(), 0, 8);
    std::memcpy (buffer.get() + block.getSize() + 8, &trailerSize, 8);
    std::memcpy (buffer.get() + size - 15, "JUCEPrivateData", 15);

    QuellarAudioProcessor p;
    EXPECT_EQ (p.restoreState (buffer.get(), int (size + claimedBeyond)), "");
    EXPECT_EQ (rawValues (p), rawValues (source));
}

// A hostile document: each known parameter takes the last top-level child whose "id" is its ID, whatever
// the child's tag (the tree connects them all by ID, in turn), its value read as the tree reads numbers,
// the default when that is not a number, limited to the range and snapped; a missing one takes its
// default. The next save holds clean values for every child of a parameter, and keeps what matches none.
TEST (SavedState, HostileValuesAreCleanedAndTheRestKept)
{
    QuellarAudioProcessor p;
    changeAll (p);
    restore (p,
             frame ("<Quellar2 junk=\"1\" current_version=\"" + juce::String::repeatedString ("7", 5000) +
                    "\">"
                    "<PARAM id=\"max_reduction_band3\" value=\"421\"/>"
                    "<PARAM id=\"solo_band\" value=\"513\"/>"
                    "<PARAM id=\"makeup\" value=\"-2147483649\"/>"
                    "<PARAM id=\"band1-2\" value=\"\"/>"
                    "<PARAM id=\"sensitivity\" value=\"loud\"/>"
                    "<PARAM id=\"attack\" value=\"12abc\"/>"
                    "<PARAM id=\"release\" value=\"10\"/><PARAM id=\"release\" value=\"nan\"/>"
                    "<PARAM id=\"band2-3\" value=\"1e30\"/>"
                    "<PARAM id=\"spectralfocus\" value=\"0.7\"/>"
                    "<PARAM id=\"max_reduction\"/>"
                    "<PARAM id=\"difference\" value=\"inf\"/>"
                    "<PARAM id=\"loudness\" value=\"3\"/>"
                    "<KNOB id=\"sensitivity_band1\" value=\"5\"/>"
                    "<PARAM value=\"5\"/>"
                    "<PARAM id=\"attack_band1\" value=\"-7\"><PARAM id=\"attack_band2\" value=\"8\"/></PARAM>"
                    "</Quellar2>"));

    struct Expected
    {
        const char* id;
        float value;
    };
    const Expected expected[] = {
        {"max_reduction_band3", 40.0f},
        {"solo_band", 3.0f},
        {"makeup", 0.0f},
        {"band1-2", 100.0f},
        {"sensitivity", 1.0f},
        {"attack", 12.0f},
        {"release", 0.0f},
        {"band2-3", 6000.0f},
        {"spectralfocus", 1.0f},
        {"max_reduction", 40.0f},
        {"difference", 1.0f},
        {"sensitivity_band1", 5.0f},
        {"attack_band1", -7.0f},
        {"attack_band2", 0.0f},
        {"link_channels", 1.0f},
    };
    for (const auto& e : expected)
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (e.id)->load(), e.value) << e.id;
    EXPECT_EQ (p.stateVersion, juce::String::repeatedString ("7", 5000));

    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("current_version"), p.stateVersion);
    EXPECT_EQ (xml->getStringAttribute ("junk"), "1");
    std::set<juce::String> ids;
    juce::StringArray unknown;
    std::vector<double> releases;
    for (auto* child : xml->getChildIterator())
    {
        const auto id = child->getStringAttribute ("id");
        auto* parameter = p.parameters.getParameter (id);
        if (parameter == nullptr)
        {
            unknown.add (child->getTagName() + " " + id);
            continue;
        }
        ids.insert (id);
        if (id == "release")
            releases.push_back (child->getDoubleAttribute ("value"));
        const auto text = child->getStringAttribute ("value");
        const double value = text.getDoubleValue();
        EXPECT_TRUE (std::isfinite (value)) << id << "=" << text;
        EXPECT_GE (value, parameter->getNormalisableRange().start) << id;
        EXPECT_LE (value, parameter->getNormalisableRange().end) << id;
    }
    EXPECT_EQ (ids.size(), ParameterIDs::all.size());
    EXPECT_EQ (releases, (std::vector<double>{10.0, 0.0})) << "both children kept, the last one connected";
    for (const char* id : ParameterIDs::all)
    {
        juce::XmlElement* last = nullptr;
        for (auto* child : xml->getChildIterator())
            if (child->getStringAttribute ("id") == id)
                last = child;
        ASSERT_NE (last, nullptr) << id;
        EXPECT_FLOAT_EQ (float (last->getDoubleAttribute ("value")),
                         p.parameters.getRawParameterValue (id)->load())
            << id;
    }
    EXPECT_EQ (unknown.joinIntoString (", "), "PARAM loudness, PARAM ");
    auto* nesting = xml->getChildByAttribute ("id", "attack_band1");
    ASSERT_NE (nesting, nullptr);
    EXPECT_EQ (nesting->getNumChildElements(), 1);
}

// Numbers are read as the parameter tree reads them (leading digits count, surrounding text does not),
// then limited to the range (infinities included) and snapped; what reads as no number gives the default.
TEST (SavedState, NumbersAreReadAsTheTreeReadsThem)
{
    struct Case
    {
        const char* id;
        const char* text;
        float expected;
    };
    const Case cases[] = {
        {"attack", "12abc", 12.0f},    {"sensitivity", " 7 ", 7.0f},    {"makeup", "3.5dB", 3.5f},
        {"release", "+5", 5.0f},       {"solo_band", "2.6", 3.0f},      {"sensitivity", "loud", 1.0f},
        {"band2-3", "1e30", 6000.0f},  {"release", "1e999", 99.0f},     {"max_reduction", "-inf", 0.0f},
        {"sensitivity", "NaN", 50.0f}, {"max_reduction", "0x10", 0.0f}, {"band1-2", "250.4", 250.0f},
    };
    for (const auto& c : cases)
    {
        QuellarAudioProcessor p;
        changeAll (p);
        restore (p, frame (juce::String ("<Quellar2><PARAM id=\"") + c.id + "\" value=\"" + c.text +
                           "\"/></Quellar2>"));
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (c.id)->load(), c.expected)
            << c.id << " = " << c.text;
    }
}

// A document of ours carrying the given version and the given parameter entries (id, value).
juce::MemoryBlock versioned (const juce::String& version)
{
    juce::XmlElement root ("Quellar2");
    root.setAttribute ("current_version", version);
    root.createNewChildElement ("PARAM")->setAttribute ("id", "makeup");
    root.getChildElement (0)->setAttribute ("value", 4.0);
    return frame (root.toString (juce::XmlElement::TextFormat().singleLine()));
}

// Any non-empty version text is kept as it stands, however long, through a restore and the next save. Only
// one whose saved form would make a block that no restore accepts is not taken (a single-quoted '"' is
// saved as "&quot;"): the parameters restore all the same.
TEST (SavedState, VersionTextIsKeptAsWritten)
{
    const juce::String versions[] = {
        "2.0.4 beta", "2.1.0-rc.1 (build 7)", juce::CharPointer_UTF8 ("3 \xc2\xab\xc3\xa9\xc2\xbb <&>\"'\t"),
        juce::String::repeatedString ("9", 257), juce::String::repeatedString ("2.0.4 ", 100000)};
    for (const auto& version : versions)
    {
        QuellarAudioProcessor first;
        restore (first, versioned (version));
        EXPECT_EQ (first.stateVersion, version);
        QuellarAudioProcessor second;
        restore (second, save (first));
        EXPECT_EQ (second.stateVersion, version);
        EXPECT_EQ (second.parameters.getRawParameterValue ("makeup")->load(), 4.0f);
    }
    QuellarAudioProcessor p;
    const auto quotes = std::string (300000, '"');
    const auto block =
        frame ("<Quellar2 current_version='" + quotes + "'><PARAM id=\"makeup\" value=\"4\"/></Quellar2>");
    EXPECT_EQ (p.restoreState (block.getData(), int (block.getSize())), "");
    EXPECT_EQ (p.stateVersion, "");
    EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 4.0f);
    QuellarAudioProcessor again;
    const auto saved = save (p);
    EXPECT_EQ (again.restoreState (saved.getData(), int (saved.getSize())), "");
    EXPECT_EQ (rawValues (again), rawValues (p));
}

// A state written by a later version: its children stand in its own order, some match no parameter here,
// and some parameters here are missing. A load and save here keeps all of it in its order; the missing
// parameters follow at their defaults.
TEST (SavedState, UnknownChildrenAndTheirOrderSurviveLoadAndSave)
{
    const juce::String later =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <Quellar2 layout=\"wide\" current_version=\"2.1.0\">"
        "<PARAM id=\"spectralfocus\" value=\"1.0\"/>"
        "<PARAM id=\"presence\" value=\"0.25\"/>"
        "<PARAM id=\"makeup\" value=\"6.5\"/>"
        "<MIDI_MAP channel=\"3\"><CC number=\"7\" target=\"makeup\"/><CC number=\"11\" "
        "target=\"presence\"/></MIDI_MAP>"
        "<PARAM id=\"attack\" value=\"20.0\"/>"
        "</Quellar2>";
    QuellarAudioProcessor p;
    restore (p, frame (later));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 6.5f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("attack")->load(), 20.0f);

    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("layout"), "wide");
    EXPECT_EQ (xml->getStringAttribute ("current_version"), "2.1.0");
    juce::StringArray order;
    for (auto* child : xml->getChildIterator())
        order.add (child->getTagName() + ":" + child->getStringAttribute ("id"));
    EXPECT_EQ (order.size(), 2 + 24); // two unknown children
    order.removeRange (5, order.size());
    EXPECT_EQ (order.joinIntoString (" "),
               "PARAM:spectralfocus PARAM:presence PARAM:makeup MIDI_MAP: PARAM:attack");
    auto* presence = xml->getChildByAttribute ("id", "presence");
    ASSERT_NE (presence, nullptr);
    EXPECT_EQ (presence->getStringAttribute ("value"), "0.25");
    auto* map = xml->getChildByName ("MIDI_MAP");
    ASSERT_NE (map, nullptr);
    EXPECT_EQ (map->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()),
               "<MIDI_MAP channel=\"3\"><CC number=\"7\" target=\"makeup\"/><CC number=\"11\" "
               "target=\"presence\"/></MIDI_MAP>");
    ASSERT_GT (xml->getNumChildElements(), 5);
    EXPECT_EQ (xml->getChildElement (5)->getStringAttribute ("id"), "attack_band1") << "missing ones follow";

    // Loaded again, the same block results: nothing is lost on the way round.
    QuellarAudioProcessor again;
    restore (again, block);
    EXPECT_EQ (save (again), block);
}

// Blocks that lead the parser past the end of its text (a character reference cut off by a 0 byte, by the
// block's end or by the length field: a host frozen for ever, a stack overflow, a read past the buffer
// under AddressSanitizer) or that cost it seconds to minutes (attribute floods): each is refused before it
// is parsed, with the reason, and changes nothing.
class ParserTrap : public ::testing::TestWithParam<size_t>
{
};

TEST_P (ParserTrap, IsRefusedBeforeParsingAndChangesNothing)
{
    const auto traps = HostileStates::parserTraps();
    const auto& trap = traps.at (GetParam());
    QuellarAudioProcessor p;
    changeAll (p);
    const auto before = rawValues (p);
    const auto reason = p.restoreState (trap.bytes.getData(), int (trap.bytes.getSize()));
    EXPECT_TRUE (reason.contains (trap.refusal)) << trap.what << ": \"" << reason << "\"";
    EXPECT_EQ (rawValues (p), before) << trap.what;
    restore (p, trap.bytes); // as a host calls it
    EXPECT_EQ (rawValues (p), before) << trap.what;
    EXPECT_EQ (p.stateVersion, "") << trap.what;
}

INSTANTIATE_TEST_SUITE_P (SavedState, ParserTrap,
                          ::testing::Range (size_t (0), HostileStates::parserTraps().size()));

// The thread's character-class locale, while it lives: the first of the names that the C library has.
// JUCE's parser asks the C library what a letter, a digit and a blank are, in that locale: a program starts
// in the "C" locale (as the renderer runs), hosts run in a UTF-8 locale.
class ScopedLocale
{
public:
    explicit ScopedLocale (std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            if ((locale = newlocale (LC_CTYPE_MASK, name, locale_t (0))) != locale_t (0))
                break;
        if (locale != locale_t (0))
            previous = uselocale (locale);
    }
    ~ScopedLocale()
    {
        if (locale != locale_t (0))
        {
            uselocale (previous);
            freelocale (locale);
        }
    }
    bool active() const { return locale != locale_t (0); }

private:
    locale_t locale = locale_t (0);
    locale_t previous = locale_t (0);
};

// Blocks at the limits of the root's attributes and of all attributes: each restores, and what is saved
// then restores to the same state and saves the same block.
TEST (SavedState, BlocksWithinTheLimitsRestoreAndSaveAlike)
{
    using HostileStates::distinctAttributes;
    using StateLimits::maximumAttributesPerElement;
    const int perChild = 64;
    const int children = (StateLimits::maximumAttributes - 50) / perChild;
    std::string fullChildren;
    for (int c = 0; c < children; ++c)
        fullChildren += "<X" + distinctAttributes (perChild) + "/>";
    const std::pair<const char*, std::string> documents[] = {
        {"the most attributes on the root, the version among them",
         "<Quellar2" + distinctAttributes (maximumAttributesPerElement - 1) +
             " current_version=\"2.0.4\"><PARAM id=\"makeup\" value=\"3\"/></Quellar2>"},
        {"one fewer on the root, which a save gives its version",
         "<Quellar2" + distinctAttributes (maximumAttributesPerElement - 1) +
             "><PARAM id=\"makeup\" value=\"3\"/></Quellar2>"},
        {"the most attributes, once saved",
         "<Quellar2>" + fullChildren + "<PARAM id=\"makeup\" value=\"3\"/></Quellar2>"},
        {"references in values", "<Quellar2 current_version=\"a &amp; b &#x41;&#66;\"><PARAM id=\"makeup\" "
                                 "value=\"3\" note=\"&lt;&gt;&quot;&apos;\"/></Quellar2>"},
    };
    for (const auto& [what, text] : documents)
    {
        QuellarAudioProcessor p;
        const auto block = frame (text);
        EXPECT_EQ (p.restoreState (block.getData(), int (block.getSize())), "") << what;
        EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 3.0f) << what;
        const auto saved = save (p);
        QuellarAudioProcessor again;
        EXPECT_EQ (again.restoreState (saved.getData(), int (saved.getSize())), "") << what;
        EXPECT_EQ (rawValues (again), rawValues (p)) << what;
        EXPECT_EQ (save (again), saved) << what;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
        const auto given = juce::parseXML (juce::String::fromUTF8 (text.c_str()));
        ASSERT_TRUE (xml != nullptr && given != nullptr) << what;
        EXPECT_EQ (xml->getNumChildElements(), given->getNumChildElements() + 23) << what;
    }
}

// The document as a save writes it, the version aside, with the value of each parameter's child read as
// a number (the tree may hold the text it was given, or the number it read from it).
juce::String describe (const juce::XmlElement& element, const QuellarAudioProcessor& p, bool root = true)
{
    const bool parameter = !root && p.parameters.getParameter (element.getStringAttribute ("id")) != nullptr;
    juce::String text = element.getTagName() + "[";
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        if (root && name == "current_version")
            continue;
        const auto value = element.getAttributeValue (i);
        text << name << "="
             << (parameter && name == "value" ? juce::String (float (juce::var (value))) : value) << " ";
    }
    text << "](";
    for (auto* child : element.getChildIterator())
        text << describe (*child, p, false);
    return text << ")";
}

juce::String savedDocument (QuellarAudioProcessor& p)
{
    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    return xml == nullptr ? juce::String ("no document") : describe (*xml, p);
}

// A document restores as JUCE's own tree restores it (ValueTree::fromXml, then the parameter tree's
// replaceState): the same parameter values, and the next save holds the same document. An infinity gives
// the range's end or start, the last child of an ID sets its parameter and all of them are kept, and the
// root's tag keeps its letter case.
TEST (SavedState, RestoresAsJucesOwnTreeDoes)
{
    const char* const documents[] = {
        "<Quellar2 current_version=\"1.0\"><PARAM id=\"release\" value=\"inf\"/><PARAM id=\"band1-2\" "
        "value=\"-inf\"/><PARAM id=\"makeup\" value=\"1e999\"/><PARAM id=\"attack\" "
        "value=\"-1e999\"/></Quellar2>",
        "<Quellar2><PARAM id=\"release\" value=\"10\"/><PARAM id=\"makeup\" value=\"3\"/><PARAM "
        "id=\"release\" "
        "value=\"500\"/><KNOB id=\"release\" value=\"30\" extra=\"x\"/><PARAM id=\"makeup\"/></Quellar2>",
        "<QUELLAR2 current_version=\"2.0.4\"><PARAM id=\"makeup\" value=\"5\"/></QUELLAR2>",
        "<Quellar2 layout=\"wide\"><PARAM id=\"spectralfocus\" value=\"1.0\"/><PARAM id=\"presence\" "
        "value=\"0.25\"/><MIDI_MAP channel=\"3\"><CC number=\"7\" target=\"makeup\"/></MIDI_MAP>"
        "<PARAM id=\"attack\" value=\"12abc\"/><PARAM id=\"band2-3\" value=\"1e30\"/><PARAM id=\"solo_band\" "
        "value=\"2.6\"/><PARAM id=\"sensitivity\" value=\"\"/></Quellar2>",
    };
    for (const char* text : documents)
    {
        QuellarAudioProcessor ours, reference;
        changeAll (ours);
        changeAll (reference);
        restore (ours, frame (text));
        const auto xml = juce::parseXML (juce::String::fromUTF8 (text));
        ASSERT_NE (xml, nullptr) << text;
        reference.parameters.replaceState (juce::ValueTree::fromXml (*xml));

        EXPECT_EQ (rawValues (ours), rawValues (reference)) << text;
        EXPECT_EQ (savedDocument (ours), savedDocument (reference)) << text;
        const auto version = xml->getStringAttribute ("current_version");
        EXPECT_EQ (ours.stateVersion, version.isEmpty() ? "2.0.4" : version) << text;
    }
}

// A save is checked against the limits without being written: what is measured from the tree must be what
// the scan of a restore measures in the text that JUCE's writer makes of it, every character of the values
// included (the writer writes most of them as references).
TEST (SavedState, SavedFormIsMeasuredAsTheWriterWritesIt)
{
    QuellarAudioProcessor p;
    changeAll (p);
    auto state = p.parameters.copyState();
    state.setProperty ("current_version", "1.0", nullptr);

    juce::ValueTree characters ("CHARACTERS");
    juce::String ascii;
    for (juce::juce_wchar c = 1; c < 128; ++c)
        ascii += juce::String::charToString (c);
    characters.setProperty ("ascii", ascii, nullptr);
    juce::ValueTree group ("GROUP");
    int inValue = 0;
    juce::String value;
    for (juce::juce_wchar c = 128; c <= 0x10ffff; c += 211)
    {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;
        value += juce::String::charToString (c);
        if (++inValue % 8 != 0)
            continue;
        group.setProperty ("v" + juce::String (group.getNumProperties()), value, nullptr);
        value.clear();
        if (group.getNumProperties() == 32)
        {
            characters.appendChild (group, nullptr);
            group = juce::ValueTree ("GROUP");
        }
    }
    characters.appendChild (group, nullptr);
    juce::ValueTree deep ("DEEP");
    deep.appendChild (juce::ValueTree ("DEEPER"), nullptr);
    characters.appendChild (deep, nullptr);
    state.appendChild (characters, nullptr);

    const juce::String versions[] = {"2.0.4",
                                     juce::CharPointer_UTF8 ("3 \xc2\xab\xc3\xa9\xc2\xbb <&>\"'\t\n")};
    for (const auto& version : versions)
    {
        auto xml = state.createXml();
        ASSERT_NE (xml, nullptr);
        xml->setAttribute ("current_version", version);
        const auto text = xml->toString (juce::XmlElement::TextFormat().singleLine()).toStdString();
        EXPECT_EQ (StateScan::refusalReason (text), "") << version;

        const auto measured = StateLimits::savedMeasures (state, version);
        const auto scanned = StateScan::measuresOf (text);
        EXPECT_EQ (measured.bytes, text.size()) << version;
        EXPECT_EQ (measured.elements, scanned.elements);
        EXPECT_EQ (measured.deepestLevel, 4);
        EXPECT_EQ (measured.deepestLevel, scanned.deepestLevel);
        EXPECT_EQ (measured.mostAttributesOnOneElement, scanned.mostAttributesOnOneElement);
        EXPECT_EQ (measured.attributes, scanned.attributes);
        EXPECT_GT (measured.references, 5000);
        EXPECT_EQ (measured.references, scanned.references);
        EXPECT_EQ (measured.referenceCopyBytes, scanned.referenceCopyBytes);
        EXPECT_TRUE (measured == scanned);
    }
}

namespace
{
void removeText (juce::XmlElement& element)
{
    element.deleteAllTextElements();
    for (auto* child : element.getChildIterator())
        removeText (*child);
}

// JUCE's own restore of a block: its reader (getXmlFromBinary), its tree (without the text, which a tree
// cannot hold) and the parameter tree's replaceState.
void restoreAsJuce (QuellarAudioProcessor& p, const juce::MemoryBlock& block)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    if (xml == nullptr || !xml->hasTagName ("Quellar2"))
        return;
    removeText (*xml);
    p.parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

// Restores the block into a processor whose parameters are all away from their defaults and checks the
// outcome: refused with `refusal` (part of the reason) and nothing changed, not a value and not a byte of
// the next save; or restored as JUCE's own restore does, with the next save restoring to the same state.
void checkRestore (const juce::MemoryBlock& block, const juce::String& refusal, const std::string& where)
{
    QuellarAudioProcessor p;
    changeAll (p);
    const auto savedBefore = save (p);
    const auto valuesBefore = rawValues (p);
    const auto reason = p.restoreState (block.getData(), int (block.getSize()));
    if (refusal.isNotEmpty())
    {
        EXPECT_TRUE (reason.contains (refusal)) << where << ": \"" << reason << "\"";
        EXPECT_EQ (rawValues (p), valuesBefore) << where;
        const bool anotherRoot = reason == SavedState::anotherRoot;
        if (anotherRoot)
        {
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
            EXPECT_TRUE (xml != nullptr && !xml->hasTagName ("Quellar2")) << where;
        }
        EXPECT_EQ (save (p), HostileStates::saveAfterRefusal (savedBefore, block, anotherRoot)) << where;
        return;
    }
    ASSERT_EQ (reason, "") << where;
    QuellarAudioProcessor reference;
    changeAll (reference);
    restoreAsJuce (reference, block);
    EXPECT_EQ (rawValues (p), rawValues (reference)) << where;
    EXPECT_EQ (savedDocument (p), savedDocument (reference)) << where;

    const auto saved = save (p);
    QuellarAudioProcessor again;
    EXPECT_EQ (again.restoreState (saved.getData(), int (saved.getSize())), "") << where;
    EXPECT_EQ (rawValues (again), rawValues (p)) << where;
    EXPECT_EQ (save (again), saved) << where;
}
} // namespace

// Everything that JUCE's reader and tree interpret in a state's text (ReaderRows), judged alike in the
// "C" locale that the renderer runs in and in the UTF-8 locale of a host: each row's fixture restores as
// JUCE's own restore does, or is refused with its reason and changes nothing.
TEST (SavedState, WhatJucesReaderInterpretsIsModelledBoundedOrRefused)
{
    const auto rows = ReaderRows::rows();
    for (const bool utf8 : {false, true})
    {
        const ScopedLocale locale (utf8
                                       ? std::initializer_list<const char*>{"C.UTF-8", "en_US.UTF-8", "UTF-8"}
                                       : std::initializer_list<const char*>{"C"});
        ASSERT_TRUE (locale.active()) << (utf8 ? "no UTF-8 locale" : "no C locale");
        for (const auto& row : rows)
            checkRestore (frame (ReaderRows::document (row)), row.refusal,
                          std::string (row.construct) + (utf8 ? " (UTF-8 locale)" : " (C locale)"));
    }
}

// What a later version could add to a state of ours restores with every parameter, and the next save holds
// what JUCE's own restore would: unknown elements of many attributes, many unknown children, a JSON text
// as JUCE writes it into an attribute (every quote a reference), and text.
TEST (SavedState, StatesALaterVersionCouldWriteRestoreWithTheirParameters)
{
    QuellarAudioProcessor source;
    changeAll (source);
    const auto own = save (source);
    const auto ours = std::string (static_cast<const char*> (own.getData()) + 8, own.getSize() - 9);
    const auto inOurs = [&] (const std::string& text)
    { return frame (ours.substr (0, ours.size() - 11) + text + "</Quellar2>"); };

    // 16 KB of JSON with 3,144 quotes.
    juce::String json = "{";
    for (int i = 0; i < 786; ++i)
        json << (i == 0 ? "" : ", ") << "\"key" << i << "\": \"value " << i << "\"";
    json << "}";
    ASSERT_GT (json.length(), 16 << 10);
    juce::XmlElement carrier ("X");
    carrier.setAttribute ("json", json);
    const auto jsonElement = carrier.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    ASSERT_EQ (jsonElement.length() - json.length(), 3144 * 5 + int (std::strlen ("<X json=\"\"/>")));

    const std::pair<const char*, std::string> additions[] = {
        {"an unknown element of 65 attributes", ReaderRows::children (1, 65)},
        {"an unknown element of 334 attributes", ReaderRows::children (1, 334)},
        {"40 unknown children of 60 attributes", ReaderRows::children (40, 60)},
        {"16 KB of JSON in an attribute", jsonElement.toStdString()},
        {"70 KB of text", std::string (70 << 10, 't')},
    };
    for (const auto& [what, text] : additions)
    {
        const auto block = inOurs (text);
        checkRestore (block, {}, what);
        QuellarAudioProcessor p;
        EXPECT_EQ (p.restoreState (block.getData(), int (block.getSize())), "") << what;
        EXPECT_EQ (rawValues (p), rawValues (source)) << what;
    }
}

// When the tree that a document restores would make a save larger than a restore accepts, only what makes
// it too large is left out: the children that set no parameter, from the first that does not fit on; the
// root's tag and attributes stay, and the parameters restore.
TEST (SavedState, WhatASaveCannotHoldIsLeftOutAlone)
{
    const auto root = [] (const std::string& children)
    { return "<QUELLAR2 layout=\"wide\"><PARAM id=\"makeup\" value=\"3\"/>" + children + "</QUELLAR2>"; };
    // Every element of the first fits beside the 23 parameters a restore adds; the second is as large as
    // a restore accepts, and the parameters then need the room of 23 of its children.
    const int fits = 489;
    const int most = StateLimits::maximumElements - 2;
    for (const int count : {fits, most})
    {
        QuellarAudioProcessor p;
        changeAll (p);
        const auto block = frame (root (ReaderRows::children (count)));
        ASSERT_EQ (p.restoreState (block.getData(), int (block.getSize())), "") << count;
        EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 3.0f) << count;
        EXPECT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 50.0f) << count;

        const auto saved = save (p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "QUELLAR2") << count;
        EXPECT_EQ (xml->getStringAttribute ("layout"), "wide") << count;
        int unknown = 0;
        for (auto* child : xml->getChildIterator())
            unknown += child->hasTagName ("X") ? 1 : 0;
        EXPECT_EQ (unknown, std::min (count, StateLimits::maximumElements - 25)) << count;
        EXPECT_EQ (xml->getNumChildElements(), unknown + 24) << count;

        QuellarAudioProcessor again;
        EXPECT_EQ (again.restoreState (saved.getData(), int (saved.getSize())), "") << count;
        EXPECT_EQ (save (again), saved) << count;
    }

    // A root whose own attributes a save could not hold (each '"' is written as "&quot;") keeps its tag.
    QuellarAudioProcessor p;
    const auto quotes = frame ("<QUELLAR2 current_version=\"2.1\" note='" + std::string (300000, '"') +
                               "'><PARAM id=\"makeup\" value=\"4\"/><X/></QUELLAR2>");
    ASSERT_EQ (p.restoreState (quotes.getData(), int (quotes.getSize())), "");
    EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 4.0f);
    EXPECT_EQ (p.stateVersion, "2.1");
    const auto saved = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), int (saved.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "QUELLAR2");
    EXPECT_EQ (xml->getNumChildElements(), 24);
}

namespace
{
// Throws from the first change it hears of, as a host's wrapper can when memory runs out.
struct ThrowingListener : juce::AudioProcessorParameter::Listener, juce::ValueTree::Listener
{
    bool armed = true;
    void parameterValueChanged (int, float) override { throwOnce(); }
    void parameterGestureChanged (int, bool) override {}
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { throwOnce(); }
    void throwOnce()
    {
        if (std::exchange (armed, false))
            throw std::bad_alloc();
    }
};
} // namespace

// No exception leaves a restore or a save: a restore that fails half-way puts back what it changed (the
// values and the bytes of the next save), and a save that fails hands over no block.
TEST (SavedState, AFailureHalfWayThrowsNothingAndChangesNothing)
{
    QuellarAudioProcessor source;
    setParameter (source, "makeup", 9.0f);
    setParameter (source, "sensitivity", 20.0f);
    const auto block = save (source);

    QuellarAudioProcessor p;
    changeAll (p);
    const auto before = save (p);
    const auto values = rawValues (p);
    ThrowingListener listener;
    p.parameters.getParameter ("sensitivity")->addListener (&listener);
    EXPECT_NO_THROW (restore (p, block));
    EXPECT_EQ (rawValues (p), values);
    EXPECT_EQ (save (p), before);
    EXPECT_EQ (p.restoreState (block.getData(), int (block.getSize())), "");
    EXPECT_EQ (rawValues (p), rawValues (source));
    p.parameters.getParameter ("sensitivity")->removeListener (&listener);

    // The save writes the values of the moment into the tree, where the tree's listeners hear of them.
    ThrowingListener treeListener;
    p.parameters.state.addListener (&treeListener);
    setParameter (p, "makeup", 1.0f);
    juce::MemoryBlock saved ("stale", 5);
    EXPECT_NO_THROW (p.getStateInformation (saved));
    EXPECT_EQ (saved.getSize(), 0u);
    p.parameters.state.removeListener (&treeListener);
}
