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
#include "render/FramesHeld.h"
#include "render/PcmHeader.h"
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
#include <iomanip>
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
    return path == "-" ? StreamedInput::standardInput() : resolve (path);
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
    if (file.isDirectory())
        fail ("state file '" + path + "' is a folder");
    juce::FileInputStream in (file);
    if (!file.existsAsFile() || !in.openedOk())
        fail ("cannot read state file '" + path + "'");

    // One byte more than a state may have, whatever size the file reports (a device reports none).
    juce::MemoryBlock data;
    in.readIntoMemoryBlock (data, SavedState::maximumBlockBytes + 1);
    if (in.getStatus().failed())
        fail ("cannot read state file '" + path + "'");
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

struct Input
{
    std::unique_ptr<StreamedInput> streamed; // what the reader reads, for an input that is a pipe
    std::unique_ptr<SoundFileReader> reader;
    int channels = 0;
    double rate = 0.0;         // in Hz, as the file gives it (an AIFF rate need not be whole)
    juce::int64 claimed = 0;   // samples per channel, as the header claims them
    juce::int64 length = 0;    // and as the file holds them
    bool lastFrameCut = false; // a FLAC file of no given length that ends part way into a frame
};

[[noreturn]] void refuseChannels (const juce::String& path, juce::int64 channels)
{
    fail ("input file '" + path + "' has " + juce::String (channels) +
          " channels; only mono and stereo are accepted");
}

// What the header walk found and libsndfile reads must agree; where they do not, one of them is misled
// by the file, and either reading could be the wrong one.
void refuseDisagreement (const juce::String& path, const juce::String& what, const juce::String& walked,
                         const juce::String& decoded)
{
    fail ("input file '" + path + "' has chunks that give its " + what + " two ways: " + walked +
          " as this tool walks them, " + decoded + " as libsndfile reads them; the file is damaged");
}

void compareWithHeader (const juce::String& path, const PcmHeader& header, const SoundFileReader& reader)
{
    // libsndfile keeps the whole part of an AIFF rate (22254 of the classic 22254.5454 Hz); the rate is the
    // header's.
    const bool wholePartOfRate = header.rate >= 1.0 && reader.sampleRate() == std::floor (header.rate);
    if (header.rate != reader.sampleRate() && !wholePartOfRate)
        refuseDisagreement (path, "sample rate", hertz (header.rate), hertz (reader.sampleRate()));
    if (juce::int64 (header.channels) != reader.channels())
        refuseDisagreement (path, "channels", juce::String (header.channels),
                            juce::String (reader.channels()));
    const auto walked = juce::String (8 * header.sampleBytes) + "-bit " +
                        (header.floatingPoint ? "floating-point" : "integer");
    if (!reader.samplesName().startsWith (walked))
        refuseDisagreement (path, "samples", walked, reader.samplesName());
    if (header.audioFrames != reader.frames())
        refuseDisagreement (path, "length", juce::String (header.audioFrames) + " samples",
                            juce::String (reader.frames()) + " samples");
}

