/*
 * Fixture for the editor tests. SetUp gives each test a fresh home folder, clears XDG_CONFIG_HOME
 * and resets the global scale. makeProcessor first writes any queued settings to the user settings
 * file, so a new processor reads them when it is built. It then optionally switches to mono and
 * prepares at 48 kHz with 512-sample blocks. pumpMessages drains the message queue by hand.
 */
#include "EditorFixture.h"

#include <cstdlib>

namespace juce
{
// JUCE's own message dispatch step (used by its modal loops, which this build does not enable).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

void EditorTest::SetUp()
{
    home.emplace();
    ASSERT_TRUE (home->folder.isDirectory());
    unsetenv ("XDG_CONFIG_HOME");
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
}

void EditorTest::TearDown()
{
    // The editor goes first, while the processor still exists for editorBeingDeleted. Pumping then
    // lets pending callbacks run before the processor is destroyed, and the home folder goes last.
    closeEditor();
    pumpMessages (10);
    processor.reset();
    juce::Desktop::getInstance().setGlobalScaleFactor (1.0f);
    home.reset();
}

void EditorTest::presetSetting (const char* key, int value)
{
    // Values are stored as strings and read back with getIntValue when the file is written.
    presets.set (key, juce::String (value));
}

void EditorTest::makeProcessor (bool stereo)
{
    // Queued settings are not cleared here, so every later makeProcessor writes them again until
    // presets.clear() is called.
    if (presets.size() > 0)
    {
        juce::PropertiesFile file (userSettingsOptions());
        for (auto& key : presets.getAllKeys())
            file.setValue (key, presets[key].getIntValue());
        ASSERT_TRUE (file.saveIfNeeded());
    }
    processor = std::make_unique<QuellarAudioProcessor>();

    if (!stereo)
    {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add (juce::AudioChannelSet::mono());
        mono.outputBuses.add (juce::AudioChannelSet::mono());
        // The layout is set before prepareToPlay, so the processor is prepared for one channel.
        ASSERT_TRUE (processor->setBusesLayout (mono));
    }
    processor->setRateAndBufferSizeDetails (48000.0, 512);
    processor->prepareToPlay (48000.0, 512);
}

void EditorTest::openEditor()
{
    if (processor == nullptr)
        makeProcessor();
    auto* created = processor->createEditor();
    // The editor is owned from here on; a different editor type casts to null and fails the
    // assert.
    editor.reset (dynamic_cast<QuellarAudioProcessorEditor*> (created));
    ASSERT_NE (editor, nullptr);
}

void EditorTest::closeEditor()
{
    if (editor != nullptr && processor != nullptr)
        processor->editorBeingDeleted (editor.get());
    editor.reset();
}

int EditorTest::storedSetting (const char* key, int fallback)
{
    auto* settings = processor->uiContext.settings.getUserSettings();
    // The fallback is returned when the key has never been stored.
    return settings->containsKey (key) ? settings->getIntValue (key) : fallback;
}

void EditorTest::setParameter (const char* id, float value)
{
    auto* p = processor->parameters.getParameter (id);
    ASSERT_NE (p, nullptr) << id;
    // The value is given in the parameter's own units and converted to its 0 to 1 range.
    p->setValueNotifyingHost (p->convertTo0to1 (value));
}

void EditorTest::pumpUntilHeight (int height)
{
    // This polls for up to 3000 ms in 10 ms steps and does not fail on timeout; the caller checks
    // the height.
    for (int waited = 0; waited < 3000 && editor->getHeight() != height; waited += 10)
        pumpMessages (10);
}

float EditorTest::parameter (const char* id)
{
    auto* p = processor->parameters.getParameter (id);
    return p->convertFrom0to1 (p->getValue());
}

void EditorTest::pumpMessages (int milliseconds)
{
    // The loop runs at least once, even for 0 ms. The inner loop empties the queue, and the short
    // sleep lets timers come due.
    const auto end = juce::Time::getMillisecondCounter() + juce::uint32 (milliseconds);
    do
    {
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        juce::Thread::sleep (2);
    } while (juce::Time::getMillisecondCounter() < end);
}

juce::MouseEvent EditorTest::mouseEvent (juce::Component& target, juce::Point<float> position,
                                         juce::Point<float> downPosition, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // The event has the left button held, both event and origin set to target, a click count of 1,
    // and the same time for event and press.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &target, &target, now, downPosition, now, 1, dragged);
}
