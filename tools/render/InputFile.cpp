#include "InputFile.h"

#include "FramesHeld.h"
#include "PcmHeader.h"
#include "RenderError.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
juce::String reason()
{
    return std::strerror (errno);
}

// What is neither a regular file nor a pipe, as the rest of "is ...", for the refusal; empty for those two.
juce::String unreadableKind (mode_t type)
{
    if (S_ISDIR (type))
        return "a folder";
    if (S_ISCHR (type) || S_ISBLK (type))
        return "a device, not an audio file";
    if (S_ISSOCK (type))
        return "a socket, which is read only as the standard input";
    if (!S_ISREG (type) && !S_ISFIFO (type))
        return "not a regular file";
    return {};
}

// The standard input, where it stands: a file redirected into it is read as that file when it stands at its
// start, and from where it stands otherwise (as sox and flac read it), its lengths judged as a file's; a pipe
// or a socket is copied.
std::unique_ptr<StreamedInput> fromStandardInput (const juce::String& given, bool closed, juce::File& file)
{
    const auto standard = "input '" + given + "' is the standard input, which ";
    if (closed)
        fail (standard + "is closed");
    // Nobody types audio: reading would only wait.
    if (::isatty (STDIN_FILENO))
        fail (standard + "is a terminal; pipe or redirect audio into it");
    struct stat status = {};
    if (::fstat (STDIN_FILENO, &status) != 0)
        fail ("cannot read input '" + given + "', the standard input (" + reason() + ")");
    if (const auto kind = unreadableKind (status.st_mode); kind.isNotEmpty() && !S_ISSOCK (status.st_mode))
        fail (standard + "is " + kind);
    if (const int flags = ::fcntl (STDIN_FILENO, F_GETFL); flags >= 0 && (flags & O_ACCMODE) == O_WRONLY)
        fail (standard + "is open only for writing");
    if (S_ISREG (status.st_mode))
    {
        const auto at = ::lseek (STDIN_FILENO, 0, SEEK_CUR);
        if (at == 0)
        {
            file = juce::File ("/proc/self/fd/0");
            return nullptr;
        }
        if (at < 0)
            fail ("cannot read input '" + given + "', the standard input (" + reason() + ")");
    }
    if (S_ISREG (status.st_mode))
        return StreamedInput::copy (STDIN_FILENO, given, "the rest of a file redirected into it",
                                    StreamedInput::Source::restOfAFile);
    return StreamedInput::copy (STDIN_FILENO, given, S_ISFIFO (status.st_mode) ? "a pipe" : "a socket");
}

// A name: a regular file is read where it lies, a named pipe copied (it waits here for a program to write
// into it, as it does for any reader).
std::unique_ptr<StreamedInput> fromName (const juce::String& given, juce::File& file)
{
    file = juce::File::getCurrentWorkingDirectory().getChildFile (given);
    const auto path = file.getFullPathName();
    struct stat status = {};
    if (::stat (path.toRawUTF8(), &status) != 0)
        fail (errno == ENOENT ? "input file '" + given + "' does not exist"
                              : "cannot read input file '" + given + "' (" + reason() + ")");
    if (const auto kind = unreadableKind (status.st_mode); kind.isNotEmpty())
        fail ("input file '" + given + "' is " + kind);
    if (!S_ISFIFO (status.st_mode))
        return nullptr;
    const int pipe = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (pipe < 0)
        fail ("cannot read input file '" + given + "' (" + reason() + ")");
    struct Closing
    {
        int descriptor;
        ~Closing() { ::close (descriptor); }
    } closing{pipe};
    return StreamedInput::copy (pipe, given, "a pipe");
}

// What the header walk found and libsndfile reads must agree; where they do not, one of them is misled
// by the file, and either reading could be the wrong one.
void refuseDisagreement (const juce::String& given, const juce::String& what, const juce::String& walked,
                         const juce::String& decoded)
{
    fail ("input file '" + given + "' has chunks that give its " + what + " two ways: " + walked +
          " as this tool walks them, " + decoded + " as libsndfile reads them; the file is damaged");
}

