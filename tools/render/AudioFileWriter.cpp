#include "AudioFileWriter.h"

#include "RenderError.h"

namespace
{
// Passes everything on to a stream that it does not own.
class LentStream : public juce::OutputStream
{
public:
    explicit LentStream (juce::OutputStream& owner) : target (owner) {}

    juce::int64 getPosition() override { return target.getPosition(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    bool write (const void* data, size_t bytes) override { return target.write (data, bytes); }
    void flush() override { target.flush(); }

private:
    juce::OutputStream& target;
};
} // namespace

OutputFormat OutputFormat::forFile (const juce::File& file)
{
    const auto extension = file.getFileExtension().toLowerCase();
    if (extension == ".wav")
        return {std::make_unique<juce::WavAudioFormat>(), 32};
    if (extension == ".aif" || extension == ".aiff")
        return {std::make_unique<juce::AiffAudioFormat>(), 24};
    if (extension == ".flac")
        return {std::make_unique<juce::FlacAudioFormat>(), 24};
    return {};
}

AudioFileWriter::AudioFileWriter (juce::OutputStream& out, const OutputFormat& format, double sampleRate,
                                  int channels)
{
    auto stream = std::make_unique<LentStream> (out);
    writer.reset (format.format->createWriterFor (
        stream.get(), sampleRate, static_cast<unsigned int> (channels), format.bitsPerSample, {}, 0));
    if (writer == nullptr)
        fail ("cannot write a " + format.format->getFormatName() + " at " + juce::String (sampleRate) +
              " Hz with " + juce::String (channels) + " channels");
    stream.release(); // the writer owns the stand-in now
}

AudioFileWriter::~AudioFileWriter() = default;

bool AudioFileWriter::write (const juce::AudioBuffer<float>& audio, int start, int count)
{
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, start, count);
}

void AudioFileWriter::finish()
{
    writer.reset();
}
