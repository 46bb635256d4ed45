/*
 * Builds the displays' test environment: a temporary HOME made once per run, a ParameterHost whose
 * tree holds the parameters the displays read, and a DisplayContext that points its UIContext at
 * that tree. The context also points at a settings file in a fresh folder under the temporary
 * home. setViewMode writes the display mode and dispatches the change message immediately, so
 * components react within the calling test.
 */
#include "VisualisationFixture.h"

#include "environment/TemporaryHome.h"

namespace
{
// JUCE keeps Linux settings under $HOME/.config: point HOME at a temporary folder before any test (or any
// static object) opens a settings file, so no test touches the real user's settings.
TemporaryHome& temporaryHome()
{
    // The timestamp keeps folders from separate runs apart; as a function-local static, it is
    // created on the first call only.
    static TemporaryHome home (
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("quellar2-visualisation-tests-" + juce::String (juce::Time::currentTimeMillis())));
    return home;
}

// Forces the first call while this file's statics are initialised, so that it does not wait for
// the first test to ask.
[[maybe_unused]] const bool homeIsSet = (temporaryHome(), true);

juce::AudioProcessorValueTreeState::ParameterLayout displayParameters()
{
    using Float = juce::AudioParameterFloat;
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add (std::make_unique<Float> (juce::ParameterID{"max_reduction", 1}, "Reduction",
                                         juce::NormalisableRange<float> (0.0f, 40.0f, 0.1f), 40.0f));
    for (int band = 1; band <= 3; ++band)
    {
        const auto id = "max_reduction_band" + juce::String (band);
        layout.add (std::make_unique<Float> (juce::ParameterID{id, 1}, id,
                                             juce::NormalisableRange<float> (-40.0f, 40.0f, 0.1f), 0.0f));
    }
    layout.add (std::make_unique<Float> (juce::ParameterID{"band1-2", 1}, "Band 1-2",
                                         juce::NormalisableRange<float> (100.0f, 2000.0f, 1.0f), 300.0f));
    layout.add (std::make_unique<Float> (juce::ParameterID{"band2-3", 1}, "Band 2-3",
                                         juce::NormalisableRange<float> (300.0f, 6000.0f, 1.0f), 2000.0f));
    layout.add (
        std::make_unique<juce::AudioParameterInt> (juce::ParameterID{"solo_band", 1}, "Solo", 0, 3, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID{"spectralfocus", 1},
                                                            "SpectralFocus", false));
    return layout;
}
} // namespace

juce::File temporarySettingsFolder()
{
    return temporaryHome().folder.getChildFile ("settings");
}

ParameterHost::ParameterHost() : tree (*this, nullptr, "Quellar2", displayParameters()) {}

DisplayContext::DisplayContext()
{
    context.valueTreeState = &host.tree;
    juce::PropertiesFile::Options options;
    options.applicationName = "Quellar2";
    options.filenameSuffix = ".settings";
    // A fresh Uuid folder for each context means every fixture starts without any stored setting,
    // which the default-mode tests rely on.
    options.folderName = temporarySettingsFolder().getChildFile (juce::Uuid().toString()).getFullPathName();
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    context.settings.setStorageParameters (options);

    context.resetDisplayQueues();
}

DisplayContext::~DisplayContext()
{
    // Clearing the flag stops the pending delayed save from writing the file when the settings are
    // destroyed.
    if (auto* settings = context.settings.getUserSettings())
        settings->setNeedsToBeSaved (false);
}

void DisplayContext::setParameter (const char* id, float value)
{
    auto* parameter = host.tree.getParameter (id);
    // convertTo0to1 maps a value in the parameter's own range to the normalised form
    // setValueNotifyingHost takes: 300 on band1-2's 100 to 2000 range gives 200 / 1900 ≈ 0.105.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::PropertiesFile& DisplayContext::userSettings()
{
    return *context.settings.getUserSettings();
}

void DisplayContext::setViewMode (int mode)
{
    userSettings().setValue ("visualization", mode);
    userSettings().dispatchPendingMessages();
}
