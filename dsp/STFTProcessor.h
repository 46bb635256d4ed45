#pragma once

#include "dsp/RealFFT.h"

#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <memory>
#include <vector>

// Short-time Fourier transform engine: takes the signal a sample or a block per channel at a time, cuts it
// into overlapping frames under a periodic square-root Hann window, keeps the magnitude and phase spectra of
// the last frames, lets a derived class change them in processFrame, and resynthesises the frame frameDelay
// hops older by inverse FFT and overlap-add into an output ring. With overlap 0.5 and a frame delay of 3
// the output is the input delayed by 2.5 FFT sizes.
//
// Everything runs on the caller's thread; prepare and the pushes must never run at the same time.
// pushSample, pushSamples and the frame callback allocate nothing.
template <typename SampleType> class STFTProcessor
{
public:
    // The spectrum of one channel of one frame.
    struct FrameRecord
    {
        std::vector<SampleType> magnitudes;
        std::vector<SampleType> phases;
        int numBins = 0;
    };

    // The spectra of the last numFrames frames, indexed [slot][channel].
    struct FrameStore
    {
        int numChannels = 0;
        std::vector<std::vector<FrameRecord>> frames;
        int currentIndex = 0;
    };

    // Finished output samples, indexed [position][channel]; the oldest unread sample is at
    // (writeIndex - available) modulo the ring's length.
    struct OutputRing
    {
        int writeIndex = 0;
        int numChannels = 0;
        std::vector<std::vector<SampleType>> buffers;
        int available = 0;
    };

    using WorkBuffers = std::vector<std::vector<SampleType>>;

    struct AnalysisBuffer
    {
        SampleType inputScale = SampleType (1);
        int numChannels = -1;
        std::vector<std::vector<SampleType>> inputFrames;
        int frameSize = 0;
        float overlap = 0.0f;
        int hopSize = 0;
        int overlapSize = 0;
        int writePosition = 0;
        std::vector<SampleType> window;
        std::vector<SampleType> channelSamples;
        WorkBuffers workBuffers;
        std::unique_ptr<RealFFT> fft;
        std::function<void (WorkBuffers*)> frameCallback;
    };

    struct SynthesisBuffer
    {
        SampleType outputGain = SampleType (1);
        std::vector<std::vector<SampleType>> accumulators;
        std::vector<std::vector<SampleType>> ifftBuffers;
        int numChannels = -1;
        int fftSize = 0;
        float overlap = 0.0f;
        int hopSize = 0;
        int overlapSize = 0;
        std::vector<SampleType> scratch;
        std::vector<SampleType> window;
        std::unique_ptr<RealFFT> fft;
        std::unique_ptr<OutputRing> outputRing;
    };

    STFTProcessor() = default;
    virtual ~STFTProcessor() = default;

    STFTProcessor (const STFTProcessor&) = delete;
    STFTProcessor& operator= (const STFTProcessor&) = delete;

    // Rebuilds the engine for a power-of-two fftSize, an overlap fraction (0.5 in the plug-in), a channel
    // count and the largest block the caller will push between two reads of the output ring.
    virtual void prepare (int fftSize, float overlap, int numChannels, int blockSize);

    // Pushes one sample of each channel (analysisBuffer.numChannels values). A completed hop runs the whole
    // frame (analysis, processFrame, resynthesis) before this sample is stored.
    void pushSample (const SampleType* samples);

    // The same as pushSample for numSamples samples in a row, channels[c][startSample ...] for the
    // first numSourceChannels channels and zeros for the engine's channels beyond them; frames run at
    // the same points as with single pushes.
    void pushSamples (const SampleType* const* channels, int numSourceChannels, int startSample,
                      int numSamples);

    // Takes numSamples finished samples per channel from the output ring, oldest first, into
    // channels[c][startSample ...]. When the ring holds fewer, the missing number of zeros comes first.
    // Channels beyond the ring's channel count are not touched.
    void readOutput (SampleType* const* channels, int numBufferChannels, int startSample,
                     int numSamples) noexcept;

    // Called once per frame after the newest spectra are stored; may change the magnitudes and phases of the
    // slot frameDelay frames back, which is resynthesised next. The engine's own version changes nothing.
    virtual void processFrame() {}

    std::unique_ptr<FrameStore> frameStore;
    int numFrames = 5;
    int frameDelay = 3;
    int numChannels = -1;
    AnalysisBuffer analysisBuffer;
    SynthesisBuffer synthesisBuffer;

private:
    void prepareSynthesis (int fftSize, float overlap, int channels, int blockSize);
    void runFrame();
    void runFrameCallback (WorkBuffers* work);
    static SampleType fillEngineWindow (std::vector<SampleType>& window, int fftSize);
};

extern template class STFTProcessor<float>;