void compareWithHeader (const juce::String& given, const PcmHeader& header, const SoundFileReader& reader)
{
    // libsndfile keeps the whole part of an AIFF rate (22254 of the classic 22254.5454 Hz), of the number
    // itself (44159 of 44159.99999999999999 Hz, which a double makes 44160 Hz); the rate is the header's.
    if (!(header.exactRate >= 1.0L &&
          static_cast<long double> (reader.sampleRate()) == std::floor (header.exactRate)))
        refuseDisagreement (given, "sample rate", hertz (header.exactRate), hertz (reader.sampleRate()));
    if (juce::int64 (header.channels) != reader.channels())
        refuseDisagreement (given, "channels", juce::String (header.channels),
                            juce::String (reader.channels()));
    const auto walked = juce::String (8 * header.sampleBytes) + "-bit " +
                        (header.floatingPoint ? "floating-point" : "integer");
    if (!reader.samplesName().startsWith (walked))
        refuseDisagreement (given, "samples", walked, reader.samplesName());
    if (header.audioFrames != reader.frames())
        refuseDisagreement (given, "length", juce::String (header.audioFrames) + " samples",
                            juce::String (reader.frames()) + " samples");
}

juce::String samples (juce::int64 count)
{
    return juce::String (count) + (count == 1 ? " sample" : " samples");
}

// What a FLAC file's frames say beyond its stream information: the damage that refuses it, and the audio
// that its end or its claim leaves out.
void judgeFlac (InputFile& input, const FramesHeld& held)
{
    const auto& given = input.given;
    if (held.damage.isNotEmpty())
        fail ("input file '" + given + "' " + held.damage);
    const auto stray = juce::String (held.strayBytes) + (held.strayBytes == 1 ? " byte" : " bytes");
    const auto endsIn =
        held.strayStartsFrame
            ? juce::String ("ends part way into a FLAC frame")
            : "ends in " + stray + " that " + (held.strayBytes == 1 ? "is" : "are") + " not a FLAC frame";
    if (held.lengthUnknown && held.strayBytes > 0)
    {
        if (held.count == 0)
            fail ("input file '" + given + "' holds no whole FLAC frame: it " +
                  (held.strayStartsFrame ? juce::String ("ends part way into its first")
                                         : endsIn + " after its metadata") +
                  "; the file is cut off or damaged");
        input.warnings.push_back ("input file '" + given + "' " + endsIn +
                                  " (it is cut off or damaged there); only the " + samples (held.count) +
                                  " of the whole frames before it are rendered");
    }
    // A claim below what the frames hold (a damaged total): what it claims is rendered, and the rest named.
    if (!held.lengthUnknown && held.framesHold > input.claimed)
        input.warnings.push_back ("input file '" + given + "' claims " + samples (input.claimed) +
                                  " but its frames hold " + juce::String (held.framesHold) + "; only the " +
                                  juce::String (input.claimed) + " it claims are rendered");
}
} // namespace

