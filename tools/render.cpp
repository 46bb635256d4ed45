// quellar2-render: the offline use of the plug-in. Reads a mono or stereo WAV, AIFF or FLAC file, runs the
// processor over it in host-sized blocks, removes the reported latency so that the output lines up with
// the input sample for sample, and writes a file of the same length and rate.

#include "processor/QuellarAudioProcessor.h"
#include "processor/SavedState.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int exitUsage = 2;
constexpr int maximumBlockSize = 1 << 20;

// Any problem the user can fix: reported as one line on stderr, exit status 2, no output file.
struct RenderError
{
    std::string message;
};

[[noreturn]] void fail (const juce::String& message)
{
    throw RenderError{message.toStdString()};
}

const char* usageText()
{
    return "usage: quellar2-render [options] INPUT OUTPUT\n"
           "\n"
           "Removes room reverberation from INPUT (WAV, AIFF or FLAC; mono or stereo; any rate) and writes\n"
           "OUTPUT (by extension: .wav as 32-bit float, .aif/.aiff or .flac as 24-bit) at the input's rate,\n"
           "aligned with the input sample for sample and of the same length.\n"
           "\n"
           "options:\n"
           "  --block N           host block size in samples (default 512)\n"
           "  --set ID=VALUE      set a parameter by ID in its own units (repeatable), e.g. --set "
           "sensitivity=70\n"
           "  --state FILE        load a saved plug-in state before the --set options are applied\n"
           "  --save-state FILE   write the plug-in state after rendering\n"
           "  --list-parameters   print the parameter IDs with their ranges and defaults, then exit\n"
           "  --help              print this text and exit\n";
}

struct Options
{
    int blockSize = 512;
    std::vector<std::pair<juce::String, juce::String>> settings;
    juce::String stateFile;
    juce::String saveStateFile;
    juce::String input;
    juce::String output;
    bool listParameters = false;
    bool help = false;
};

std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    if (trimmed.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod (trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size() || errno == ERANGE || !std::isfinite (value))
        return std::nullopt;
    return value;
}

Options parseArguments (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        auto needValue = [&] (const char* name) -> juce::String
        {
            if (i + 1 >= args.size())
                fail (juce::String ("option ") + name + " needs a value");
            return args[++i];
        };

        if (arg == "--help" || arg == "-h")
            options.help = true;
        else if (arg == "--list-parameters")
            options.listParameters = true;
        else if (arg == "--block")
        {
            const auto text = needValue ("--block");
            const auto value = parseNumber (text);
            if (!value || *value != std::floor (*value) || *value < 1 || *value > maximumBlockSize)
                fail ("block size '" + text + "' is not a whole number from 1 to " +
                      juce::String (maximumBlockSize));
            options.blockSize = static_cast<int> (*value);
        }
        else if (arg == "--set")
        {
            const auto text = needValue ("--set");
            if (!text.containsChar ('='))
                fail ("--set expects ID=VALUE, got '" + text + "'");
            options.settings.emplace_back (text.upToFirstOccurrenceOf ("=", false, false).trim(),
                                           text.fromFirstOccurrenceOf ("=", false, false).trim());
        }
        else if (arg == "--state")
            options.stateFile = needValue ("--state");
        else if (arg == "--save-state")
            options.saveStateFile = needValue ("--save-state");
        else if (arg.startsWith ("-") && arg.length() > 1)
            fail ("unknown option '" + arg + "'");
        else
            positional.add (arg);
    }

    if (options.help || options.listParameters)
        return options;
    if (positional.size() != 2)
        fail ("expected INPUT and OUTPUT (see --help)");
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void listParameters (QuellarAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto& range = ranged->getNormalisableRange();
            std::cout << ranged->getParameterID() << "\t" << ranged->getName (64) << "\t" << range.start
                      << " to " << range.end << "\tdefault "
                      << range.convertFrom0to1 (ranged->getDefaultValue()) << "\n";
        }
}

