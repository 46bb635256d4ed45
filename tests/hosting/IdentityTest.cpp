// The identity a host knows the plug-in by, read from what each built format reports. A host finds the
// plug-in in a saved project by these values, so each is written out here as the literal it must stay.

#include "aax/AaxDescription.h"
#include "support/BuiltBundles.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>

#include <array>

namespace
{
juce::String hex (std::uint32_t value)
{
    return "0x" + juce::String::toHexString ((juce::int64)value);
}

// JUCE names the VST3 component class by four words, the last two the maker's and the plug-in's codes,
// and a JUCE host keeps the plug-in by this hash of them.
std::uint32_t vst3ComponentHash (const char (&manufacturerCode)[5], const char (&productCode)[5])
{
    const std::array<std::uint32_t, 4> classId{0xABCDEF01u, 0x9182FAEBu, aax::fourCharCode (manufacturerCode),
                                               aax::fourCharCode (productCode)};
    std::uint32_t hash = 0;
    for (auto word : classId)
        hash = hash * 31u + word;
    return hash;
}

// The first quoted or bracketed value that follows `key` in the LV2 bundle's plug-in description.
juce::String ttlValue (const juce::String& ttl, const juce::String& key)
{
    const auto rest = ttl.fromFirstOccurrenceOf (key, false, false).trimStart();
    if (rest.startsWithChar ('"'))
        return rest.substring (1).upToFirstOccurrenceOf ("\"", false, false);
    if (rest.startsWithChar ('<'))
        return rest.substring (1).upToFirstOccurrenceOf (">", false, false);
    return rest.upToFirstOccurrenceOf (" ", false, false);
}
} // namespace

TEST (PluginIdentity, EveryFormatReportsTheIdentityLiterals)
{
    juce::VST3PluginFormat vst3Format;
    juce::OwnedArray<juce::PluginDescription> vst3Types;
    ASSERT_NO_FATAL_FAILURE (describeVst3Bundle (vst3Format, vst3Types));
    const auto& vst3 = *vst3Types[0];

    const auto lv2Bundle = findBuiltBundle ("Quellar2.lv2");
    ASSERT_TRUE (lv2Bundle.isDirectory()) << "build the Quellar2_LV2 target first";
    // The plug-in the bundle's manifest names, as a host that scans the bundle's folder finds it.
    const auto lv2Uri = lv2Bundle.getChildFile ("manifest.ttl")
                            .loadFileAsString()
                            .upToFirstOccurrenceOf ("a lv2:Plugin", false, false)
                            .fromLastOccurrenceOf ("<", false, false)
                            .upToFirstOccurrenceOf (">", false, false);
    juce::LV2PluginFormat lv2Format;
    const auto lv2Uris = lv2Format.searchPathsForPlugins (
        juce::FileSearchPath (lv2Bundle.getParentDirectory().getFullPathName()), true, false);
    ASSERT_TRUE (lv2Uris.contains (lv2Uri)) << lv2Uri;
    juce::OwnedArray<juce::PluginDescription> lv2Types;
    lv2Format.findAllTypesForFile (lv2Types, lv2Uri);
    ASSERT_EQ (lv2Types.size(), 1);
    const auto& lv2 = *lv2Types[0];
    const auto lv2Ttl = lv2Bundle.getChildFile ("dsp.ttl").loadFileAsString();

    const auto aaxDescription = aax::describePlugin();
    ASSERT_EQ (aaxDescription.names.size(), 1u);
    ASSERT_EQ (aaxDescription.categories.size(), 1u);
    ASSERT_EQ (aaxDescription.packageNames.size(), 2u);
    ASSERT_EQ (aaxDescription.configurations.size(), 2u);

    struct Row
    {
        const char* item;
        juce::String reported;
        juce::String expected;
    };
    const Row rows[] = {
        {"VST3 name", vst3.name, "Quellar2"},
        {"VST3 manufacturer", vst3.manufacturerName, "corvane"},
        {"VST3 version", vst3.version, "2.0.4"},
        {"VST3 class (maker and plug-in codes)", hex ((std::uint32_t)vst3.uniqueId),
         hex (vst3ComponentHash ("Cvrn", "CQL2"))},
        {"LV2 URI", lv2.fileOrIdentifier, "https://corvane.example/plugins/Quellar2"},
        {"LV2 name", lv2.name, "Quellar2"},
        {"LV2 maintainer", lv2.manufacturerName, "corvane"},
        {"LV2 description", ttlValue (lv2Ttl, "doap:description"), "Automatic Reverb Reduction"},
        {"LV2 release", ttlValue (lv2Ttl, "doap:revision"), "2.0.4"},
        {"LV2 homepage", ttlValue (lv2Ttl, "foaf:homepage"), "https://www.corvane.example"},
        {"LV2 e-mail", ttlValue (lv2Ttl, "foaf:mbox"), "mailto:support@corvane.example"},
        {"AAX name", aaxDescription.names[0], "Quellar2"},
        {"AAX first package name", aaxDescription.packageNames[0], "Automatic Reverb Reduction"},
        {"AAX second package name", aaxDescription.packageNames[1], "Quellar2"},
        {"AAX manufacturer", aaxDescription.manufacturerName, "corvane"},
        {"AAX effect identifier (bundle ID)", aaxDescription.effectIdentifier, "com.corvane.Quellar2"},
        {"AAX version", hex (aaxDescription.packageVersion), "0x20004"},
        {"AAX category (noise reduction)", hex (aaxDescription.categories[0]), "0x80"},
        {"AAX mono manufacturer ID",
         hex (aaxDescription.configurations[0].get (aax::PropertyId::manufacturerId)),
         hex (aax::fourCharCode ("Cvrn"))},
        {"AAX stereo manufacturer ID",
         hex (aaxDescription.configurations[1].get (aax::PropertyId::manufacturerId)),
         hex (aax::fourCharCode ("Cvrn"))},
        {"AAX mono product ID", hex (aaxDescription.configurations[0].get (aax::PropertyId::productId)),
         hex (aax::fourCharCode ("CQL2"))},
        {"AAX stereo product ID", hex (aaxDescription.configurations[1].get (aax::PropertyId::productId)),
         hex (aax::fourCharCode ("CQL2"))},
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.reported, row.expected) << row.item;
}
