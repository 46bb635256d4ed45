#pragma once

#include <cstdint>

// Identity values the plug-in gives to hosts. This is the one home of the two four-character codes, the
// AAX category and the maker's addresses: cmake/Identity.cmake reads them from here for the plug-in build,
// and the processor, the editor, the AAX description and the tests include this header. Keep each of those
// on one line of the form the build reads.
namespace PluginIdentity
{
inline constexpr const char* name = "Quellar2";
inline constexpr const char* description = "Automatic Reverb Reduction";
inline constexpr const char* manufacturerName = "corvane";
inline constexpr char manufacturerCode[] = "Cvrn";
inline constexpr char productCode[] = "CQL2";
inline constexpr const char* effectIdentifier = "com.corvane.Quellar2";
inline constexpr const char* versionString = "2.0.4";
inline constexpr int versionCode = 0x20004;
inline constexpr std::uint32_t aaxCategory = 0x80; // the AAX noise-reduction category
inline constexpr char supportAddress[] = "support@corvane.example"; // the About box and the hosts' metadata
inline constexpr char websiteHost[] = "www.corvane.example";

static_assert (sizeof (manufacturerCode) == 5 && sizeof (productCode) == 5, "codes have four characters");
} // namespace PluginIdentity
