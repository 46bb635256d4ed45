// quellar2-netprobe: runs the plug-in's framing, band computation and network pass over an audio file
// and writes what the network saw and said, for the parity test of the training code.
//
//   quellar2-netprobe --weights FILE --input AUDIO --bands OUT_BANDS --logits OUT_LOGITS [--max-frames N]
//   quellar2-netprobe --gain-curve OUT
//   quellar2-netprobe --gains-from-outputs OUTPUTS --rate HZ --out GAINS
//
// FILE holds 616 base64 literals, one per line (the format of resources/network_weights.txt). The first
// channel of AUDIO is framed by the plug-in's own STFT engine at the file's rate; frame i is the i-th
// completed hop from the start. For each frame the 256 normalised band values and the 256 outputs of the
// output dense layer (before the sigmoid) are written as raw little-endian float32, [frames][256].
// The network runs on every frame (no silent path), with its state carried from frame to frame.
//
// --gain-curve writes, for a grid of network outputs from -18 to 18 (256 x 9 values), each output and the
// band gain the plug-in's gain stage makes of it (sigmoid, ratio in dB, gain table), as float32 pairs:
// the reference for the training code's copy of that path.
//
// --gains-from-outputs takes network outputs (before the sigmoid) from a file, [frames][256] float32, and
// writes the 334 per-bin gains of each frame, [frames][334] float32, that the plug-in's gain stage, shaping
// and smoothing make of them at default settings and the given rate (one channel, smoothing state starting
// at 1): the plug-in's answer to outputs that did not come from its network, such as the true ratios.

#include "dsp/GainEstimation.h"
#include "dsp/GainShaping.h"
#include "dsp/GainTable.h"
#include "dsp/STFTProcessor.h"
#include "network/FrameNetwork.h"
#include "processor/QuellarAudioProcessor.h"
#include "soundfile/SoundFileReader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int fail (const std::string& message)
{
    std::cerr << "quellar2-netprobe: " << message << "\n";
    return 2;
}

void usage()
{
    std::cerr << "usage: quellar2-netprobe --weights FILE --input AUDIO --bands OUT_BANDS --logits OUT_LOGITS"
                 " [--max-frames N]\n"
                 "       quellar2-netprobe --gain-curve OUT\n"
                 "       quellar2-netprobe --gains-from-outputs OUTPUTS --rate HZ --out GAINS\n";
}

// Writes float32 values little-endian.
bool writeFloats (std::ofstream& out, const float* values, int count)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    for (int i = 0; i < count; ++i)
    {
        std::uint32_t v;
        std::memcpy (&v, values + i, 4);
        v = __builtin_bswap32 (v);
        out.write (reinterpret_cast<const char*> (&v), 4);
    }
#else
    out.write (reinterpret_cast<const char*> (values), (std::streamsize)count * 4);
#endif
    return (bool)out;
}

int writeGainCurve (const std::string& path)
{
    constexpr int bands = 256, rows = 9, bins = 334;
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail ("cannot write " + path);
    initialiseGainTable();
    std::vector<float> outputs (bands), inputs (bands), gains (bins);
    for (int r = 0; r < rows; ++r)
    {
        for (int k = 0; k < bands; ++k)
            inputs[(size_t)k] = -18.0f + 36.0f * (float)(r * bands + k) / (float)(rows * bands - 1);
        outputs = inputs;
        GainEstimation::gainsFromOutputs (outputs.data(), gains.data());
        for (int k = 0; k < bands; ++k)
        {
            const float pair[2] = {inputs[(size_t)k], outputs[(size_t)k]};
            if (!writeFloats (out, pair, 2))
                return fail ("error while writing " + path);
        }
    }
    return 0;
}

int writeGainsFromOutputs (const std::string& inPath, double rate, const std::string& outPath)
{
    constexpr int bands = 256, bins = GainShaping::numGainBins;
    std::ifstream in (inPath, std::ios::binary);
    if (!in)
        return fail ("cannot read " + inPath);
    std::ofstream out (outPath, std::ios::binary | std::ios::trunc);
    if (!out)
        return fail ("cannot write " + outPath);
    initialiseGainTable();
    const GainShaping::ShapingValues shaping;     // default settings
    const GainShaping::SmoothingValues smoothing; // default settings
    std::vector<float> outputs (bands), gains (bins), previous (bins, 1.0f);
    long long frames = 0;
    while (in.read (reinterpret_cast<char*> (outputs.data()), bands * 4))
    {
        GainEstimation::gainsFromOutputs (outputs.data(), gains.data());
        GainShaping::shapeGains (shaping, gains.data());
        GainShaping::smoothGains (smoothing, rate, gains.data(), previous.data());
        if (!writeFloats (out, gains.data(), bins))
            return fail ("error while writing " + outPath);
        ++frames;
    }
    if (in.gcount() != 0)
        return fail (inPath + " does not hold whole frames of 256 float32 values");
    std::cerr << "quellar2-netprobe: gains of " << frames << " frames\n";
    return 0;
}

// The engine of the plug-in with a frame handler that records channel 0 of each new frame.
class ProbeEngine : public STFTProcessor<float>
{
public:
    ProbeEngine (FrameNetwork& net, std::ofstream& bandsOut, std::ofstream& logitsOut, long long maxFrames)
        : network (net), bands (bandsOut), logits (logitsOut), limit (maxFrames), bandValues (256)
    {
    }

