// quellar2-display-snapshot: runs an audio file through the processor and writes PNG snapshots of the
// editor with its live displays fed by that audio, in every display mode.
//
//   quellar2-display-snapshot [--feed AUDIO] [--seconds S] [--out DIR]
//
// The displays' timers are driven by the audio clock (20 ms and 40 ms of audio per tick), so the pictures
// show what a user would see after S seconds of playback, and they do not depend on the machine's speed.
// The settings file is redirected to a temporary folder, so the user's own display settings are untouched.

#include "editor/QuellarAudioProcessorEditor.h"
#include "processor/QuellarAudioProcessor.h"
#include "soundfile/SoundFileReader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <memory>

namespace
{
struct Options
{
    // The audio played into the processor; main sets it to the example file unless --feed is
    // given.
    juce::File feed;
    juce::File outputFolder;
    // Seconds of audio played before each new view's snapshot; main accepts values above 0 up to
    // 600.
    double seconds = 6.0;
};

// Reports on stderr and returns 2, the same status main returns when a snapshot cannot be written.
int fail (const juce::String& message)
{
    std::cerr << "quellar2-display-snapshot: " << message << std::endl;
    return 2;
}

// Resolved from the build's resources folder: the examples folder is looked for beside it.
juce::File defaultExample()
{
    return juce::File (QUELLAR2_RESOURCES_DIR)
        .getParentDirectory()
        .getChildFile ("examples/reverberant_speech.wav");
}

// Plays the audio into the processor block by block, looping the file, and ticks the displays' timers on
// the audio clock.
class Player
{
public:
    // Holds the audio by reference, so the buffer must outlive the Player. The position, clock and
    // tick times carry over between play calls, so successive snapshots continue one playback.
    Player (QuellarAudioProcessor& p, QuellarAudioProcessorEditor& e, const juce::AudioBuffer<float>& audio,
            double rate)
        : processor (p), editor (e), source (audio), sampleRate (rate)
    {
    }

    void play (double seconds)
    {
        // Truncates to whole samples: 6 s at 44100 Hz is 264600 samples, 517 blocks with the last
        // one partial.
        const int total = static_cast<int> (seconds * sampleRate);
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        const int sourceChannels = source.getNumChannels();
        for (int done = 0; done < total;)
        {
            const int n = std::min (blockSize, total - done);
            // The last block may be shorter; avoidReallocating keeps the allocation when the block
            // shrinks.
            block.setSize (2, n, false, false, true);
            for (int i = 0; i < n; ++i)
            {
                // Wraps around the file so any number of seconds can be played. The min on the
                // channel index feeds both channels of a mono file from channel 0.
                const int s = (position + i) % source.getNumSamples();
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, source.getSample (std::min (c, sourceChannels - 1), s));
            }
            processor.processBlock (block, midi);
            position = (position + n) % source.getNumSamples();
            done += n;

            // The clock counts every sample played. The while loops fire each tick whose time has
            // passed, so a block spanning several tick periods fires several ticks: at 48 kHz a
            // 512-sample block is 10.7 ms, and the 20 ms tick fires roughly every second block.
            clock += n;
            while (clock >= nextSignalTick)
            {
                editor.spectrogramWrapper.timerCallback();
                // Tick times are doubles advanced by a fixed step, so 44100 × 0.020 = 882 samples
                // per tick builds up without rounding drift.
                nextSignalTick += sampleRate * 0.020;
            }
            while (clock >= nextGainTick)
            {
                editor.gainVisualizer.timerCallback();
                nextGainTick += sampleRate * 0.040;
            }
        }
    }

private:
    static constexpr int blockSize = 512;
    QuellarAudioProcessor& processor;
    QuellarAudioProcessorEditor& editor;
    const juce::AudioBuffer<float>& source;
    double sampleRate;
    int position = 0;
    double clock = 0.0, nextSignalTick = 0.0, nextGainTick = 0.0;
};

// Deletes any old file first, since FileOutputStream appends to an existing file. Returns false if
// the stream did not open or the PNG encoding failed.
bool writeSnapshot (juce::Component& editor, const juce::File& file)
{
    // Clipped to the editor's bounds at scale 1, so the PNG has the editor's size in pixels.
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    file.deleteFile();
    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;
    return stream.openedOk() && png.writeImageToStream (image, stream);
}

