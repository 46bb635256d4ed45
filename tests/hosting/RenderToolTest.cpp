// The offline renderer used as a user would: through its command line.

#include "processor/QuellarAudioProcessor.h"
#include "support/HostileStates.h"
#include "support/TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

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

    // Runs the tool and returns its exit status (128 + the signal's number when a signal ended it, -1 when
    // it did not end within two minutes), collecting what it printed. `whileRunning`, when given, is
    // called with the tool's process ID until it ends.
    int render (const juce::StringArray& arguments, juce::String* printed = nullptr,
                const std::function<void (pid_t)>& whileRunning = {})
    {
        const juce::TemporaryFile log;
        std::vector<std::string> words{tool().getFullPathName().toStdString()};
        for (const auto& argument : arguments)
            words.push_back (argument.toStdString());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back (word.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, log.getFile().getFullPathName().toRawUTF8(),
                                          O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        pid_t pid = 0;
        const int started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);
        if (started != 0)
            return -1;

        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
        bool ended = true;
        while (::waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, &status, 0);
                ended = false;
                break;
            }
            if (whileRunning)
                whileRunning (pid);
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        if (printed != nullptr)
            *printed = log.getFile().loadFileAsString();
        if (!ended)
            return -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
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

// State files that trap the XML parser (one froze the renderer for ever, one overflowed its stack) are
// refused with a line that says why, as any unusable state file is.
TEST_F (RenderTool, StateFilesThatTrapTheParserAreRefused)
{
    const auto good = write ("good.wav", noise (1, 4800, 1), 48000.0, 16).getFullPathName();
    const std::pair<const char*, std::string> traps[] = {
        {"frozen.bin", HostileStates::cutReferenceThenInstruction()},
        {"overflow.bin", HostileStates::cutReferenceThenDeepNesting()},
    };
    for (const auto& [name, text] : traps)
    {
        const auto state = folder.getChildFile (name);
        const auto block = HostileStates::frame (text);
        ASSERT_TRUE (state.replaceWithData (block.getData(), block.getSize()));
        const auto out = folder.getChildFile (juce::String (name) + ".wav");
        juce::String printed;
        EXPECT_EQ (render ({"--state", state.getFullPathName(), good, out.getFullPathName()}, &printed), 2)
            << name;
        EXPECT_TRUE (printed.contains ("holds markup that no saved state holds")) << name << ": " << printed;
        EXPECT_FALSE (out.exists()) << name;
    }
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
    const auto missingFolder = folder.getChildFile ("missing");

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
        {{"--state", threeChannels.getFullPathName(), g}, "is not a Quellar2 state"},
        // A device that reports no size and never ends.
        {{"--state", "/dev/zero", g}, "larger than 1 MB"},
        {{"--state", folder.getFullPathName(), g}, "is a folder"},
        {{folder.getFullPathName()}, "is a folder"},
        {{"--set", "sensitivity=0x10", g}, "not a number"},
        {{"--set", "sensitivity=inf", g}, "not a number"},
        {{"--block", "0x10", g}, "block"},
        {{"--save-state", missingFolder.getChildFile ("s.bin").getFullPathName(), g}, "does not exist"},
        {{"--save-state", folder.getFullPathName(), g}, "is a folder"},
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
    // An existing folder named as the output stays a folder.
    const auto outFolder = folder.getChildFile ("out-folder.wav");
    ASSERT_TRUE (outFolder.createDirectory());
    EXPECT_EQ (render ({g, outFolder.getFullPathName()}, &printed), 2);
    EXPECT_TRUE (printed.contains ("is a folder")) << printed;
    EXPECT_TRUE (outFolder.isDirectory());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "out*").size(), 0);
    EXPECT_FALSE (missingFolder.exists());
}