    void processFrame() override
    {
        if (limit >= 0 && frames >= limit)
            return;
        const auto& slot = frameStore->frames[(size_t)frameStore->currentIndex];
        GainEstimation::computeBandValues (slot[0].magnitudes.data(), bandValues.data());
        network.run (bandValues.data());
        ok = writeFloats (bands, bandValues.data(), 256) && writeFloats (logits, network.logits(), 256) && ok;
        ++frames;
    }

    long long frames = 0;
    bool ok = true;

private:
    FrameNetwork& network;
    std::ofstream& bands;
    std::ofstream& logits;
    long long limit;
    std::vector<float> bandValues;
};
} // namespace

int main (int argc, char** argv)
{
    std::string weightsPath, inputPath, bandsPath, logitsPath;
    long long maxFrames = -1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        if (arg == "--gain-curve")
        {
            if ((v = value()) == nullptr)
                return fail ("missing value after " + arg);
            return writeGainCurve (v);
        }
        if (arg == "--gains-from-outputs")
        {
            const char* in = value();
            const char* rateFlag = value();
            const char* rateValue = value();
            const char* outFlag = value();
            const char* outPath = value();
            if (in == nullptr || rateFlag == nullptr || rateValue == nullptr || outFlag == nullptr ||
                outPath == nullptr || std::string (rateFlag) != "--rate" || std::string (outFlag) != "--out")
            {
                usage();
                return fail ("--gains-from-outputs needs OUTPUTS --rate HZ --out GAINS");
            }
            char* end = nullptr;
            const double rate = std::strtod (rateValue, &end);
            if (end == rateValue || *end != '\0' || !(rate > 0.0))
                return fail (std::string ("--rate needs a rate above 0, not ") + rateValue);
            return writeGainsFromOutputs (in, rate, outPath);
        }
        if (arg != "--weights" && arg != "--input" && arg != "--bands" && arg != "--logits" &&
            arg != "--max-frames")
        {
            usage();
            return fail ("unknown argument " + arg);
        }
        if ((v = value()) == nullptr)
            return fail ("missing value after " + arg);
        if (arg == "--weights")
            weightsPath = v;
        else if (arg == "--input")
            inputPath = v;
        else if (arg == "--bands")
            bandsPath = v;
        else if (arg == "--logits")
            logitsPath = v;
        else
        {
            char* end = nullptr;
            maxFrames = std::strtoll (v, &end, 10);
            if (end == v || *end != '\0' || maxFrames < 0)
                return fail (std::string ("--max-frames needs a number of 0 or more, not ") + v);
        }
    }
    if (weightsPath.empty() || inputPath.empty() || bandsPath.empty() || logitsPath.empty())
    {
        usage();
        return fail ("--weights, --input, --bands and --logits are required");
    }

    // The literal set, through the same construction path as the built-in one.
    std::ifstream weightsIn (weightsPath, std::ios::binary);
    if (!weightsIn)
        return fail ("cannot read weights file " + weightsPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline (weightsIn, line);)
    {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back (std::move (line));
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    WeightLiterals literals (lines.begin(), lines.end());

    std::unique_ptr<FrameNetwork> network;
    try
    {
        network = std::make_unique<FrameNetwork> (literals);
    }
    catch (const std::exception& e)
    {
        return fail ("weights file " + weightsPath + ": " + e.what());
    }
    network->reset();

    const juce::File inputFile (
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String (inputPath)));
    if (!inputFile.existsAsFile())
        return fail ("input file not found: " + inputPath);
    juce::String whyNot;
    const auto reader = SoundFileReader::open (inputFile, whyNot);
    if (reader == nullptr)
        return fail ("cannot read audio file " + inputPath + ": " + whyNot.toStdString());
    const double rate = reader->sampleRate();
    if (!(rate > 0.0) || reader->channels() < 1)
        return fail ("audio file has no usable rate or channels: " + inputPath);

    std::ofstream bandsOut (bandsPath, std::ios::binary | std::ios::trunc);
    std::ofstream logitsOut (logitsPath, std::ios::binary | std::ios::trunc);
    if (!bandsOut || !logitsOut)
        return fail ("cannot write " + (!bandsOut ? bandsPath : logitsPath));

    ProbeEngine engine (*network, bandsOut, logitsOut, maxFrames);
    const int fftSize = QuellarAudioProcessor::fftSizeForSampleRate (rate);
    constexpr int chunk = 8192;
    engine.prepare (fftSize, 0.5f, 1, chunk);

    juce::AudioBuffer<float> buffer (1, chunk);
    std::vector<float> drain (chunk);
    float* drainChannels[1] = {drain.data()};
    for (juce::int64 pos = 0; pos < reader->frames(); pos += chunk)
    {
        if (maxFrames >= 0 && engine.frames >= maxFrames)
            break;
        const int n = (int)std::min<juce::int64> (chunk, reader->frames() - pos);
        buffer.clear();
        if (reader->read (buffer, 0, n) != n || reader->error().isNotEmpty())
            return fail ("error while reading " + inputPath + " at sample " +
                         std::to_string (reader->position()));
        const float* samples = buffer.getReadPointer (0);
        for (int i = 0; i < n; ++i)
            engine.pushSample (samples + i);
        engine.readOutput (drainChannels, 1, 0, n); // keep the output ring from filling up
    }

    bandsOut.close();
    logitsOut.close();
    if (!engine.ok || !bandsOut || !logitsOut)
        return fail ("error while writing the output files");
    std::cerr << "quellar2-netprobe: " << engine.frames << " frames at " << rate << " Hz, FFT " << fftSize
              << "\n";
    return 0;
}
