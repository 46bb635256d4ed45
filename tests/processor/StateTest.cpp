#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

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

// Wraps an XML text in the binary state framing: magic, length, text, terminating zero.
juce::MemoryBlock frame (const juce::String& xmlText, int lengthOverride = -1)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    const auto utf8 = xmlText.toUTF8();
    const int length = static_cast<int> (utf8.sizeInBytes() - 1);
    out.writeInt (lengthOverride >= 0 ? lengthOverride : length);
    out.write (utf8.getAddress(), size_t (length));
    out.writeByte (0);
    out.flush();
    return block;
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

TEST (SavedState, VersionAndRootTagRules)
{
    {
        // Another root: the parameters stay, a non-empty version is taken.
        QuellarAudioProcessor p;
        restore (p,
                 frame ("<Other current_version=\"1.9.0\"><PARAM id=\"sensitivity\" value=\"99\"/></Other>"));
        EXPECT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 50.0f);
        EXPECT_EQ (p.stateVersion, "1.9.0");
        const auto block = save (p);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("current_version"), "1.9.0");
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

// A value that reads as not-a-number or infinite restores the parameter's default instead of poisoning
// the raw value that the audio thread reads.
TEST (SavedState, NonFiniteValuesRestoreDefaults)
{
    QuellarAudioProcessor p;
    changeAll (p);
    restore (
        p, frame ("<Quellar2><PARAM id=\"sensitivity\" value=\"nan\"/><PARAM id=\"makeup\" value=\"inf\"/>"
                  "<PARAM id=\"attack\" value=\"-inf\"/><PARAM id=\"release\" value=\"1e999\"/></Quellar2>"));
    EXPECT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 50.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 0.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("attack")->load(), 0.0f);
    EXPECT_EQ (p.parameters.getRawParameterValue ("release")->load(), 0.0f);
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

// A hostile document restores only the 24 known parameters: a finite value limited to its range, a
// missing or non-numeric one at its default, the first of duplicated entries; unknown, misnamed and
// duplicated children are dropped, so the next save holds exactly the 24 parameters with valid values.
TEST (SavedState, HostileValuesAreCleanedAndOnlyKnownParametersSaved)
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
                    "<PARAM id=\"release\" value=\"10\"/><PARAM id=\"release\" value=\"20\"/>"
                    "<PARAM id=\"band2-3\" value=\"1e30\"/>"
                    "<PARAM id=\"spectralfocus\" value=\"0.7\"/>"
                    "<PARAM id=\"max_reduction\"/>"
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
        {"band1-2", 300.0f},
        {"sensitivity", 50.0f},
        {"attack", 0.0f},
        {"release", 10.0f},
        {"band2-3", 6000.0f},
        {"spectralfocus", 1.0f},
        {"max_reduction", 40.0f},
        {"sensitivity_band1", 0.0f},
        {"attack_band1", -7.0f},
        {"attack_band2", 0.0f},
        {"link_channels", 1.0f},
    };
    for (const auto& e : expected)
        EXPECT_EQ (p.parameters.getRawParameterValue (e.id)->load(), e.value) << e.id;
    EXPECT_EQ (p.stateVersion, "");

    const auto block = save (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumAttributes(), 1) << "only current_version";
    EXPECT_EQ (xml->getStringAttribute ("current_version"), "2.0.4");
    std::set<juce::String> ids;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_TRUE (child->hasTagName ("PARAM"));
        EXPECT_EQ (child->getNumChildElements(), 0);
        const auto id = child->getStringAttribute ("id");
        EXPECT_TRUE (ids.insert (id).second) << "duplicated " << id;
        auto* parameter = p.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        const auto text = child->getStringAttribute ("value");
        const double value = text.getDoubleValue();
        EXPECT_TRUE (text.isNotEmpty() && std::isfinite (value)) << id << "=" << text;
        EXPECT_GE (value, parameter->getNormalisableRange().start) << id;
        EXPECT_LE (value, parameter->getNormalisableRange().end) << id;
        EXPECT_FLOAT_EQ (float (value), p.parameters.getRawParameterValue (id)->load()) << id;
    }
    EXPECT_EQ (ids.size(), ParameterIDs::all.size());
}