// No file plays two parts (input, output, state to load, state to save), however its path is spelt and
// whether or not it exists yet: the tool refuses, writes nothing and leaves every file as it was.
TEST_F (RenderTool, RefusesOneFileInTwoParts)
{
    const auto input = write ("in.wav", noise (1, 4800, 7), 48000.0, 32);
    const auto state = folder.getChildFile ("state.bin");
    ASSERT_EQ (render ({"--set", "makeup=6", "--save-state", state.getFullPathName(), input.getFullPathName(),
                        folder.getChildFile ("first.wav").getFullPathName()}),
               0);
    const auto sub = folder.getChildFile ("sub");
    ASSERT_TRUE (sub.createDirectory());
    const auto link = folder.getChildFile ("link.wav");
    ASSERT_TRUE (input.createSymbolicLink (link, true));
    const auto linkedFolder = folder.getChildFile ("linked");
    ASSERT_TRUE (folder.createSymbolicLink (linkedFolder, true));
    const auto in = input.getFullPathName();
    const auto newFile = folder.getChildFile ("new.wav").getFullPathName();
    const auto sameNewFile = sub.getFullPathName() + "/../new.wav";

    struct Case
    {
        juce::StringArray arguments;
        juce::String mentions;
    };
    const Case cases[] = {
        {{"--set", "makeup=6", in, in}, "output file '" + in + "' is the input file"},
        {{in, sub.getFullPathName() + "/../in.wav"}, "is the input file"},
        {{in, link.getFullPathName()}, "is the input file"},
        {{in, linkedFolder.getChildFile ("in.wav").getFullPathName()}, "is the input file"},
        {{link.getFullPathName(), in}, "is the input file"},
        // Files that do not exist yet.
        {{"--save-state", newFile, in, newFile}, "state file to save"},
        {{"--save-state", sameNewFile, in, linkedFolder.getChildFile ("new.wav").getFullPathName()},
         "is the output file"},
        {{"--save-state", in, in, newFile}, "is the input file"},
        {{"--state", state.getFullPathName(), "--save-state", state.getFullPathName(), in, newFile},
         "is the state file"},
        {{"--state", newFile, in, newFile}, "is the output file"},
    };
    juce::MemoryBlock original, originalState;
    ASSERT_TRUE (input.loadFileAsData (original));
    ASSERT_TRUE (state.loadFileAsData (originalState));
    for (const auto& c : cases)
    {
        juce::String printed;
        EXPECT_EQ (render (c.arguments, &printed), 2) << c.arguments.joinIntoString (" ");
        EXPECT_TRUE (printed.contains (c.mentions)) << printed;
        juce::MemoryBlock now, nowState;
        ASSERT_TRUE (input.loadFileAsData (now));
        ASSERT_TRUE (state.loadFileAsData (nowState));
        EXPECT_EQ (now, original) << c.arguments.joinIntoString (" ");
        EXPECT_EQ (nowState, originalState) << c.arguments.joinIntoString (" ");
        EXPECT_FALSE (juce::File (newFile).exists()) << c.arguments.joinIntoString (" ");
    }
}