InputFile InputFile::open (const juce::String& given, bool standardInputClosed)
{
    InputFile input;
    input.given = given;
    juce::File file;
    input.streamed = StreamedInput::namesStandardInput (given)
                         ? fromStandardInput (given, standardInputClosed, file)
                         : fromName (given, file);
    if (input.streamed != nullptr)
        file = input.streamed->file();
    if (const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        descriptor >= 0)
        ::close (descriptor);
    else
        fail ("cannot read input file '" + given + "' (" + reason() + ")");
    if (file.getSize() == 0)
        fail (StreamedInput::namesStandardInput (given)
                  ? "input '" + given + "' is the standard input, which is empty"
                  : "input file '" + given + "' is empty");

    // A WAV or AIFF header is walked before the decoder sees it: what it says twice, or hides from some
    // readers, is refused.
    const auto header = PcmHeader::read (file);
    if (header && header->problem.isNotEmpty())
        fail ("input file '" + given + "' " + header->problem);
    if (header && (header->channels < 1 || header->channels > 2))
        refuseChannels (given, header->channels);

    // libsndfile does not decode it, or finds the FLAC stream inside and reads it as a file of no audio.
    if (isOggFlac (file))
        fail ("input file '" + given +
              "' is FLAC in an Ogg container, which this tool does not read; `flac -d` decodes it to WAV");

    juce::String whyNot;
    auto& reader = input.reader;
    reader = SoundFileReader::open (file, whyNot);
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
                fail ("input file '" + given + "' " + flac->damage);
            if (flac->streamStart > 0)
                reader = SoundFileReader::open (
                    file, whyNot, {{{}, flac->streamStart, file.getSize() - flac->streamStart}});
            if (reader == nullptr && flac->damagedBlock.isNotEmpty())
                fail ("input file '" + given + "' " + flac->damagedBlock);
        }
    // libsndfile opens no AIFF file whose rate it reads as 0 (some numbers below 1 Hz, not normalised).
    if (reader == nullptr && header && !header->aiffRate.empty() && header->exactRate < 1.0L)
        fail ("input file '" + given + "' has no valid sample rate (its header gives " +
              hertz (header->exactRate) + ", below 1 Hz)");
    if (reader == nullptr)
        fail ("input file '" + given + "' is not a readable WAV, AIFF or FLAC file (" + whyNot + ")");

    const auto format = reader->containerName();
    if (format.isEmpty())
        fail ("input file '" + given + "' is " + reader->describedFormat() + ", not WAV, AIFF or FLAC");
    if (!(reader->sampleRate() > 0.0))
        fail ("input file '" + given + "' has no valid sample rate");
    if (header)
        compareWithHeader (given, *header, *reader);

    // A FLAC file's frames are counted (and looked at: its stream information may not be its own).
    std::optional<FramesHeld> held;
    if (!header)
    {
        held = format == "FLAC" ? framesToRender (file, reader->frames()) : std::nullopt;
        if (!held)
            fail ("cannot read input file '" + given + "'");
        input.damagedBlock = held->damagedBlock;
    }
    const juce::int64 channels = reader->channels();
    if (channels < 1 || channels > 2)
        refuseChannels (given, channels);
    input.channels = static_cast<int> (channels);

    input.rate = header ? header->rate : reader->sampleRate();
    input.exactRate = header ? header->exactRate : static_cast<long double> (reader->sampleRate());
    input.aiffRate = header ? header->aiffRate : std::string();
    input.claimed = header ? header->claimedFrames : held->lengthUnknown ? held->count : reader->frames();
    input.length = header ? header->heldFrames : held->count;
    if (held)
        judgeFlac (input, *held);
    // What the file holds is rendered, however little; an output of nothing from a file that claims audio
    // would pass for success.
    if (input.length == 0 && input.claimed > 0)
        fail ("input file '" + given + "' holds none of the " + juce::String (input.claimed) +
              " samples its header claims; the file is cut off or damaged");
    // A cut-off or lying header: what the file holds is rendered. (A length that a program writing into a
    // pipe could not know was replaced by what arrived as it was copied.)
    if (input.length < input.claimed)
        input.warnings.insert (input.warnings.begin(),
                               "input file '" + given + "' claims " + juce::String (input.claimed) +
                                   " samples but holds only " + juce::String (input.length) +
                                   "; only those are rendered");
    // An AIFF file's length is its COMM chunk's: audio that its SSND chunk holds beyond it is left out, as
    // JUCE's reader leaves it, but said (libsndfile and sox read it). A pad byte counted in the chunk is no
    // audio.
    if (header && !header->aiffRate.empty() && header->audioFrames > header->claimedFrames &&
        (header->audioFrames - header->claimedFrames) * header->sampleBytes * header->channels > 1)
        input.warnings.push_back ("input file '" + given + "' claims " + samples (header->claimedFrames) +
                                  " but its 'SSND' chunk holds " + juce::String (header->audioFrames) +
                                  "; only the " + juce::String (header->claimedFrames) +
                                  " it claims are rendered");
    return input;
}

void InputFile::refuseChannels (const juce::String& given, juce::int64 count)
{
    fail ("input file '" + given + "' has " + juce::String (count) +
          " channels; only mono and stereo are accepted");
}

void InputFile::read (juce::AudioBuffer<float>& block, int count)
{
    const int got = reader->read (block, 0, count);
    if (got != count || reader->error().isNotEmpty())
    {
        // Nothing read at all: libsndfile stopped in the metadata, at the block that is damaged.
        if (done + got == 0 && damagedBlock.isNotEmpty())
            fail ("input file '" + given + "' " + damagedBlock);
        fail ("cannot read input file '" + given + "' at sample " + juce::String (done + got) + " (" +
              (reader->error().isNotEmpty() ? reader->error() : "its audio ends there") +
              "); nothing was rendered");
    }
    done += count;
}
