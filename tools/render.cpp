// quellar2-render: the offline use of the plug-in. Reads a mono or stereo WAV, AIFF or FLAC file, runs the
// processor over it in host-sized blocks, removes the reported latency so that the output lines up with
// the input sample for sample, and writes a file of the same length (the samples the input really holds)
// and rate.

#include "processor/ParameterLayout.h"
#include "processor/QuellarAudioProcessor.h"
#include "processor/SavedState.h"
#include "processor/StateScan.h"
#include "render/AudioFileWriter.h"
#include "render/Destination.h"
#include "render/GivenName.h"
#include "render/InputFile.h"
#include "render/RenderError.h"
#include "render/ReplacementFile.h"
#include "render/StreamedInput.h"
#include "render/TemporaryFiles.h"
#include "soundfile/SoundFileReader.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int exitUsage = 2;
constexpr int maximumBlockSize = 1 << 20;
constexpr double lowestUsualRate = 8000.0, highestUsualRate = 384000.0;

const char* usageText()
{
    return "usage: quellar2-render [options] INPUT OUTPUT\n"
           "\n"
           "Removes room reverberation from INPUT (WAV, AIFF or FLAC; mono or stereo; any rate) and writes\n"
           "OUTPUT (by extension: .wav as 32-bit float, .aif/.aiff or .flac as 24-bit) at the input's rate,\n"
           "aligned with the input sample for sample and of the same length.\n"
           "INPUT '-' is the standard input: a pipe, or a file redirected into it.\n"
           "\n"
           "options:\n"
           "  --block N           host block size in samples (default 512)\n"
           "  --set ID=VALUE      set a parameter by ID in its own units (repeatable), e.g. --set "
           "sensitivity=70\n"
           "  --state FILE        load a saved plug-in state before the --set options are applied\n"
           "  --save-state FILE   write the plug-in state after rendering\n"
           "  --list-parameters   print each parameter's ID, range, unit, default and effect, then exit\n"
           "  --help              print this text and exit\n"
           "  --                  end of the options: the arguments after it are INPUT and OUTPUT\n";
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

// A finite number in plain decimal or exponent notation (an optional sign included); hexadecimal and
// words such as "inf" are not numbers here.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim().toStdString();
    const auto* first = trimmed.data();
    const auto* last = first + trimmed.size();
    if (first != last && *first == '+' && std::next (first) != last && first[1] != '-')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars (first, last, value);
    if (first == last || error != std::errc() || end != last || !std::isfinite (value))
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
        // As for other command-line tools, every argument after "--" is a file name.
        if (arg == "--")
        {
            while (++i < args.size())
                positional.add (args[i]);
            break;
        }
        auto needValue = [&] (const char* name) -> juce::String
        {
            if (i + 1 >= args.size())
                fail (juce::String ("option ") + name + " needs a value");
            return args[++i];
        };
        // An empty name would be taken as no file at all, or as the folder it is in.
        auto needFileName = [&] (const char* name)
        {
            const auto value = needValue (name);
            if (value.isEmpty())
                fail (juce::String ("option ") + name + " needs a file name, not an empty argument");
            return value;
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
            options.stateFile = needFileName ("--state");
        else if (arg == "--save-state")
            options.saveStateFile = needFileName ("--save-state");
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
    if (options.input.isEmpty() || options.output.isEmpty())
        fail (juce::String (options.input.isEmpty() ? "INPUT" : "OUTPUT") +
              " is an empty argument, which names no file");
    return options;
}

juce::File resolve (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Set as the tool starts, before anything can take their numbers.
bool standardInputWasClosed = false;
bool standardOutputWasClosed = false;

// As for sox and flac, an INPUT of "-" is the standard input.
juce::File resolveInput (const juce::String& path)
{
    return StreamedInput::namesStandardInput (path) ? juce::File ("/proc/self/fd/0") : resolve (path);
}

void listParameters (QuellarAudioProcessor& processor)
{
    std::cout
        << "Each ID with its range, unit and default, then what it does. Those marked * act only with\n"
           "spectralfocus=1: band 1 lies below band1-2, band 2 between band1-2 and band2-3, band 3 above.\n";
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
        {
            const auto id = ranged->getParameterID();
            const auto& help = parameterHelp();
            const auto entry =
                std::find_if (help.begin(), help.end(), [&] (const auto& h) { return id == h.id; });
            const std::string unit =
                entry != help.end() && *entry->unit != 0 ? std::string (" ") + entry->unit : "";
            const auto& range = ranged->getNormalisableRange();
            std::cout << "\n"
                      << (entry != help.end() && entry->spectralFocusOnly ? "* " : "  ") << id << "  "
                      << range.start << (dynamic_cast<juce::AudioParameterBool*> (p) ? " or " : " to ")
                      << range.end << unit << ", default "
                      << range.convertFrom0to1 (ranged->getDefaultValue()) << unit << "\n";
            if (entry != help.end())
                std::cout << "    " << entry->description << "\n";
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

// The path a name leads to with links and ".." followed; for a file that does not exist yet, that of
// its folder with the name added.
std::string canonicalPath (const juce::File& file)
{
    char buffer[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), buffer) != nullptr)
        return buffer;
    if (::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), buffer) != nullptr)
        return std::string (buffer) + "/" + file.getFileName().toStdString();
    return file.getFullPathName().toStdString();
}

