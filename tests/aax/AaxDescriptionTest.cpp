/*
 * Checks what the plug-in tells an AAX host: describePlugin records each description call in
 * order, and the tests compare that record with the one identity definition, with the stem formats
 * a host says it supports, and with the plug-in ID rules. The last test loads the built shared
 * library, finds the exported entry points, and steps through their started and stopped states.
 * checkDescription is shared by the in-process description and the one the library hands back, so
 * both must match the same rules.
 */
#include "aax/AaxDescription.h"
#include "aax/EntryPoints.h"
#include "processor/PluginIdentity.h"

#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

namespace
{
using aax::PropertyId;

// The order in which every configuration must hold its properties; each one is compared index by
// index, so adding or moving a property means changing this list.
const std::vector<PropertyId> propertyOrder{PropertyId::manufacturerId,     PropertyId::productId,
                                            PropertyId::canBypass,          PropertyId::inputStemFormat,
                                            PropertyId::outputStemFormat,   PropertyId::plugInIdNative,
                                            PropertyId::plugInIdAudioSuite, PropertyId::multiMonoSupport};

// The rules of the description: the order of the calls, exactly the mono and the stereo configuration
// with the properties in the order they are added, and plug-in IDs from the format indices. What the
// identity values are is the identity test's business.
void checkDescription (const aax::EffectDescription& d)
{
    // The description makes exactly one temporary processor and also destroys it.
    EXPECT_EQ (d.temporaryProcessorsCreated, 1);
    EXPECT_EQ (d.temporaryProcessorsDestroyed, 1);
    // The two AddConfiguration calls are the mono and the stereo configuration, and the two
    // AddPackageName calls are the description and then the name (see the identity test below).
    EXPECT_EQ (d.calls, (std::vector<std::string>{"AddName", "AddCategory", "AddConfiguration",
                                                  "AddConfiguration", "AddEffect", "SetManufacturerName",
                                                  "AddPackageName", "AddPackageName", "SetPackageVersion"}));

    ASSERT_EQ (d.configurations.size(), 2u);
    // The IDs are references to arrays of five chars: four letters plus the terminator. A literal
    // of any other length will not compile here.
    struct Expected
    {
        std::uint32_t stem;
        const char (&native)[5];
        const char (&audioSuite)[5];
    };
    // Mono comes first and stereo second. In each configuration the two IDs differ only in their
    // second letter (c native, y AudioSuite), and their last two letters follow the stem format.
    const Expected expected[] = {{0x00001, "jcbb", "jybb"}, {0x10002, "jccc", "jycc"}};
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& c = d.configurations[i];
        // This is an ASSERT, not an EXPECT, so a short property list stops the test before the
        // loop indexes past it.
        ASSERT_EQ (c.properties.size(), propertyOrder.size());
        for (size_t p = 0; p < propertyOrder.size(); ++p)
            EXPECT_EQ (c.properties[p].id, propertyOrder[p]) << "configuration " << i << ", property " << p;
        EXPECT_EQ (c.get (PropertyId::inputStemFormat), expected[i].stem);
        EXPECT_EQ (c.get (PropertyId::outputStemFormat), expected[i].stem);
        EXPECT_EQ (c.get (PropertyId::plugInIdNative), aax::fourCharCode (expected[i].native));
        EXPECT_EQ (c.get (PropertyId::plugInIdAudioSuite), aax::fourCharCode (expected[i].audioSuite));
    }
}
} // namespace

TEST (AaxDescription, TwoConfigurationsWithTheirPropertiesInOrder)
{
    checkDescription (aax::describePlugin());
}

