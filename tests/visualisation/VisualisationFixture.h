#pragma once

#include "processor/UIContext.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// The displays' tests run against a context of their own: the queues and rings as a prepared processor
// leaves them, a parameter tree with the parameters the displays read, and a settings file in a
// temporary home (see environment/TemporaryHome.h).
class ParameterHost : public juce::AudioProcessor
{
public:
    ParameterHost();

    const juce::String getName() const override { return "ParameterHost"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState tree;
};

struct DisplayContext
{
    DisplayContext();
    ~DisplayContext();

    // Sets a parameter in its own units, as the host would.
    void setParameter (const char* id, float value);
    juce::PropertiesFile& userSettings();
    // Writes the display mode and delivers the settings' change message at once.
    void setViewMode (int mode);

    ParameterHost host;
    UIContext context;
};

// A unique temporary folder for this test run's settings files.
juce::File temporarySettingsFolder();
