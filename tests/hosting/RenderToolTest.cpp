// The offline renderer used as a user would: through its command line.

#include "processor/QuellarAudioProcessor.h"
#include "support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <random>

namespace
{
struct RenderTool : ::testing::Test
{
    juce::File folder;

    void SetUp() override
    {
        folder = juce::File::createTempFile ("quellar2-render-test");
        ASSERT_TRUE (folder.createDirectory());
    }

    void TearDown() override { folder.deleteRecursively(); }

    static juce::File tool()
    {
        return juce::File (QUELLAR2_BINARY_DIR).getChildFile ("tools/quellar2-render");
    }

    // Runs the tool; returns its exit status and collects what it printed.
    int render (const juce::StringArray& arguments, juce::String* printed = nullptr)
    {
        juce::StringArray command{tool().getFullPathName()};
        command.addArray (arguments);
        juce::ChildProcess process;
        if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
            return -1;
        const auto text = process.readAllProcessOutput();
        if (printed != nullptr)
            *printed = text;
        process.waitForProcessToFinish (60000);
        return int (process.getExitCode());
    }

    juce::File write (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        const auto file = folder.getChildFile (name);
        std::unique_ptr<juce::AudioFormat> format;
        if (name.endsWith (".flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else if (name.endsWith (".aiff"))
            format = std::make_unique<juce::AiffAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();
        auto stream = file.createOutputStream();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (stream.get(), rate, unsigned (audio.getNumChannels()), bits, {}, 0));
        if (writer == nullptr)
            return {};
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }

    static juce::AudioBuffer<float> read (const juce::File& file, double* rate = nullptr)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
            return {};
        if (rate != nullptr)
            *rate = reader->sampleRate;
        juce::AudioBuffer<float> audio (int (reader->numChannels), int (reader->lengthInSamples));
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    static float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        float difference = 0.0f;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int s = 0; s < a.getNumSamples(); ++s)
                difference = std::max (difference, std::abs (a.getSample (c, s) - b.getSample (c, s)));
        return difference;
    }
};
} // namespace

// Bypassed, the renderer returns its input unchanged and aligned, at any rate, channel count, format and
// block size, including a file shorter than the latency.
TEST_F (RenderTool, BypassReturnsTheInputAligned)
{
    struct Case
    {
        const char* name;
        int channels, length, bits;
        double rate;
        const char* block;
    };
    const Case cases[] = {{"mono48.wav", 1, 96000, 32, 48000.0, "512"},
                          {"stereo44.flac", 2, 70000, 24, 44100.0, "100"},
                          {"mono96.aiff", 1, 50000, 24, 96000.0, "4096"},
                          {"stereo192.wav", 2, 60000, 32, 192000.0, "1"},
                          {"short32.wav", 1, 1000, 32, 32000.0, "512"}};
    for (const auto& c : cases)
    {
        const auto input = noise (c.channels, c.length, unsigned (c.length));
        const auto in = write (c.name, input, c.rate, c.bits);
        ASSERT_TRUE (in.existsAsFile()) << c.name;
        const auto out = folder.getChildFile (juce::String ("out-") + c.name + ".wav");
        juce::String printed;
        ASSERT_EQ (
            render ({"--set", "bypass=1", "--block", c.block, in.getFullPathName(), out.getFullPathName()},
                    &printed),
            0)
            << printed;

        double rate = 0.0;
        const auto expected = read (in);
        const auto output = read (out, &rate);
        EXPECT_EQ (rate, c.rate) << c.name;
        ASSERT_EQ (output.getNumChannels(), c.channels) << c.name;
        ASSERT_EQ (output.getNumSamples(), c.length) << c.name;
        EXPECT_LT (maxDifference (expected, output), 1e-5f) << c.name;
    }
}

TEST_F (RenderTool, DefaultSettingsProcessAndStateFilesRoundTrip)
{
    const auto input = noise (2, 48000, 3);
    const auto in = write ("in.wav", input, 48000.0, 32);
    const auto out = folder.getChildFile ("out.wav");
    const auto state = folder.getChildFile ("state.bin");
    ASSERT_EQ (render ({"--set", "makeup=6", "--set", "sensitivity=70", "--save-state",
                        state.getFullPathName(), in.getFullPathName(), out.getFullPathName()}),
               0);
    const auto output = read (out);
    EXPECT_GT (maxDifference (input, output), 1e-3f); // processed, not copied

    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    QuellarAudioProcessor p;
    p.setStateInformation (block.getData(), int (block.getSize()));
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("makeup")->load(), 6.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("sensitivity")->load(), 70.0f);

    // Loading the state gives the same output as the settings themselves.
    const auto again = folder.getChildFile ("again.wav");
    ASSERT_EQ (render ({"--state", state.getFullPathName(), in.getFullPathName(), again.getFullPathName()}),
               0);
    EXPECT_EQ (maxDifference (output, read (again)), 0.0f);
}

// Every error prints one line naming the problem, exits with status 2 and leaves no output file.
TEST_F (RenderTool, ErrorsExitWithStatusTwoAndLeaveNoOutput)
{
    const auto good = write ("good.wav", noise (1, 4800, 1), 48000.0, 16);
    const auto threeChannels = write ("three.wav", noise (3, 4800, 2), 48000.0, 16);
    const auto junk = folder.getChildFile ("junk.wav");
    junk.replaceWithText ("RIFF....WAVEjunk that is not audio");
    const auto notState = folder.getChildFile ("state.bin");
    notState.replaceWithText ("not a state");
    const auto g = good.getFullPathName();

    struct Case
    {
        juce::StringArray arguments;
        const char* mentions;
    };
    const Case cases[] = {
        {{folder.getChildFile ("missing.wav").getFullPathName()}, "does not exist"},
        {{junk.getFullPathName()}, "junk.wav"},
        {{threeChannels.getFullPathName()}, "3 channels"},
        {{"--set", "loudness=3", g}, "loudness"},
        {{"--set", "sensitivity=much", g}, "not a number"},
        {{"--set", "sensitivity=nan", g}, "not a number"},
        {{"--set", "max_reduction=40.5", g}, "outside"},
        {{"--set", "solo_band=-1", g}, "outside"},
        {{"--block", "0", g}, "block"},
        {{"--block", "12.5", g}, "block"},
        {{"--state", notState.getFullPathName(), g}, "not a Quellar2 state"},
        {{"--state", folder.getChildFile ("nostate.bin").getFullPathName(), g}, "cannot read"},
        {{"--frobnicate", g}, "unknown option"},
    };
    int index = 0;
    for (const auto& c : cases)
    {
        const auto out = folder.getChildFile ("out" + juce::String (index++) + ".wav");
        auto arguments = c.arguments;
        arguments.add (out.getFullPathName());
        juce::String printed;
        EXPECT_EQ (render (arguments, &printed), 2) << arguments.joinIntoString (" ");
        EXPECT_TRUE (printed.contains (c.mentions)) << printed;
        EXPECT_EQ (printed.trim().indexOfChar ('\n'), -1) << printed;
        EXPECT_FALSE (out.exists()) << arguments.joinIntoString (" ");
    }

    juce::String printed;
    EXPECT_EQ (render ({g, folder.getChildFile ("out.mp3").getFullPathName()}, &printed), 2);
    EXPECT_EQ (render ({g}, &printed), 2);
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "out*").size(), 0);
}