// No file may play two parts: writing one would destroy the other (or the state just saved).
void refuseSharedFiles (const Options& options)
{
    const std::pair<const char*, juce::String> roles[] = {{"input file", options.input},
                                                          {"output file", options.output},
                                                          {"state file", options.stateFile},
                                                          {"state file to save", options.saveStateFile}};
    for (size_t i = 0; i < std::size (roles); ++i)
        for (size_t j = i + 1; j < std::size (roles); ++j)
        {
            const auto& [role, path] = roles[j];
            const auto& [otherRole, otherPath] = roles[i];
            if (path.isEmpty() || otherPath.isEmpty())
                continue;
            const auto file = resolve (path);
            const auto other = i == 0 ? resolveInput (otherPath) : resolve (otherPath);
            if (sameFile (file, other) || canonicalPath (file) == canonicalPath (other))
                fail (juce::String (role) + " '" + path + "' is the " + otherRole + "; choose another name");
        }
}

// JUCE's copyXmlToBinary, which writes every state block, starts it with a marker of its own.
bool startsWithStateMarker (const juce::MemoryBlock& data)
{
    juce::MemoryBlock sample;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("x"), sample);
    return data.getSize() > 8 && std::memcmp (data.getData(), sample.getData(), 4) == 0;
}

void loadState (QuellarAudioProcessor& processor, const juce::String& path)
{
    const auto file = resolve (path);
    struct stat status = {};
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        fail (errno == ENOENT
                  ? "state file '" + path + "' does not exist"
                  : "cannot read state file '" + path + "' (" + juce::String (std::strerror (errno)) + ")");
    // Named by what it is: JUCE takes a socket for a folder (both have the folder's bit in their type).
    if (S_ISDIR (status.st_mode))
        fail ("state file '" + path + "' is a folder");
    if (S_ISSOCK (status.st_mode))
        fail ("state file '" + path + "' is a socket, not a file");
    juce::FileInputStream in (file);
    if (!in.openedOk())
        fail ("cannot read state file '" + path + "' (" + in.getStatus().getErrorMessage() + ")");

    // One byte more than a state may have, whatever size the file reports (a device reports none).
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, SavedState::maximumBlockBytes + 1);
    if (in.getStatus().failed())
        fail ("cannot read state file '" + path + "' (" + in.getStatus().getErrorMessage() + ")");
    if (data.getSize() > SavedState::maximumBlockBytes)
        fail ("state file '" + path + "' is larger than " +
              juce::String (SavedState::maximumBlockBytes >> 20) + " MB");
    if (!startsWithStateMarker (data))
        fail ("state file '" + path + "' is not a Quellar2 state");

    // The processor ignores a state it cannot use; offline, say so instead of rendering with defaults.
    const auto problem = processor.restoreState (data.getData(), static_cast<int> (data.getSize()));
    if (problem.isNotEmpty())
        fail ("state file '" + path + "' " + problem);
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
    // Each name is judged for what it is before any two are compared ("in.wav/" is no file, not the file
    // "in.wav"), and all before a pipe is waited on or read, rather than found out after the whole render.
    for (const auto& [role, name] :
         {std::pair ("input file", options.input), {"state file", options.stateFile}})
        if (const auto why = notAFolderOnTheWay (name); why.isNotEmpty())
            fail (juce::String ("cannot read ") + role + " '" + name + "' (" + why + ")");
    const auto outputDestination =
        Destination::check (resolve (options.output), options.output, "output file", "output folder");
    const auto outputFormat = OutputFormat::forFile (resolve (options.output));
    if (outputFormat.format == 0)
        fail ("output file '" + options.output + "' must end in .wav, .aif, .aiff or .flac");
    std::optional<Destination> stateDestination;
    if (options.saveStateFile.isNotEmpty())
        stateDestination = Destination::check (resolve (options.saveStateFile), options.saveStateFile,
                                               "state file to save", "state folder");
    refuseSharedFiles (options);

    auto input = InputFile::open (options.input, standardInputWasClosed);
    const auto length = input.length;
    const int channels = input.channels;
    const double sampleRate = input.rate;
    // WAV and FLAC hold whole rates only; AIFF holds the input's.
    const double outputRate = outputFormat.wholeRatesOnly ? std::round (sampleRate) : sampleRate;
    // Against the rate as the file gives it, which a double may have made whole (44159.99999999999999 Hz).
    const bool roundedForOutput =
        outputFormat.wholeRatesOnly && static_cast<long double> (outputRate) != input.exactRate;
    if (const auto why = outputFormat.whyNotAt (outputRate); why.isNotEmpty())
        fail ("output file '" + options.output + "' cannot be written at " + hertz (outputRate) +
              (roundedForOutput ? ", the nearest whole rate to the input's " + hertz (input.exactRate) : "") +
              ": " + why);

    QuellarAudioProcessor processor;
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (!processor.setBusesLayout (layout))
        InputFile::refuseChannels (options.input, channels);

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

    // Written beside the destinations and moved into place only when everything has worked.
    ReplacementFile output (outputDestination);
    std::optional<AudioFileWriter> writer (std::in_place, output.stream(), outputFormat, outputRate, channels,
                                           length, input.aiffRate);

    // Warnings come once every check has passed (the output format's among them), so that an error stays
    // the only line printed.
    for (const auto& warning : input.warnings)
        std::cerr << "quellar2-render: warning: " << warning << "\n";
    // Any rate is taken, but one far from audio rates is most likely a damaged header; one line says so, and
    // what becomes of a rate that is not whole.
    const bool farFromAudio = input.exactRate < lowestUsualRate || input.exactRate > highestUsualRate;
    if (farFromAudio || roundedForOutput)
    {
        std::cerr << "quellar2-render: warning: input file '" << options.input << "' has a sample rate of "
                  << hertz (input.exactRate);
        if (farFromAudio)
            std::cerr << ", far from the "
                      << hertz (lowestUsualRate).upToFirstOccurrenceOf (" ", false, false) << " to "
                      << hertz (highestUsualRate) << " of audio; processed as "
                      << hertz (QuellarAudioProcessor::usableSampleRate (sampleRate));
        if (roundedForOutput)
            std::cerr << (farFromAudio ? ", and" : ";") << " output file '" << options.output
                      << "' is written at " << hertz (outputRate) << ", the nearest whole rate, as a "
                      << outputFormat.name << " holds no other";
        std::cerr << "\n";
    }

    {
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
                // A decoder that stops part way (lost sync, a damaged frame) would leave the rest shifted
                // or silent.
                input.read (block, toRead);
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
                if (!writer->write (block, offset, count))
                    output.failWriting();
                written += count;
            }
            progress.update (written);
        }
        if (!writer->finish())
            output.failWriting();
    }
    output.finish();
    const auto clipped = writer->clippedSamples();
    writer.reset();

    std::optional<ReplacementFile> state;
    if (stateDestination)
    {
        // No message loop here moves the band splits apart; the saved state holds them as the audio used
        // them.
        processor.keepBandSplitsApart();
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        // An empty block is the processor's sign that the save failed (out of memory): no state file.
        if (block.isEmpty())
            fail ("the plug-in's state could not be saved");
        state.emplace (*stateDestination);
        state->stream().write (block.getData(), block.getSize());
        state->finish();
    }

    input.reader.reset();
    ReplacementFile::moveIntoPlace ({state ? &*state : nullptr, &output});
    if (clipped > 0)
        std::cerr << "quellar2-render: warning: " << clipped << " of " << length * channels
                  << " samples of output file '" << options.output
                  << "' lay beyond full scale and were clipped to it in its 24-bit integers; a .wav output "
                     "(32-bit float) keeps them\n";
}

