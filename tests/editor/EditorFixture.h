#pragma once

#include "editor/QuellarAudioProcessorEditor.h"
#include "environment/TemporaryHome.h"
#include "processor/QuellarAudioProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

// Every editor test runs on a processor of its own, prepared at 48 kHz before the editor is built, with
// the user settings in a fresh temporary home, and the editor made as a host makes it (createEditor).
class EditorTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Builds the processor (mono or stereo) and prepares it; settings written before this are seen by it.
    void makeProcessor (bool stereo = true);
    void openEditor();
    void closeEditor();

    // Writes a user setting before the processor exists (into the settings file itself).
    void presetSetting (const char* key, int value);
    int storedSetting (const char* key, int fallback = -1);

    void setParameter (const char* id, float value);
    float parameter (const char* id);

    // Delivers the message thread's pending messages for the given time.
    static void pumpMessages (int milliseconds = 50);
    // Delivers messages until the open editor has the given height, for at most a few seconds (a window
    // that follows a change settles first; a loaded machine may take longer than the settling time).
    void pumpUntilHeight (int height);

    static juce::MouseEvent mouseEvent (juce::Component& target, juce::Point<float> position,
                                        juce::Point<float> downPosition, bool dragged);

    std::optional<TemporaryHome> home;
    std::unique_ptr<QuellarAudioProcessor> processor;
    std::unique_ptr<QuellarAudioProcessorEditor> editor;
    juce::StringPairArray presets;
};
