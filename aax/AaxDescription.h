#pragma once

// The description of the plug-in that an AAX host receives when it scans the bundle, built the way the
// AAX wrapper builds it: a temporary processor is made and destroyed, the mono and stereo stem formats
// (and every other one the wrapper knows) are tried for input and output, and every pair that the host
// supports and the processor accepts becomes one configuration. The result is a plain record, so that
// tests can read what a host would be told. No AAX SDK type is used: the property IDs, category and stem
// format codes are the values the host interface defines.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace aax
{
// Property IDs of a configuration, as the host interface numbers them.
enum class PropertyId : std::uint32_t
{
    manufacturerId = 11,
    productId = 12,
    plugInIdNative = 13,
    plugInIdAudioSuite = 14,
    inputStemFormat = 51,
    outputStemFormat = 52,
    canBypass = 60,
    multiMonoSupport = 304,
};

// A stem format code: the layout's index in the host's list times 65536 plus its channel count.
constexpr std::uint32_t stemFormat (std::uint32_t layoutIndex, std::uint32_t channels)
{
    return (layoutIndex << 16) | channels;
}

// A four-character code with the first character in the most significant byte.
constexpr std::uint32_t fourCharCode (const char (&code)[5])
{
    return (std::uint32_t (std::uint8_t (code[0])) << 24) | (std::uint32_t (std::uint8_t (code[1])) << 16) |
           (std::uint32_t (std::uint8_t (code[2])) << 8) | std::uint32_t (std::uint8_t (code[3]));
}

struct StemFormatInfo
{
    std::uint32_t code;
    const char* name;
};

// The stem formats the description tries, in order (input outer, output inner).
const std::vector<StemFormatInfo>& knownStemFormats();

struct Property
{
    PropertyId id;
    std::uint32_t value;
};

struct Configuration
{
    std::uint32_t inputStemFormat = 0;
    std::uint32_t outputStemFormat = 0;
    std::vector<Property> properties; // in the order they were added

    // The value of a property, or `fallback` when it is absent.
    std::uint32_t get (PropertyId id, std::uint32_t fallback = 0) const;
};

// What the description hands to the host, plus the order of the calls that made it.
struct EffectDescription
{
    std::vector<std::string> names;
    std::vector<std::uint32_t> categories;
    std::vector<Configuration> configurations;
    std::string effectIdentifier;
    std::string manufacturerName;
    std::vector<std::string> packageNames;
    std::uint32_t packageVersion = 0;
    std::vector<std::string> calls; // "AddName", "AddCategory", "AddConfiguration", "AddEffect", ...
    int temporaryProcessorsCreated = 0;
    int temporaryProcessorsDestroyed = 0;
};

// The host's stem-format feature information: whether it supports a format. An empty function means the
// host gives no such information, and every format counts as supported.
using HostStemFormatSupport = std::function<bool (std::uint32_t stemFormatCode)>;

// Describes the plug-in as a scan does. Throws only if the processor cannot be constructed.
EffectDescription describePlugin (const HostStemFormatSupport& hostSupport = {});

// The plug-in ID of a main-bus configuration: 'jcaa' (or 'jyaa' for offline use) plus the input format's
// index times 256 plus the output format's index, where the index is a format's position in
// knownStemFormats() counted from 1.
std::uint32_t pluginIdForConfiguration (std::uint32_t inputStemFormat, std::uint32_t outputStemFormat,
                                        bool audioSuite);
} // namespace aax