// Every identity value reaches the host from its one definition, and the plug-in build was given the same
// codes and category.
TEST (AaxDescription, CarriesTheOneIdentityDefinition)
{
    const auto d = aax::describePlugin();
    EXPECT_EQ (d.names, std::vector<std::string>{PluginIdentity::name});
    EXPECT_EQ (d.categories, std::vector<std::uint32_t>{PluginIdentity::aaxCategory});
    EXPECT_EQ (d.effectIdentifier, PluginIdentity::effectIdentifier);
    EXPECT_EQ (d.manufacturerName, PluginIdentity::manufacturerName);
    // The package names are added in this order: the description first, then the name.
    EXPECT_EQ (d.packageNames, (std::vector<std::string>{PluginIdentity::description, PluginIdentity::name}));
    EXPECT_EQ (d.packageVersion, std::uint32_t (PluginIdentity::versionCode));
    for (const auto& c : d.configurations)
    {
        EXPECT_EQ (c.get (PropertyId::manufacturerId), aax::fourCharCode (PluginIdentity::manufacturerCode));
        EXPECT_EQ (c.get (PropertyId::productId), aax::fourCharCode (PluginIdentity::productCode));
        // Every configuration declares bypass and multi-mono support with the value 1.
        EXPECT_EQ (c.get (PropertyId::canBypass), 1u);
        EXPECT_EQ (c.get (PropertyId::multiMonoSupport), 1u);
    }

    // The build-time definitions passed to the plug-in build must equal the identity constants, so
    // changing one without the other fails here.
    EXPECT_EQ (std::uint32_t (QUELLAR2_BUILT_AAX_CATEGORY), PluginIdentity::aaxCategory);
    EXPECT_STREQ (QUELLAR2_BUILT_MANUFACTURER_CODE, PluginIdentity::manufacturerCode);
    EXPECT_STREQ (QUELLAR2_BUILT_PRODUCT_CODE, PluginIdentity::productCode);
}

TEST (AaxDescription, HostFeatureInformationGivesTheSameResult)
{
    const auto withoutInformation = aax::describePlugin();
    // The callback is asked about each stem code and returns whether the host supports it. A host
    // that accepts both gives the same result as a host that gives no information.
    const auto monoAndStereo = aax::describePlugin (
        [] (std::uint32_t code) { return code == aax::stemFormat (0, 1) || code == aax::stemFormat (1, 2); });
    checkDescription (monoAndStereo);
    // Comparing against the description made without a callback shows that no information counts
    // as support for every known format.
    ASSERT_EQ (monoAndStereo.configurations.size(), withoutInformation.configurations.size());

    // A host that supports only stereo gets the stereo configuration alone.
    const auto stereoOnly =
        aax::describePlugin ([] (std::uint32_t code) { return code == aax::stemFormat (1, 2); });
    ASSERT_EQ (stereoOnly.configurations.size(), 1u);
    // The one configuration left is the stereo one, so a rejected format removes its whole
    // configuration.
    EXPECT_EQ (stereoOnly.configurations[0].inputStemFormat, aax::stemFormat (1, 2));
}

TEST (AaxDescription, PluginIdsFollowTheFormatIndices)
{
    // The first character goes into the most significant byte: 'j' is 0x6a and 'c' is 0x63.
    EXPECT_EQ (aax::fourCharCode ("jcaa"), 0x6a636161u);
    EXPECT_EQ (aax::pluginIdForConfiguration (aax::stemFormat (0, 1), aax::stemFormat (0, 1), false),
               aax::fourCharCode ("jcbb"));
    EXPECT_EQ (aax::pluginIdForConfiguration (aax::stemFormat (1, 2), aax::stemFormat (1, 2), true),
               aax::fourCharCode ("jycc"));
    // The known formats come in the same order as the configurations: the mono code 1 first, then
    // 0x10002.
    EXPECT_EQ (aax::knownStemFormats().front().code, 1u);
    EXPECT_EQ (aax::knownStemFormats()[1].code, 0x10002u);
}