// Standard input, output and error stay what the caller gave: one that is closed is opened onto /dev/null
// before anything else can take its number (JUCE opens a socket of its own as it starts, which would
// otherwise become standard output or error and take what is printed).
void holdStandardDescriptors()
{
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor)
    {
        if (::fcntl (descriptor, F_GETFD) >= 0 || errno != EBADF)
            continue;
        if (descriptor == STDIN_FILENO)
            standardInputWasClosed = true;
        if (descriptor == STDOUT_FILENO)
            standardOutputWasClosed = true;
        // The lowest free number, which is this one as those below it are open.
        const int opened = ::open ("/dev/null", descriptor == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != descriptor)
        {
            ::dup2 (opened, descriptor);
            ::close (opened);
        }
    }
}

// An argument as it was given, with every byte that is not printable ASCII shown as \xHH.
juce::String escaped (const char* text)
{
    juce::String shown;
    for (const auto* byte = reinterpret_cast<const unsigned char*> (text); *byte != 0; ++byte)
        shown += *byte >= 0x20 && *byte < 0x7f
                     ? juce::String::charToString (*byte)
                     : "\\x" + juce::String::toHexString (*byte).paddedLeft ('0', 2);
    return shown;
}

// File names and values are taken as UTF-8 text; one that is not would reach the files as another name.
juce::StringArray argumentsOf (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        // JUCE's own check lets overlong forms through (C0 AF, an overlong '/', splits a path where JUCE
        // decodes it), and its decoder then writes past the end of its buffer.
        if (!StateScan::isUtf8 (argv[i]))
            fail ("argument '" + escaped (argv[i]) +
                  "' is not UTF-8 text; file names and values are taken only as UTF-8");
        args.add (juce::String::fromUTF8 (argv[i]));
    }
    return args;
}

// Whatever --help or --list-parameters printed has to have arrived (a full disk, a closed pipe, a standard
// output that was closed).
void checkPrinted()
{
    if (standardOutputWasClosed)
        fail ("cannot write to standard output: it is closed");
    std::cout.flush();
    if (!std::cout || std::fflush (stdout) != 0 || std::ferror (stdout) != 0)
        fail ("cannot write to standard output");
}
} // namespace

int main (int argc, char* argv[])
{
    holdStandardDescriptors();
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    TemporaryFiles::install();

    try
    {
        const auto options = parseArguments (argumentsOf (argc, argv));
        if (options.help)
        {
            std::cout << usageText();
            checkPrinted();
            return 0;
        }
        if (options.listParameters)
        {
            QuellarAudioProcessor processor;
            listParameters (processor);
            checkPrinted();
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
