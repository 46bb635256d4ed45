/*
 * Builds the record an AAX scan would receive. A static table pairs each stem format code and name
 * with a maker of the matching JUCE channel set, and describePlugin walks it input-outer,
 * output-inner, asking a temporary processor about each main-bus layout. Each accepted pair
 * becomes a Configuration whose plug-in IDs come from the formats' 1-based table positions, which
 * knownStemFormats() exposes in the same order. Each step that stands for a host call also appends
 * that call's name to description.calls.
 */
#include "aax/AaxDescription.h"

#include "processor/QuellarAudioProcessor.h"

#include <algorithm>
#include <memory>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace aax
{
namespace
{
// One table row: the format's code and name, plus a function that makes its channel set when
// asked.
struct KnownFormat
{
    StemFormatInfo info;
    juce::AudioChannelSet (*channelSet)();
};

const std::vector<KnownFormat>& formatTable()
{
    // Built once on first use. Row order sets both the try order in describePlugin and the indices
    // behind every plug-in ID, so inserting a row shifts the IDs of all rows after it. Stereo's
    // code, for example, is 1 << 16 | 2 = 65538.
    static const std::vector<KnownFormat> table{
        {{stemFormat (0, 1), "Mono"}, [] { return juce::AudioChannelSet::mono(); }},
        {{stemFormat (1, 2), "Stereo"}, [] { return juce::AudioChannelSet::stereo(); }},
        {{stemFormat (2, 3), "LCR"}, [] { return juce::AudioChannelSet::createLCR(); }},
        {{stemFormat (3, 4), "LCRS"}, [] { return juce::AudioChannelSet::createLCRS(); }},
        {{stemFormat (4, 4), "Quad"}, [] { return juce::AudioChannelSet::quadraphonic(); }},
        {{stemFormat (5, 5), "5.0"}, [] { return juce::AudioChannelSet::create5point0(); }},
        {{stemFormat (6, 6), "5.1"}, [] { return juce::AudioChannelSet::create5point1(); }},
        {{stemFormat (7, 6), "6.0"}, [] { return juce::AudioChannelSet::create6point0(); }},
        {{stemFormat (8, 7), "6.1"}, [] { return juce::AudioChannelSet::create6point1(); }},
        {{stemFormat (9, 7), "7.0 SDDS"}, [] { return juce::AudioChannelSet::create7point0SDDS(); }},
        {{stemFormat (10, 8), "7.1 SDDS"}, [] { return juce::AudioChannelSet::create7point1SDDS(); }},
        {{stemFormat (11, 7), "7.0 DTS"}, [] { return juce::AudioChannelSet::create7point0(); }},
        {{stemFormat (12, 8), "7.1 DTS"}, [] { return juce::AudioChannelSet::create7point1(); }},
        {{stemFormat (13, 9), "7.0.2"}, [] { return juce::AudioChannelSet::create7point0point2(); }},
        {{stemFormat (14, 10), "7.1.2"}, [] { return juce::AudioChannelSet::create7point1point2(); }},
        {{stemFormat (15, 4), "Ambisonics 1st order"}, [] { return juce::AudioChannelSet::ambisonic (1); }},
        {{stemFormat (16, 9), "Ambisonics 2nd order"}, [] { return juce::AudioChannelSet::ambisonic (2); }},
        {{stemFormat (17, 16), "Ambisonics 3rd order"}, [] { return juce::AudioChannelSet::ambisonic (3); }},
    };
    return table;
}

// Linear search for a code's position counted from 1 (Mono 1, Stereo 2); 0 means the code is not
// in the table.
std::uint32_t formatIndex (std::uint32_t code)
{
    const auto& table = formatTable();
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].info.code == code)
            return std::uint32_t (i + 1);
    return 0;
}
} // namespace

const std::vector<StemFormatInfo>& knownStemFormats()
{
    static const std::vector<StemFormatInfo> formats = []
    {
        std::vector<StemFormatInfo> list;
        for (const auto& format : formatTable())
            list.push_back (format.info);
        return list;
    }();
    return formats;
}

