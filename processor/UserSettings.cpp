#include "processor/UserSettings.h"

void UserSettings::refresh (juce::ApplicationProperties& settings)
{
    auto* copy = settings.getUserSettings();
    if (copy != nullptr && !copy->needsToBeSaved())
        copy->reload();
}

void UserSettings::store (juce::ApplicationProperties& settings, const juce::String& key, int value)
{
    auto* copy = settings.getUserSettings();
    if (copy == nullptr)
        return;

    const bool unsavedBefore = copy->needsToBeSaved();
    copy->setValue (key, value);

    // The file as it is now, with this one key set: saved only where the file holds another value.
    auto options = settings.getStorageParameters();
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile file (copy->getFile(), options);
    if (!file.isValidFile())
        return; // unreadable: the copy saves itself, as JUCE does
    file.setValue (key, value);
    if (!file.saveIfNeeded())
        return; // not written (a full disk, say): the copy keeps trying

    // The file holds the value; saving the whole copy later would put back what it holds stale.
    if (!unsavedBefore)
        copy->setNeedsToBeSaved (false);
}