Input openInput (const juce::String& path)
{
    Input input;
    if (path == "-")
    {
        if (standardInputWasClosed)
            fail ("input '-' is the standard input, which is closed");
        // Nobody types audio: reading would only wait.
        if (::isatty (STDIN_FILENO))
            fail ("input '-' is the standard input, which is a terminal; pipe or redirect audio into it");
    }
    auto file = resolveInput (path);
    if (file.isDirectory())
        fail ("input file '" + path + "' is a folder");
    if (!file.existsAsFile())
        fail ("input file '" + path + "' does not exist");
    input.streamed = StreamedInput::copyIfStream (file, path);
    if (input.streamed != nullptr)
        file = input.streamed->copy();
    if (const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        descriptor >= 0)
        ::close (descriptor);
    else
        fail ("cannot read input file '" + path + "' (" + juce::String (std::strerror (errno)) + ")");

    // A WAV or AIFF header is walked before the decoder sees it: what it says twice, or hides from some
    // readers, is refused.
    const auto header = PcmHeader::read (file);
    if (header && header->problem.isNotEmpty())
        fail ("input file '" + path + "' " + header->problem);
    if (header && (header->channels < 1 || header->channels > 2))
        refuseChannels (path, header->channels);

    // libsndfile does not decode it, or finds the FLAC stream inside and reads it as a file of no audio.
    if (isOggFlac (file))
        fail ("input file '" + path +
              "' is FLAC in an Ogg container, which this tool does not read; `flac -d` decodes it to WAV");

    juce::String whyNot;
    input.reader = SoundFileReader::open (file, whyNot);
    auto& reader = input.reader;
    // Where libsndfile does not find the audio in the file as it lies, it is shown the file as it can read
    // it: a WAV file as its top-level chunks say (its format chunk before its audio, no chunks nested in
    // others), a FLAC stream without the junk before it (libsndfile looks for it only at the start and after
    // ID3 tags).
    if (reader == nullptr && header && !header->topLevelOnly.empty())
        reader = SoundFileReader::open (file, whyNot, header->topLevelOnly);
    if (reader == nullptr && !header)
        if (const auto flac = framesToRender (file, std::numeric_limits<juce::int64>::max()))
        {
            if (flac->damage.isNotEmpty())
                fail ("input file '" + path + "' " + flac->damage);
            if (flac->streamStart > 0)
                reader = SoundFileReader::open (
                    file, whyNot, {{{}, flac->streamStart, file.getSize() - flac->streamStart}});
        }
    if (reader == nullptr)
        fail ("input file '" + path + "' is not a readable WAV, AIFF or FLAC file (" + whyNot + ")");

    const auto format = reader->containerName();
    if (format.isEmpty())
        fail ("input file '" + path + "' is " + reader->describedFormat() + ", not WAV, AIFF or FLAC");
    if (!(reader->sampleRate() > 0.0))
        fail ("input file '" + path + "' has no valid sample rate");
    if (header)
        compareWithHeader (path, *header, *reader);

    // A FLAC file's frames are counted (and looked at: its stream information may not be its own).
    std::optional<FramesHeld> held;
    if (!header)
    {
        held = format == "FLAC" ? framesToRender (file, reader->frames()) : std::nullopt;
        if (!held)
            fail ("cannot read input file '" + path + "'");
        if (held->damage.isNotEmpty())
            fail ("input file '" + path + "' " + held->damage);
        if (held->lastFrameCut && held->count == 0)
            fail ("input file '" + path +
                  "' holds no whole FLAC frame: it ends part way into its first; the file is cut off or "
                  "damaged");
        input.lastFrameCut = held->lastFrameCut;
    }
    const juce::int64 channels = reader->channels();
    if (channels < 1 || channels > 2)
        refuseChannels (path, channels);
    input.channels = static_cast<int> (channels);

    input.rate = header ? header->rate : reader->sampleRate();
    input.claimed = header ? header->claimedFrames : held->lengthUnknown ? held->count : reader->frames();
    input.length = header ? header->heldFrames : held->count;
    // What the file holds is rendered, however little; an output of nothing from a file that claims audio
    // would pass for success.
    if (input.length == 0 && input.claimed > 0)
        fail ("input file '" + path + "' holds none of the " + juce::String (input.claimed) +
              " samples its header claims; the file is cut off or damaged");
    return input;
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
    refuseSharedFiles (options);
    auto input = openInput (options.input);
    auto& reader = input.reader;
    const auto length = input.length;
    // Checked now rather than found out after the whole render.
    const auto outputDestination =
        Destination::check (resolve (options.output), options.output, "output file", "output folder");
    const auto outputFormat = OutputFormat::forFile (resolve (options.output));
    if (outputFormat.format == 0)
        fail ("output file '" + options.output + "' must end in .wav, .aif, .aiff or .flac");
    std::optional<Destination> stateDestination;
    if (options.saveStateFile.isNotEmpty())
        stateDestination = Destination::check (resolve (options.saveStateFile), options.saveStateFile,
                                               "state file to save", "state folder");

    const int channels = input.channels;
    const double sampleRate = input.rate;
    // WAV and FLAC hold whole rates only; AIFF holds the input's.
    const double outputRate = outputFormat.wholeRatesOnly ? std::round (sampleRate) : sampleRate;
    if (const auto why = outputFormat.whyNotAt (outputRate); why.isNotEmpty())
        fail ("output file '" + options.output + "' cannot be written at " + hertz (outputRate) +
              (outputRate != sampleRate ? ", the nearest whole rate to the input's " + hertz (sampleRate)
                                        : "") +
              ": " + why);

    QuellarAudioProcessor processor;
    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (channels);
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (channelSet);
    layout.outputBuses.add (channelSet);
    if (!processor.setBusesLayout (layout))
        refuseChannels (options.input, channels);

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
                                           length);

    // Warnings come once every check has passed (the output format's among them), so that an error stays
    // the only line printed. A cut-off or lying header: what the file holds is rendered.
    // A program that writes into a pipe cannot go back to give the length in the header: the length it
    // gave beforehand is no claim.
    if (length < input.claimed && input.streamed == nullptr)
        std::cerr << "quellar2-render: warning: input file '" << options.input << "' claims " << input.claimed
                  << " samples but holds only " << length << "; only those are rendered\n";
    if (input.lastFrameCut)
        std::cerr << "quellar2-render: warning: input file '" << options.input
                  << "' ends part way into a FLAC frame (it is cut off or damaged there); only the " << length
                  << " samples of the whole frames before it are rendered\n";
    // Any rate is taken, but one far from audio rates is most likely a damaged header; one line says so, and
    // what becomes of a rate that is not whole.
    const bool farFromAudio = sampleRate < lowestUsualRate || sampleRate > highestUsualRate;
    if (farFromAudio || outputRate != sampleRate)
    {
        std::cerr << std::setprecision (12) << "quellar2-render: warning: input file '" << options.input
                  << "' has a sample rate of " << sampleRate << " Hz";
        if (farFromAudio)
            std::cerr << ", far from the " << lowestUsualRate << " to " << highestUsualRate
                      << " Hz of audio; processed as " << QuellarAudioProcessor::usableSampleRate (sampleRate)
                      << " Hz";
        if (outputRate != sampleRate)
            std::cerr << (farFromAudio ? ", and" : ";") << " output file '" << options.output
                      << "' is written at " << outputRate << " Hz, the nearest whole rate, as a "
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
                const int got = reader->read (block, 0, toRead);
                if (got != toRead || reader->error().isNotEmpty())
                    fail ("cannot read input file '" + options.input + "' at sample " +
                          juce::String (read + got) + " (" +
                          (reader->error().isNotEmpty() ? reader->error() : "its audio ends there") +
                          "); nothing was rendered");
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

    reader.reset();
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