// The shared library exports the seven entry points and describes the plug-in through them.
TEST (AaxEntryPoints, SharedLibraryExportsTheSevenEntryPoints)
{
    juce::DynamicLibrary library;
    // The library path is compiled into the test; the message prints it when opening fails.
    ASSERT_TRUE (library.open (QUELLAR2_AAX_LIBRARY)) << QUELLAR2_AAX_LIBRARY;

    const char* names[] = {"ACFRegisterPlugin", "ACFRegisterComponent", "ACFGetClassFactory",
                           "ACFCanUnloadNow",   "ACFStartup",           "ACFShutdown",
                           "ACFGetSDKVersion"};
    for (const char* name : names)
        EXPECT_NE (library.getFunction (name), nullptr) << name;
    // Only the entry points are exported, so a symbol from the JUCE wrapper must not be found.
    EXPECT_EQ (library.getFunction ("createPluginFilter"), nullptr); // nothing else leaks out

    // Each pointer is cast to the declared type of the entry point with the same name in
    // EntryPoints.h.
    auto startup = reinterpret_cast<decltype (&ACFStartup)> (library.getFunction ("ACFStartup"));
    auto shutdown = reinterpret_cast<decltype (&ACFShutdown)> (library.getFunction ("ACFShutdown"));
    auto registerPlugin =
        reinterpret_cast<decltype (&ACFRegisterPlugin)> (library.getFunction ("ACFRegisterPlugin"));
    auto registerComponent =
        reinterpret_cast<decltype (&ACFRegisterComponent)> (library.getFunction ("ACFRegisterComponent"));
    auto classFactory =
        reinterpret_cast<decltype (&ACFGetClassFactory)> (library.getFunction ("ACFGetClassFactory"));
    auto canUnload = reinterpret_cast<decltype (&ACFCanUnloadNow)> (library.getFunction ("ACFCanUnloadNow"));
    auto sdkVersion =
        reinterpret_cast<decltype (&ACFGetSDKVersion)> (library.getFunction ("ACFGetSDKVersion"));
    ASSERT_TRUE (startup && shutdown && registerPlugin && registerComponent && classFactory && canUnload &&
                 sdkVersion);

    std::uint64_t version = 0;
    // The SDK version comes back through the out-parameter; a null out-parameter is rejected
    // instead of written.
    EXPECT_EQ (sdkVersion (&version), aax::resultOk);
    EXPECT_EQ (version, aax::sdkVersion);
    EXPECT_EQ (sdkVersion (nullptr), aax::resultInvalidArgument);

    const void* definition = nullptr;
    // Registration before ACFStartup fails with resultNotStarted, so the library keeps a started
    // state that every call checks.
    EXPECT_EQ (registerPlugin (nullptr, &definition), aax::resultNotStarted);
    ASSERT_EQ (startup (nullptr), aax::resultOk);
    ASSERT_EQ (registerPlugin (nullptr, &definition), aax::resultOk);
    ASSERT_NE (definition, nullptr);
    // The definition pointer is the library's own EffectDescription, and it is checked by the same
    // rules as the in-process description.
    checkDescription (*static_cast<const aax::EffectDescription*> (definition));

    const void* component = nullptr;
    EXPECT_EQ (registerComponent (nullptr, 0, &component), aax::resultOk);
    // Component 0 is the same definition, and index 1 is refused: the library registers a single
    // component.
    EXPECT_EQ (component, definition);
    EXPECT_EQ (registerComponent (nullptr, 1, &component), aax::resultInvalidArgument);
    // The factory is set to a non-null value first, so the test can see that the failed lookup
    // clears it to null.
    void* factory = reinterpret_cast<void*> (1);
    EXPECT_EQ (classFactory (nullptr, nullptr, nullptr, &factory), aax::resultClassNotRegistered);
    EXPECT_EQ (factory, nullptr);

    // While started, the library reports busy. After one shutdown it may be unloaded, and a second
    // shutdown finds it no longer started.
    EXPECT_EQ (canUnload (nullptr), aax::resultBusy);
    EXPECT_EQ (shutdown (nullptr), aax::resultOk);
    EXPECT_EQ (canUnload (nullptr), aax::resultOk);
    EXPECT_EQ (shutdown (nullptr), aax::resultNotStarted);
}
