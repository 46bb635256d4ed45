#include "PcmHeader.h"

#include "ChunkWalk.h"

#include <algorithm>
#include <cstring>

namespace
{
// The file with two bytes given otherwise.
class PatchedStream : public juce::InputStream
{
public:
    PatchedStream (std::unique_ptr<juce::InputStream> file, juce::int64 at, const unsigned char* bytes)
        : source (std::move (file)), patchAt (at)
    {
        std::memcpy (patch, bytes, sizeof (patch));
    }

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition (juce::int64 position) override { return source->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto start = source->getPosition();
        const int got = source->read (destination, bytes);
        for (int i = 0; i < int (sizeof (patch)); ++i)
            if (const auto offset = patchAt + i - start; offset >= 0 && offset < got)
                static_cast<unsigned char*> (destination)[offset] = patch[i];
        return got;
    }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::int64 patchAt;
    unsigned char patch[2];
};
} // namespace

std::optional<PcmHeader> PcmHeader::read (const juce::File& file)
{
    juce::FileInputStream in (file);
    unsigned char head[12];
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
        header.takeSamples (layout.format);
        header.claimedFrames = layout.claimedFrames;
        header.readerFrames = layout.readerFrames;
        if (const auto bytesPerFrame = layout.format.bytesPerFrame(); bytesPerFrame > 0)
        {
            const auto available =
                std::clamp<juce::int64> (in.getTotalLength() - layout.audioStart, 0,
                                         juce::int64 (std::min (layout.audioBytes, largestSize)));
            header.heldFrames = std::min (header.claimedFrames, available / bytesPerFrame);
        }
    }
    catch (const HeaderRefusal& refusal)
    {
        header.problem = refusal.problem;
    }
    return header;
}

void PcmHeader::takeSamples (const PcmFormat& format)
{
    const auto bits = juce::String (format.bits);
    if (format.samples == PcmFormat::Samples::unreadable)
        refuseHeader ("holds " + format.unreadable + ", which this tool cannot read");
    if (format.samples == PcmFormat::Samples::floatingPoint)
    {
        if (format.bits != 32)
            refuseHeader ("holds " + bits + "-bit floating-point samples, which this tool cannot read");
        return;
    }
    if (format.bits == 0 || format.bits > 32)
        refuseHeader ("holds " + bits + "-bit samples, which this tool cannot read");
    if (format.validBits > format.bits)
        refuseHeader ("claims " + juce::String (format.validBits) + " valid bits in samples of " + bits +
                      " bits; the file is damaged");
    if (format.bits % 8 == 0)
        return;
    // Samples of a size that is not a whole number of bytes lie left-justified in the bytes that hold them
    // (12 bits in 2, 20 in 3), so that read as samples of the whole container they have their own values.
    const auto containerBytes = (format.bits + 7) / 8;
    if (format.blockAlign && *format.blockAlign != format.channels * containerBytes)
        refuseHeader ("holds " + bits + "-bit samples packed into frames of " +
                      juce::String (*format.blockAlign) + " bytes for " + juce::String (format.channels) +
                      (format.channels == 1 ? " channel" : " channels") + ", which this tool cannot read");
    patchAt = format.bitsAt;
    patch[format.littleEndian ? 0 : 1] = static_cast<unsigned char> (8 * containerBytes);
    patch[format.littleEndian ? 1 : 0] = 0;
}

std::unique_ptr<juce::InputStream> PcmHeader::openForReader (const juce::File& file) const
{
    auto stream = file.createInputStream();
    if (stream == nullptr || patchAt < 0)
        return stream;
    return std::make_unique<PatchedStream> (std::move (stream), patchAt, patch);
}
