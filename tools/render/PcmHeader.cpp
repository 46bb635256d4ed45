/*
 * Reads the first 12 bytes to tell a WAV (RIFF or RF64) from an AIFF or AIFC file, then walks its
 * chunks with readRiffLayout or readAiffLayout and copies what the format chunk says into a
 * PcmHeader. takeSamples throws a HeaderRefusal through refuseHeader for samples or a rate it
 * cannot take. read catches that refusal and keeps its text in `problem`, so a file of either kind
 * always yields a header, faulty or not. Frame counts are cut down to the whole frames the file
 * really holds. For a plain RIFF file, read also lays out `topLevelOnly`, a rebuilt file made of
 * the format chunk and then the audio.
 */
#include "PcmHeader.h"

#include "ChunkWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

std::optional<PcmHeader> PcmHeader::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    unsigned char head[12];
    // A file that cannot be opened, or holds fewer than 12 bytes, gives nothing, just as a file of
    // another kind does.
    if (!in.openedOk() || in.read (head, 12) != 12)
        return std::nullopt;
    const auto is = [&head] (int at, const char* name) { return std::memcmp (head + at, name, 4) == 0; };
    const bool rf64 = is (0, "RF64");
    const bool wav = (rf64 || is (0, "RIFF")) && is (8, "WAVE");
    const bool aiff = is (0, "FORM") && (is (8, "AIFF") || is (8, "AIFC"));
    if (!wav && !aiff)
        return std::nullopt;

    PcmHeader header;
    try
    {
        const auto layout = wav ? readRiffLayout (in, rf64) : readAiffLayout (in);
        header.channels = layout.format.channels;
        header.rate = layout.format.rate;
        header.aiffRate = layout.format.aiffRate;
        header.exactRate = layout.format.exactRate;
        header.takeSamples (layout.format);
        header.claimedFrames = layout.claimedFrames;
        if (const auto bytesPerFrame = layout.format.bytesPerFrame(); bytesPerFrame > 0)
        {
            // The audio is what lies after audioStart, but no more than the chunk claims. Example:
            // a 1000-byte file with audioStart 44 and audioBytes 2000 gives 956 bytes; at 4 bytes
            // per frame that is 239 frames, and the trailing partial frame is dropped.
            const auto available =
                std::clamp<juce::int64> (in.getTotalLength() - layout.audioStart, 0,
                                         juce::int64 (std::min (layout.audioBytes, largestSize)));
            header.audioFrames = available / bytesPerFrame;
            header.audioStart = layout.audioStart;
            if (wav && !rf64)
            {
                const auto audioBytes = header.audioFrames * bytesPerFrame;
                // The chunk's 8-byte header, plus its body padded to an even size: a body of 16
                // gives 24 bytes, and one of 17 gives 26.
                const auto formatBytes =
                    juce::int64 (8 + layout.formatChunkSize + (layout.formatChunkSize & 1));
                // Lays out the number in RIFF's order, least significant byte first.
                auto number = [] (juce::int64 value)
                {
                    std::string bytes;
                    for (int i = 0; i < 4; ++i)
                        bytes += char ((value >> (8 * i)) & 0xff);
                    return bytes;
                };
                // The RIFF size counts "WAVE" (4), the format chunk, the data chunk's header (8)
                // and the audio. It counts only the whole frames found above, so a partial frame
                // at the end is left out.
                header.topLevelOnly = {{"RIFF" + number (4 + formatBytes + 8 + audioBytes) + "WAVE"},
                                       {{}, layout.formatChunkAt, formatBytes},
                                       {"data" + number (audioBytes)},
                                       {{}, layout.audioStart, audioBytes}};
            }
            // Whatever lies beyond the claim is not counted as held.
            header.heldFrames = std::min (header.claimedFrames, header.audioFrames);
        }
    }
    catch (const HeaderRefusal& refusal)
    {
        // Any fields set before the refusal keep their values.
        header.problem = refusal.problem;
    }
    return header;
}

void PcmHeader::takeSamples (const PcmFormat& format)
{
    const auto bits = juce::String (format.bits);
    if (format.samples == PcmFormat::Samples::unreadable)
        refuseHeader ("holds " + format.unreadable + ", which this tool cannot read");
    floatingPoint = format.samples == PcmFormat::Samples::floatingPoint;
    // The size rounded up to whole bytes: 12 bits take 2 bytes, and 20 or 24 bits take 3.
    sampleBytes = (format.bits + 7) / 8;
    if (floatingPoint && format.bits != 32)
        refuseHeader ("holds " + bits + "-bit floating-point samples, which this tool cannot read");
    if (format.bits == 0 || format.bits > 32)
        refuseHeader ("holds " + bits + "-bit samples, which this tool cannot read");
    if (format.validBits > format.bits)
        refuseHeader ("claims " + juce::String (format.validBits) + " valid bits in samples of " + bits +
                      " bits; the file is damaged");
    // Samples of a size that is not a whole number of bytes lie left-justified in the bytes that hold them
    // (12 bits in 2, 20 in 3), and read as samples of the whole container they have their own values; packed
    // otherwise, no reader here takes them.
    if (format.bits % 8 != 0 && format.blockAlign && *format.blockAlign != format.channels * sampleBytes)
        refuseHeader ("holds " + bits + "-bit samples packed into frames of " +
                      juce::String (*format.blockAlign) + " bytes for " + juce::String (format.channels) +
                      (format.channels == 1 ? " channel" : " channels") + ", which this tool cannot read");
    // The negated comparison refuses NaN as well as zero and negative rates.
    if (!(format.rate > 0.0) || !std::isfinite (format.rate))
        refuseHeader ("has no valid sample rate (its header gives " + hertz (format.exactRate) + ")");
    // A WAV file's rate field is unsigned, but libsndfile (and this tool's writer) take it as a signed
    // number.
    if (format.aiffRate.empty() && format.rate > double (std::numeric_limits<int>::max()))
        refuseHeader ("has no valid sample rate (its header gives " + hertz (format.rate) +
                      ", more than the 2147483647 Hz that this tool reads in a WAV file)");
}