// Returns the first property with that ID in insertion order, so a later duplicate is never
// reached.
std::uint32_t Configuration::get (PropertyId id, std::uint32_t fallback) const
{
    for (const auto& property : properties)
        if (property.id == id)
            return property.value;
    return fallback;
}

std::uint32_t pluginIdForConfiguration (std::uint32_t inputStemFormat, std::uint32_t outputStemFormat,
                                        bool audioSuite)
{
    const std::uint32_t base = audioSuite ? fourCharCode ("jyaa") : fourCharCode ("jcaa");
    // The input index is shifted into the second byte and the output index stays in the low byte;
    // Stereo in and Mono out gives the base plus 2 * 256 + 1.
    return base + (formatIndex (inputStemFormat) << 8) + formatIndex (outputStemFormat);
}

EffectDescription describePlugin (const HostStemFormatSupport& hostSupport)
{
    EffectDescription description;
    // An empty hostSupport counts as no information from the host, so every format passes.
    auto supported = [&] (std::uint32_t code) { return !hostSupport || hostSupport (code); };

    {
        // The processor lives only inside this block; the closing brace destroys it.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        ++description.temporaryProcessorsCreated;

        // The name and its alternatives (the processor gives none beyond its name).
        for (const auto& name : processor->getAlternateDisplayNames())
        {
            const auto text = name.toStdString();
            // Skips repeated names, so each name is stored once and gets one AddName call.
            if (std::find (description.names.begin(), description.names.end(), text) ==
                description.names.end())
            {
                description.names.push_back (text);
                description.calls.push_back ("AddName");
            }
        }
        description.categories.push_back (PluginIdentity::aaxCategory);
        description.calls.push_back ("AddCategory");

        // Bus presence is read once. A side without a bus gets no channel set, so every format on
        // that side meets the same layout check and still yields its own configuration.
        const bool hasInput = processor->getBusCount (true) > 0;
        const bool hasOutput = processor->getBusCount (false) > 0;
        for (const auto& input : formatTable())
        {
            if (!supported (input.info.code))
                continue;
            for (const auto& output : formatTable())
            {
                if (!supported (output.info.code))
                    continue;

                juce::AudioProcessor::BusesLayout layout;
                if (hasInput)
                    layout.inputBuses.add (input.channelSet());
                if (hasOutput)
                    layout.outputBuses.add (output.channelSet());
                // Pairs the processor rejects add no configuration and no call record.
                if (!processor->checkBusesLayoutSupported (layout))
                    continue;

                Configuration configuration;
                configuration.inputStemFormat = input.info.code;
                configuration.outputStemFormat = output.info.code;
                configuration.properties = {
                    {PropertyId::manufacturerId, fourCharCode (PluginIdentity::manufacturerCode)},
                    {PropertyId::productId, fourCharCode (PluginIdentity::productCode)},
                    {PropertyId::canBypass, 1},
                    {PropertyId::inputStemFormat, input.info.code},
                    {PropertyId::outputStemFormat, output.info.code},
                    {PropertyId::plugInIdNative,
                     pluginIdForConfiguration (input.info.code, output.info.code, false)},
                    {PropertyId::plugInIdAudioSuite,
                     pluginIdForConfiguration (input.info.code, output.info.code, true)},
                    {PropertyId::multiMonoSupport, 1},
                };
                description.configurations.push_back (std::move (configuration));
                description.calls.push_back ("AddConfiguration");
            }
        }
    }
    // Counted only after the scope has closed and the unique_ptr has destroyed the processor.
    ++description.temporaryProcessorsDestroyed;

    description.effectIdentifier = PluginIdentity::effectIdentifier;
    description.calls.push_back ("AddEffect");
    description.manufacturerName = PluginIdentity::manufacturerName;
    description.calls.push_back ("SetManufacturerName");
    // Two package names, description first, each logged as its own AddPackageName call.
    description.packageNames = {PluginIdentity::description, PluginIdentity::name};
    description.calls.push_back ("AddPackageName");
    description.calls.push_back ("AddPackageName");
    description.packageVersion = std::uint32_t (PluginIdentity::versionCode);
    description.calls.push_back ("SetPackageVersion");
    return description;
}
} // namespace aax