// A header that claims more samples than the file holds (cut off, or a length field set to nearly 2^32):
// the tool renders what the file holds and says so, in WAV, AIFF and FLAC alike.
TEST_F (RenderTool, RendersWhatTheFileHoldsWhateverTheHeaderClaims)
{
    // Sets the 32-bit length a WAV's data chunk, or the 36-bit one a FLAC's stream information, claims.
    const auto claim = [] (juce::MemoryBlock& bytes, juce::uint32 claimed)
    {
        auto* data = static_cast<juce::uint8*> (bytes.getData());
        const auto text = std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize());
        // FLAC: the stream information starts at byte 8, its length at its bit 108 (36 bits). WAV: the data
        // chunk's size follows its name.
        const bool flac = text.substr (0, 4) == "fLaC";
        const auto at = flac ? size_t (22) : text.find ("data") + 4;
        if (flac)
            data[21] &= 0xf0;
        for (int i = 0; i < 4; ++i)
            data[at + size_t (i)] = juce::uint8 (flac ? claimed >> (24 - 8 * i) : claimed >> (8 * i));
    };

    struct Case
    {
        const char* name;
        int channels, length, bits;
        juce::uint32 claimed;       // length field (bytes in WAV, samples in FLAC); 0: as written
        juce::int64 claimedSamples; // what the header then claims
        int bytesCut;               // from the end
        int held;                   // frames the file holds; -1: some, fewer than written (FLAC)
    };
    const Case cases[] = {
        {"cut.wav", 2, 48000, 16, 0, 48000, 4 * 20000, 28000},
        {"cut.aiff", 1, 48000, 24, 0, 48000, 3 * 10000, 38000},
        {"huge.wav", 1, 2000, 16, 0xfffffff0u, 0xfffffff0 / 2, 0, 2000},
        {"huge.flac", 1, 2000, 16, 0xfffffff0u, 0xfffffff0, 0, 2000},
        {"cut.flac", 2, 48000, 24, 0, 48000, 100000, -1},
    };
    for (const auto& c : cases)
    {
        const auto input = noise (c.channels, c.length, unsigned (c.length + c.bits));
        const auto file = write (c.name, input, 48000.0, c.bits);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        if (c.claimed != 0)
            claim (bytes, c.claimed);
        bytes.setSize (bytes.getSize() - size_t (c.bytesCut));
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto out = folder.getChildFile ("out.wav");
        juce::String printed;
        ASSERT_EQ (render ({"--set", "bypass=1", file.getFullPathName(), out.getFullPathName()}, &printed), 0)
            << c.name << ": " << printed;
        const auto output = read (out);
        if (c.held >= 0)
            EXPECT_EQ (output.getNumSamples(), c.held) << c.name;
        else
            EXPECT_TRUE (output.getNumSamples() > 0 && output.getNumSamples() < c.length) << c.name;
        EXPECT_TRUE (printed.contains ("claims " + juce::String (c.claimedSamples) +
                                       " samples but holds only " + juce::String (output.getNumSamples())))
            << c.name << ": " << printed;

        // What was rendered is the file's own audio (bypassed: unchanged, within the file's resolution).
        ASSERT_EQ (output.getNumChannels(), c.channels) << c.name;
        juce::AudioBuffer<float> start (c.channels, output.getNumSamples());
        for (int ch = 0; ch < c.channels; ++ch)
            start.copyFrom (ch, 0, input, ch, 0, output.getNumSamples());
        EXPECT_LT (maxDifference (start, output), 1e-4f) << c.name;
    }

    // A complete file renders without a word.
    const auto whole = write ("whole.wav", noise (2, 4800, 9), 48000.0, 16);
    juce::String printed;
    EXPECT_EQ (
        render ({whole.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName()}, &printed), 0);
    EXPECT_EQ (printed.trim(), "");
}

// A rate far from audio rates (most likely a damaged header) is rendered, with a word about it.
TEST_F (RenderTool, SaysSoWhenTheRateIsFarFromAudioRates)
{
    for (const double rate : {1.0, 2.0e6})
    {
        const auto file = write ("odd" + juce::String (rate) + ".wav", noise (1, 4800, 10), rate, 32);
        ASSERT_TRUE (file.existsAsFile()) << rate;
        juce::String printed;
        const auto out = folder.getChildFile ("out.wav");
        EXPECT_EQ (render ({"--set", "bypass=1", file.getFullPathName(), out.getFullPathName()}, &printed), 0)
            << printed;
        EXPECT_TRUE (printed.contains ("sample rate of " + juce::String (juce::roundToInt (rate)) + " Hz"))
            << printed;
        EXPECT_TRUE (out.existsAsFile());
    }
}

// SIGINT (Ctrl-C) or SIGTERM in the middle of a render ends the tool as the signal does, and leaves no
// temporary or partial file behind.
TEST_F (RenderTool, AnInterruptedRenderLeavesNoFileBehind)
{
    // Two minutes of audio: a render long enough to be caught in the middle.
    const auto input = write ("long.wav", noise (1, 48000 * 120, 11), 48000.0, 16);
    for (const int signalNumber : {SIGINT, SIGTERM})
    {
        bool sent = false;
        const auto sendOnceWriting = [&] (pid_t pid)
        {
            const auto files = folder.findChildFiles (juce::File::findFiles, false);
            for (const auto& f : files)
                if (!sent && f != input && f.getSize() > 0)
                {
                    ::kill (pid, signalNumber);
                    sent = true;
                }
        };
        juce::String printed;
        EXPECT_EQ (render ({input.getFullPathName(), folder.getChildFile ("out.wav").getFullPathName()},
                           &printed, sendOnceWriting),
                   128 + signalNumber)
            << printed;
        EXPECT_TRUE (sent);
        const auto left = folder.findChildFiles (juce::File::findFiles, false);
        ASSERT_EQ (left.size(), 1) << left.getLast().getFullPathName();
        EXPECT_EQ (left[0], input);
    }
}
