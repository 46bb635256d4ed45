/*
 * Keeps one process-wide LibraryState behind a mutex, which the entry points that touch it lock.
 * It holds a startup count that brackets JUCE's GUI initialisation, and the description that
 * ACFRegisterPlugin builds and ACFRegisterComponent hands out. The held description lives until
 * the last ACFShutdown.
 */
#include "aax/EntryPoints.h"

#include "aax/AaxDescription.h"

#include <juce_events/juce_events.h>

#include <memory>
#include <mutex>

namespace
{
struct LibraryState
{
    std::mutex lock;
    int startups = 0;
    std::unique_ptr<aax::EffectDescription> description;
};

LibraryState& state()
{
    static LibraryState instance;
    return instance;
}
} // namespace

extern "C"
{
    aax::Result ACFStartup (void*)
    {
        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);
        // Only the first of nested startups initialises JUCE; later ones just count.
        if (s.startups++ == 0)
            juce::initialiseJuce_GUI();
        return aax::resultOk;
    }

    aax::Result ACFShutdown (void*)
    {
        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);
        // An unmatched shutdown is refused, so the count never goes below zero.
        if (s.startups == 0)
            return aax::resultNotStarted;
        if (--s.startups == 0)
        {
            // Only the last shutdown releases the description, and it does so before JUCE shuts
            // down.
            s.description.reset();
            juce::shutdownJuce_GUI();
        }
        return aax::resultOk;
    }

    aax::Result ACFRegisterPlugin (void*, const void** pluginDefinition)
    {
        if (pluginDefinition == nullptr)
            return aax::resultInvalidArgument;
        *pluginDefinition = nullptr;

        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);
        if (s.startups == 0)
            return aax::resultNotStarted;
        try
        {
            // Each call builds a fresh description and destroys the one held before. An exception,
            // such as from constructing the processor, leaves nothing held and the output null.
            s.description = std::make_unique<aax::EffectDescription> (aax::describePlugin());
        }
        catch (...)
        {
            s.description.reset();
            return aax::resultFailed;
        }
        *pluginDefinition = s.description.get();
        return aax::resultOk;
    }

    aax::Result ACFRegisterComponent (void*, std::uint32_t index, const void** component)
    {
        if (component == nullptr)
            return aax::resultInvalidArgument;
        *component = nullptr;

        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);
        if (s.startups == 0)
            return aax::resultNotStarted;
        // Index 0 returns the record ACFRegisterPlugin made, so that call must come first.
        if (index != 0 || s.description == nullptr)
            return aax::resultInvalidArgument;
        *component = s.description.get();
        return aax::resultOk;
    }

    aax::Result ACFGetClassFactory (void*, const void*, const void*, void** factory)
    {
        if (factory != nullptr)
            *factory = nullptr;
        return aax::resultClassNotRegistered;
    }

    aax::Result ACFCanUnloadNow (void*)
    {
        auto& s = state();
        const std::lock_guard<std::mutex> guard (s.lock);
        return s.startups == 0 && s.description == nullptr ? aax::resultOk : aax::resultBusy;
    }

    aax::Result ACFGetSDKVersion (std::uint64_t* version)
    {
        if (version == nullptr)
            return aax::resultInvalidArgument;
        *version = aax::sdkVersion;
        return aax::resultOk;
    }
}