// True when both names lead to one existing file, however spelt: through "..", symbolic or hard links.
bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat first, second;
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 &&
           ::stat (b.getFullPathName().toRawUTF8(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

void loadState (QuellarAudioProcessor& processor, const juce::String& path)
{
    const auto file = resolve (path);
    if (!file.existsAsFile())
        fail ("cannot read state file '" + path + "'");
    if (file.getSize() > SavedState::maximumBlockBytes)
        fail ("state file '" + path + "' is larger than " +
              juce::String (SavedState::maximumBlockBytes >> 20) + " MB");
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        fail ("cannot read state file '" + path + "'");

    // The processor ignores a state it cannot use; offline, say so instead of rendering with defaults.
    const auto problem = processor.restoreState (data.getData(), static_cast<int> (data.getSize()));
    if (problem.isNotEmpty())
        fail ("state file '" + path + "' " + problem);
}

// Sample frames that the data of an uncompressed WAV or AIFF file really holds, from its chunk layout and
// the file's size; nothing for other formats or a layout this does not follow.
std::optional<juce::int64> framesHeld (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const juce::int64 bytesPerFrame = juce::int64 (reader.numChannels) * (reader.bitsPerSample / 8);
    juce::FileInputStream in (file);
    char form[4];
    if (bytesPerFrame <= 0 || !in.openedOk() || in.read (form, 4) != 4)
        return std::nullopt;
    const bool wav = std::memcmp (form, "RIFF", 4) == 0;
    if (!wav && std::memcmp (form, "FORM", 4) != 0)
        return std::nullopt;
    in.skipNextBytes (8); // size and form type

    const juce::int64 fileSize = file.getSize();
    char id[4];
    while (in.read (id, 4) == 4)
    {
        const juce::int64 size = static_cast<juce::uint32> (wav ? in.readInt() : in.readIntBigEndian());
        const juce::int64 start = in.getPosition();
        if (wav && std::memcmp (id, "data", 4) == 0)
            return std::max<juce::int64> (std::min (size, fileSize - start), 0) / bytesPerFrame;
        if (!wav && std::memcmp (id, "SSND", 4) == 0)
        {
            const juce::int64 dataStart = start + 8 + static_cast<juce::uint32> (in.readIntBigEndian());
            return std::max<juce::int64> (std::min (size - 8, fileSize - dataStart), 0) / bytesPerFrame;
        }
        if (!in.setPosition (start + size + (size & 1)))
            return std::nullopt;
    }
    return std::nullopt;
}

void applySetting (QuellarAudioProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto* parameter = processor.parameters.getParameter (id);
    if (parameter == nullptr)
        fail ("unknown parameter ID '" + id + "' (see --list-parameters)");

    const auto value = parseNumber (text);
    if (!value)
        fail ("value '" + text + "' for " + id + " is not a number");

    const auto& range = parameter->getNormalisableRange();
    if (*value < range.start || *value > range.end)
        fail ("value " + text + " for " + id + " lies outside " + juce::String (range.start) + " to " +
              juce::String (range.end));

    parameter->setValueNotifyingHost (parameter->convertTo0to1 (static_cast<float> (*value)));
}

std::unique_ptr<juce::AudioFormatReader> openInput (juce::AudioFormatManager& formats,
                                                    const juce::String& path)
{
    const auto file = resolve (path);
    if (!file.existsAsFile())
        fail ("input file '" + path + "' does not exist");

    auto stream = file.createInputStream();
    if (stream == nullptr)
        fail ("cannot read input file '" + path + "'");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (std::move (stream)));
    if (reader == nullptr)
        fail ("input file '" + path + "' is not a readable WAV, AIFF or FLAC file");

    const auto format = reader->getFormatName();
    if (format != "WAV file" && format != "AIFF file" && format != "FLAC file")
        fail ("input file '" + path + "' is a " + format + ", not WAV, AIFF or FLAC");
    if (!(reader->sampleRate > 0.0) || !std::isfinite (reader->sampleRate))
        fail ("input file '" + path + "' has no valid sample rate");

    // A cut-off file: its header promises more than is there. Rendered in full length all the same (the
    // reader gives silence for the missing part), but not without a word.
    const auto held = framesHeld (file, *reader);
    if (held && *held < reader->lengthInSamples)
        std::cerr << "quellar2-render: warning: input file '" << path << "' claims "
                  << reader->lengthInSamples << " samples but holds only " << *held
                  << "; the missing part is rendered as silence\n";
    return reader;
}

struct OutputFormat
{
    std::unique_ptr<juce::AudioFormat> format;
    int bitsPerSample = 0;
};

OutputFormat outputFormatFor (const juce::String& path)
{
    const auto extension = resolve (path).getFileExtension().toLowerCase();
    if (extension == ".wav")
        return {std::make_unique<juce::WavAudioFormat>(), 32};
    if (extension == ".aif" || extension == ".aiff")
        return {std::make_unique<juce::AiffAudioFormat>(), 24};
    if (extension == ".flac")
        return {std::make_unique<juce::FlacAudioFormat>(), 24};
    fail ("output file '" + path + "' must end in .wav, .aif, .aiff or .flac");
}

class ProgressBar
{
public:
    ProgressBar (juce::int64 totalSamples, double sampleRate)
        : total (totalSamples), enabled (isatty (STDERR_FILENO) != 0 && totalSamples > sampleRate * 20.0)
    {
    }

    ~ProgressBar()
    {
        if (enabled && lastShown >= 0)
            std::fputc ('\n', stderr);
    }

    void update (juce::int64 done)
    {
        if (!enabled || total <= 0)
            return;
        const int percent = static_cast<int> ((100 * std::min (done, total)) / total);
        if (percent == lastShown)
            return;
        lastShown = percent;
        const int filled = percent * 40 / 100;
        std::fprintf (stderr, "\r[%.*s%.*s] %3d%%", filled, "########################################",
                      40 - filled, "                                        ", percent);
        std::fflush (stderr);
    }

private:
    juce::int64 total;
    bool enabled;
    int lastShown = -1;
};

void render (const Options& options)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    auto reader = openInput (formats, options.input);
    auto outputFormat = outputFormatFor (options.output);
    const auto outputFile = resolve (options.output);
    if (!outputFile.getParentDirectory().isDirectory())
        fail ("output folder '" + outputFile.getParentDirectory().getFullPathName() + "' does not exist");
    if (sameFile (outputFile, resolve (options.input)))
        fail ("output file '" + options.output + "' is the input file; choose another name");
    if (options.saveStateFile.isNotEmpty() &&
        (sameFile (resolve (options.saveStateFile), resolve (options.input)) ||
         sameFile (resolve (options.saveStateFile), outputFile)))
        fail ("state file '" + options.saveStateFile + "' is the input or output file; choose another name");

    const int channels = static_cast<int> (reader->numChannels);
    const double sampleRate = reader->sampleRate;
    const juce::int64 length = reader->lengthInSamples;

    QuellarAudioProcessor processor;
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (channels < 1 || !processor.setBusesLayout (layout))
        fail ("input file '" + options.input + "' has " + juce::String (channels) +
              " channels; only mono and stereo are accepted");

    if (options.stateFile.isNotEmpty())
        loadState (processor, options.stateFile);
    for (const auto& [id, value] : options.settings)
        applySetting (processor, id, value);

    processor.setNonRealtime (true);
    processor.setRateAndBufferSizeDetails (sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);
    if (!processor.filterProcessor.weightLoadError().empty())
        fail ("the network weights did not load (" +
              juce::String (processor.filterProcessor.weightLoadError()) + "); nothing was rendered");
    const int latency = processor.getLatencySamples();

    // Write next to the destination and move into place only when everything has worked.
    juce::TemporaryFile temporary (outputFile);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            fail ("cannot write output file '" + options.output + "'");
        std::unique_ptr<juce::OutputStream> out (stream.release());
        std::unique_ptr<juce::AudioFormatWriter> writer (outputFormat.format->createWriterFor (
            out.get(), sampleRate, static_cast<unsigned int> (channels), outputFormat.bitsPerSample, {}, 0));
        if (writer == nullptr)
            fail ("cannot write a " + outputFormat.format->getFormatName() + " at " +
                  juce::String (sampleRate) + " Hz with " + juce::String (channels) + " channels");
        out.release(); // the writer owns the stream now

        juce::AudioBuffer<float> block (channels, options.blockSize);
        juce::MidiBuffer midi;
        ProgressBar progress (length, sampleRate);

        juce::int64 read = 0;
        juce::int64 skipped = 0;
        juce::int64 written = 0;
        while (written < length)
        {
            block.clear();
            const int toRead = static_cast<int> (std::min<juce::int64> (options.blockSize, length - read));
            if (toRead > 0)
            {
                if (!reader->read (&block, 0, toRead, read, true, true))
                    fail ("cannot read input file '" + options.input + "' at sample " + juce::String (read));
                read += toRead;
            }

            processor.processBlock (block, midi);

            // The first `latency` output samples come before the first input sample.
            int offset = 0;
            if (skipped < latency)
            {
                offset = static_cast<int> (std::min<juce::int64> (latency - skipped, options.blockSize));
                skipped += offset;
            }
            const int count =
                static_cast<int> (std::min<juce::int64> (options.blockSize - offset, length - written));
            if (count > 0)
            {
                if (!writer->writeFromAudioSampleBuffer (block, offset, count))
                    fail ("cannot write output file '" + options.output + "'");
                written += count;
            }
            progress.update (written);
        }

        if (!writer->flush())
            fail ("cannot write output file '" + options.output + "'");
    }

    if (options.saveStateFile.isNotEmpty())
    {
        juce::MemoryBlock state;
        processor.getStateInformation (state);
        const auto stateFile = resolve (options.saveStateFile);
        juce::TemporaryFile temporaryState (stateFile);
        if (!temporaryState.getFile().replaceWithData (state.getData(), state.getSize()) ||
            !temporaryState.overwriteTargetFileWithTemporary())
            fail ("cannot write state file '" + options.saveStateFile + "'");
    }

    reader.reset();
    if (!temporary.overwriteTargetFileWithTemporary())
        fail ("cannot write output file '" + options.output + "'");
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    try
    {
        const auto options = parseArguments (args);
        if (options.help)
        {
            std::cout << usageText();
            return 0;
        }
        if (options.listParameters)
        {
            QuellarAudioProcessor processor;
            listParameters (processor);
            return 0;
        }
        render (options);
        return 0;
    }
    catch (const RenderError& error)
    {
        std::cerr << "quellar2-render: " << error.message << "\n";
        return exitUsage;
    }
    catch (const std::exception& error)
    {
        std::cerr << "quellar2-render: " << error.what() << "\n";
        return 1;
    }
}
