#pragma once

// The seven functions an AAX host looks up in a plug-in bundle's library, as stand-ins: they carry the
// plug-in's description to the caller through this project's own record instead of the SDK's interfaces.
// Results follow the host interface's convention: 0 for success, a negative code for failure.

#include <cstdint>

#if defined(_WIN32)
#define QUELLAR2_AAX_EXPORT __declspec(dllexport)
#else
#define QUELLAR2_AAX_EXPORT __attribute__ ((visibility ("default")))
#endif

namespace aax
{
using Result = std::int32_t;
constexpr Result resultOk = 0;
constexpr Result resultFailed = -1;          // unexpected failure (the description threw)
constexpr Result resultInvalidArgument = -2; // a null or out-of-range argument
constexpr Result resultNotStarted = -3;      // called before ACFStartup
constexpr Result resultClassNotRegistered = -4;
constexpr Result resultBusy = -5; // ACFCanUnloadNow while a description is still held

// The SDK version these stand-ins follow, 2.3.2, as major << 32 | minor << 16 | patch.
constexpr std::uint64_t sdkVersion = (std::uint64_t (2) << 32) | (std::uint64_t (3) << 16) | 2;
} // namespace aax

extern "C"
{
    // Starts the library (JUCE's services); must come first. Counted: every call needs an ACFShutdown.
    QUELLAR2_AAX_EXPORT aax::Result ACFStartup (void* host);
    // Stops the library after the last ACFStartup.
    QUELLAR2_AAX_EXPORT aax::Result ACFShutdown (void* host);
    // Describes the plug-in (a temporary processor is built and destroyed) and hands out the description,
    // an aax::EffectDescription that the library keeps until ACFShutdown.
    QUELLAR2_AAX_EXPORT aax::Result ACFRegisterPlugin (void* host, const void** pluginDefinition);
    // Hands out component `index` of the description: only index 0, the effect, exists.
    QUELLAR2_AAX_EXPORT aax::Result ACFRegisterComponent (void* host, std::uint32_t index,
                                                          const void** component);
    // No class factory exists here: the stand-ins describe the plug-in but create no instances.
    QUELLAR2_AAX_EXPORT aax::Result ACFGetClassFactory (void* host, const void* classId,
                                                        const void* interfaceId, void** factory);
    // Success when no description is held any more (after ACFShutdown), else resultBusy.
    QUELLAR2_AAX_EXPORT aax::Result ACFCanUnloadNow (void* host);
    // Writes the SDK version the stand-ins follow.
    QUELLAR2_AAX_EXPORT aax::Result ACFGetSDKVersion (std::uint64_t* version);
}
