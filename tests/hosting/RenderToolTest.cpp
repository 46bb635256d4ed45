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

// The renderer runs no message loop; the saved state still keeps the band splits 150 Hz apart, as the audio
// did, and the next render from it sounds the same.
TEST_F (RenderTool, SavedStateKeepsTheBandSplitGap)
{
    const auto input = noise (1, 24000, 5);
    const auto in = write ("in.wav", input, 48000.0, 32);
    const auto out = folder.getChildFile ("out.wav");
    const auto state = folder.getChildFile ("state.bin");
    ASSERT_EQ (
        render ({"--set", "spectralfocus=1", "--set", "band2-3=2000", "--set", "band1-2=1950", "--save-state",
                 state.getFullPathName(), in.getFullPathName(), out.getFullPathName()}),
        0);

    juce::MemoryBlock block;
    ASSERT_TRUE (state.loadFileAsData (block));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), int (block.getSize()));
    ASSERT_NE (xml, nullptr);
    auto* lower = xml->getChildByAttribute ("id", "band1-2");
    auto* upper = xml->getChildByAttribute ("id", "band2-3");
    ASSERT_TRUE (lower != nullptr && upper != nullptr);
    EXPECT_EQ (lower->getDoubleAttribute ("value"), 1850.0);
    EXPECT_EQ (upper->getDoubleAttribute ("value"), 2000.0);

    const auto again = folder.getChildFile ("again.wav");
    ASSERT_EQ (render ({"--state", state.getFullPathName(), in.getFullPathName(), again.getFullPathName()}),
               0);
    EXPECT_EQ (maxDifference (read (out), read (again)), 0.0f);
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
    // A state block nested 200,000 levels deep: refused before parsing, not a crash.
    const auto deepState = folder.getChildFile ("deep.bin");
    {
        juce::MemoryOutputStream text;
        text << "<Quellar2>";
        for (int i = 0; i < 200000; ++i)
            text << "<a>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), block);
        juce::MemoryOutputStream framed;
        framed.write (block.getData(), 4);
        framed.writeInt (int (text.getDataSize()));
        framed.write (text.getData(), text.getDataSize());
        framed.writeByte (0);
        ASSERT_TRUE (deepState.replaceWithData (framed.getData(), framed.getDataSize()));
    }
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
        {{"--state", deepState.getFullPathName(), g}, "nested deeper"},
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

// The output never replaces the input, however its path is spelt: the tool refuses, and the input is
// left as it was.
TEST_F (RenderTool, RefusesAnOutputThatIsTheInput)
{
    const auto input = write ("in.wav", noise (1, 4800, 7), 48000.0, 32);
    juce::MemoryBlock original;
    ASSERT_TRUE (input.loadFileAsData (original));
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    const auto linkedFolder = folder.getChildFile ("linked");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, true));

    const juce::String outputs[] = {
        input.getFullPathName(),
        sub.getFullPathName() + "/../in.wav",
        link.getFullPathName(),
        linkedFolder.getChildFile ("in.wav").getFullPathName(),
    };
    for (const auto& output : outputs)
    {
        juce::String printed;
        EXPECT_EQ (render ({"--set", "makeup=6", input.getFullPathName(), output}, &printed), 2) << output;
        EXPECT_TRUE (printed.contains ("is the input")) << printed;
        juce::MemoryBlock now;
        ASSERT_TRUE (input.loadFileAsData (now));
        EXPECT_EQ (now, original) << output;
    }
    // The same holds when the input is named through the link.
    juce::String printed;
    EXPECT_EQ (render ({link.getFullPathName(), input.getFullPathName()}, &printed), 2) << printed;
}

// A WAV whose header claims more samples than the file holds is rendered (the missing part as silence),
// and the tool says so.
TEST_F (RenderTool, SaysSoWhenTheHeaderClaimsMoreThanTheFileHolds)
{
    const auto input = write ("cut.wav", noise (2, 48000, 8), 48000.0, 16);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (input.loadFileAsData (bytes));
    bytes.setSize (bytes.getSize() - 4 * 20000); // 20,000 of 48,000 stereo frames missing
    ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto out = folder.getChildFile ("out.wav");
    juce::String printed;
    EXPECT_EQ (render ({input.getFullPathName(), out.getFullPathName()}, &printed), 0) << printed;
    EXPECT_TRUE (printed.contains ("48000 samples")) << printed;
    EXPECT_TRUE (printed.contains ("28000")) << printed;

    // A complete file renders without a word.
    const auto whole = write ("whole.wav", noise (2, 4800, 9), 48000.0, 16);
    EXPECT_EQ (render ({whole.getFullPathName(), out.getFullPathName()}, &printed), 0);
    EXPECT_EQ (printed.trim(), "");
}