// An id the processor lacks is skipped instead of dereferenced.
void setParameter (QuellarAudioProcessor& processor, const char* id, float value)
{
    if (auto* parameter = processor.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Options options;
    options.feed = defaultExample();
    options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile ("display-snapshots");
    // Options are read in order. An option with no value after it falls through to the
    // unknown-option error, and --help ends the run at once, even after other options.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const bool hasValue = i + 1 < argc;
        if (arg == "--feed" && hasValue)
            options.feed = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--out" && hasValue)
            options.outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "--seconds" && hasValue)
        {
            const juce::String value (argv[++i]);
            options.seconds = value.getDoubleValue();
            // The text must consist only of digits and dots, and the value must lie in (0, 600].
            // "-3" and "1e2" fail the character check, while "0" passes it and fails the range.
            if (!value.containsOnly ("0123456789.") || !(options.seconds > 0.0 && options.seconds <= 600.0))
                return fail ("--seconds needs a number of seconds between 0 and 600, not \"" + value + "\"");
        }
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << "usage: quellar2-display-snapshot [--feed AUDIO] [--seconds S] [--out DIR]"
                      << std::endl;
            return 0;
        }
        else
            return fail ("unknown or incomplete option \"" + arg + "\"");
    }

    if (!options.feed.existsAsFile())
        return fail ("cannot find the audio file " + options.feed.getFullPathName());

    juce::String whyNot;
    const auto reader = SoundFileReader::open (options.feed, whyNot);
    if (reader == nullptr)
        return fail ("cannot read " + options.feed.getFullPathName() +
                     " as audio (WAV, AIFF, FLAC or Ogg): " + whyNot);
    // The frame limit of one hour at 192 kHz keeps the int cast for the buffer size in range: 3600
    // × 192000 = 691,200,000, below 2^31. The negated comparison also rejects a NaN rate.
    if (reader->frames() <= 0 || reader->frames() > (juce::int64)60 * 60 * 192000 || reader->channels() < 1 ||
        !(reader->sampleRate() > 0.0))
        return fail (options.feed.getFullPathName() + " holds no usable audio");

    juce::AudioBuffer<float> audio (reader->channels(), (int)reader->frames());
    // A short read and a reported error both count as failure.
    if (reader->read (audio, 0, audio.getNumSamples()) != audio.getNumSamples() ||
        reader->error().isNotEmpty())
        return fail ("cannot read " + options.feed.getFullPathName() + " at sample " +
                     juce::String (reader->position()) + ": " + reader->error());
    const double rate = reader->sampleRate();

    if (!options.outputFolder.createDirectory())
        return fail ("cannot create the folder " + options.outputFolder.getFullPathName());

    QuellarAudioProcessor processor;
    // createTempFile only makes a unique name; the settings are stored in a folder of that name,
    // which is removed at the end.
    const auto settingsFolder = juce::File::createTempFile ("quellar2-display-snapshot");
    auto settingsOptions = userSettingsOptions();
    settingsOptions.folderName = settingsFolder.getFullPathName();
    // Set before getUserSettings below and before the editor exists, so both use the temporary
    // folder.
    processor.uiContext.settings.setStorageParameters (settingsOptions);

    processor.enableAllBuses();
    processor.setRateAndBufferSizeDetails (rate, 512);
    processor.prepareToPlay (rate, 512);

    auto& settings = *processor.uiContext.settings.getUserSettings();
    // Written before createEditor, so the editor starts in the waveform view.
    settings.setValue ("visualization", 4);
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder (processor.createEditor());
    auto* editor = dynamic_cast<QuellarAudioProcessorEditor*> (editorHolder.get());
    if (editor == nullptr)
        return fail ("the processor made no editor");

    Player player (processor, *editor, audio, rate);
    // Dispatching at once makes the editor switch views before more audio is played.
    const auto setMode = [&] (int mode)
    {
        settings.setValue ("visualization", mode);
        settings.dispatchPendingMessages();
    };

    struct Shot
    {
        int mode;
        bool focus;
        double extraSeconds;
        const char* name;
    };
    // Only the second waveform shot repeats the previous mode, so it keeps that view's history and
    // adds one second, showing the same trace 1 s later.
    const Shot shots[] = {
        {4, false, 0.0, "display-waveform"},         {4, false, 1.0, "display-waveform-1s-later"},
        {1, false, 0.0, "display-spectrum-in-out"},  {2, false, 0.0, "display-spectrum-out"},
        {3, false, 0.0, "display-spectrum-removed"}, {5, false, 0.0, "display-hide-signal"},
        {6, false, 0.0, "display-hide-all"},         {1, true, 0.0, "display-spectral-focus-solo-mid"},
    };

    // 0 matches no shot's mode, so the first shot always switches the view.
    int previousMode = 0;
    bool ok = true;
    for (const auto& shot : shots)
    {
        // The focus shot turns on spectral focus with solo band 2, and every other shot turns both
        // off, so these settings never carry over between shots.
        setParameter (processor, "spectralfocus", shot.focus ? 1.0f : 0.0f);
        setParameter (processor, "solo_band", shot.focus ? 2.0f : 0.0f);
        const bool sameView = shot.mode == previousMode;
        if (!sameView)
            setMode (shot.mode);
        previousMode = shot.mode;
        player.play (sameView ? shot.extraSeconds : options.seconds);

        const auto file = options.outputFolder.getChildFile (juce::String (shot.name) + ".png");
        // A failed write is reported and the remaining shots still run, but the exit status
        // becomes 2.
        if (writeSnapshot (*editor, file))
            std::cout << "wrote " << file.getFullPathName() << " (" << editor->getWidth() << " x "
                      << editor->getHeight() << ")" << std::endl;
        else
            ok = false,
            std::cerr << "quellar2-display-snapshot: cannot write " << file.getFullPathName() << std::endl;
    }

    // The editor is deleted first. Clearing the save flag then stops the settings file from
    // writing into the folder when the processor is destroyed after that folder is deleted.
    editorHolder.reset();
    processor.uiContext.settings.getUserSettings()->setNeedsToBeSaved (false);
    settingsFolder.deleteRecursively();
    return ok ? 0 : 2;
}
