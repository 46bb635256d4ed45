/*
 * Implements the STFT engine's framing, spectrum store, resynthesis and output ring. prepare
 * builds the frame store, the synthesis side and the analysis side, and primes both the analysis
 * frame and the output ring with zeros. pushSample and pushSamples scale samples into the
 * per-channel analysis frames. When a sample arrives with the frame full, runFrame windows and
 * forward-transforms every channel and calls frameCallback, which prepare binds to
 * runFrameCallback. That callback stores magnitudes and phases in the next slot, calls
 * processFrame, inverse-transforms the slot frameDelay frames back, overlap-adds it and appends
 * one hop to the ring that readOutput drains.
 */
#include "dsp/STFTProcessor.h"

#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>

template <typename SampleType>
SampleType STFTProcessor<SampleType>::fillEngineWindow (std::vector<SampleType>& window, int fftSize)
{
    // Square root of a periodic Hann window: JUCE's symmetric Hann of fftSize + 1 points without its last
    // point. Its squares at half a frame apart add up to 1, which makes overlap-add at 0.5 exact.
    juce::dsp::WindowingFunction<SampleType> hann (static_cast<size_t> (fftSize) + 1,
                                                   juce::dsp::WindowingFunction<SampleType>::hann, false);
    // The window table is read out by multiplying a vector of ones, and only the first fftSize of
    // the fftSize + 1 points are taken, which makes the window periodic.
    std::vector<SampleType> ones (static_cast<size_t> (fftSize), SampleType (1));
    hann.multiplyWithWindowingTable (ones.data(), static_cast<size_t> (fftSize));

    window.resize (static_cast<size_t> (fftSize));
    SampleType sum = 0;
    for (size_t i = 0; i < window.size(); ++i)
    {
        window[i] = std::sqrt (ones[i]);
        sum += window[i];
    }
    // The sum of the square-root window sets both inputScale and outputGain in the prepare
    // functions.
    return sum;
}

template <typename SampleType>
void STFTProcessor<SampleType>::prepare (int fftSize, float overlap, int channels, int blockSize)
{
    numChannels = channels;

    // The store is built complete before it replaces the old one; every slot starts as zero
    // spectra, so the first frameDelay resyntheses produce silence.
    auto store = std::make_unique<FrameStore>();
    store->numChannels = channels;
    store->frames.resize (static_cast<size_t> (numFrames));
    const int bins = fftSize / 2 + 1;
    for (auto& slot : store->frames)
    {
        slot.resize (static_cast<size_t> (channels));
        for (auto& record : slot)
        {
            record.magnitudes.assign (static_cast<size_t> (bins), SampleType (0));
            record.phases.assign (static_cast<size_t> (bins), SampleType (0));
            record.numBins = bins;
        }
    }
    store->currentIndex = 0;
    frameStore = std::move (store);

    // The frame store and synthesis side are built before the analysis priming below. With overlap
    // 0.5 that priming stops at half a frame and runs no frame, but any frame it ran would find
    // them ready.
    prepareSynthesis (fftSize, overlap, channels, blockSize);

    analysisBuffer.frameCallback = [this] (WorkBuffers* work) { runFrameCallback (work); };

    auto& ab = analysisBuffer;
    // numChannels starts at -1, so the first prepare always sizes these containers; later ones
    // reallocate only on a channel-count change.
    if (ab.numChannels != channels)
    {
        ab.numChannels = channels;
        ab.inputFrames.clear();
        ab.inputFrames.resize (static_cast<size_t> (channels));
        ab.workBuffers.clear();
        ab.workBuffers.resize (static_cast<size_t> (channels));
        ab.channelSamples.resize (static_cast<size_t> (channels), SampleType (0));
    }
    // Cleared, not only resized: nothing of the signal before this preparation may be framed again.
    for (int c = 0; c < channels; ++c)
    {
        ab.inputFrames[static_cast<size_t> (c)].assign (static_cast<size_t> (fftSize), SampleType (0));
        ab.workBuffers[static_cast<size_t> (c)].assign (static_cast<size_t> (2 * fftSize), SampleType (0));
    }

    ab.frameSize = fftSize;
    ab.overlap = overlap;
    // Both sizes are truncated products. For fftSize 2048 and overlap 0.5, hopSize and overlapSize
    // are each 1024.
    ab.hopSize = static_cast<int> (static_cast<float> (fftSize) * (1.0f - overlap));
    ab.overlapSize = static_cast<int> (static_cast<float> (fftSize) * overlap);
    // The order is log2(fftSize) truncated, so fftSize must be a power of two; fftSize 1 gives
    // order 0, for which RealFFT throws std::invalid_argument.
    ab.fft = std::make_unique<RealFFT> (static_cast<int> (std::log2 (static_cast<double> (fftSize))));

    const SampleType windowSum = fillEngineWindow (ab.window, fftSize);
    // Every sample is multiplied by inputScale on entry, before windowing, so the stored spectra
    // carry this factor.
    ab.inputScale = SampleType (2) / windowSum;
    ab.writePosition = 0;

    // Prime with overlapSize zeros, so that the first frame starts with half a frame of silence.
    std::vector<SampleType> zeros (static_cast<size_t> (std::max (channels, 0)), SampleType (0));
    // The loop compares as float, so a fractional priming count rounds up. For 2048 and 0.5 it
    // pushes 1024 zeros and leaves writePosition at 1024.
    const float primingCount = static_cast<float> (fftSize) * overlap;
    for (int pushes = 0; static_cast<float> (pushes) < primingCount; ++pushes)
        pushSample (zeros.data());
}

template <typename SampleType>
void STFTProcessor<SampleType>::prepareSynthesis (int fftSize, float overlap, int channels, int blockSize)
{
    auto& sb = synthesisBuffer;

    // For fftSize 2048, blockSize 512 and overlap 0.5, the ring holds max(2048, 512) + 1024 = 3072
    // positions.
    const int ringLength = static_cast<int> (static_cast<float> (std::max (fftSize, blockSize)) +
                                             static_cast<float> (fftSize) * overlap);
    auto ring = std::make_unique<OutputRing>();
    ring->writeIndex = 0;
    ring->numChannels = channels;
    ring->buffers.assign (static_cast<size_t> (ringLength),
                          std::vector<SampleType> (static_cast<size_t> (channels), SampleType (0)));
    ring->available = 0;
    sb.outputRing = std::move (ring);

    if (sb.numChannels != channels)
    {
        sb.numChannels = channels;
        sb.accumulators.clear();
        sb.accumulators.resize (static_cast<size_t> (channels));
        sb.ifftBuffers.clear();
        sb.ifftBuffers.resize (static_cast<size_t> (channels));
        sb.scratch.resize (static_cast<size_t> (channels), SampleType (0));
    }
    // Cleared, not only resized: overlap-add tails of the signal before this preparation must not be
    // replayed into the new stream.
    for (int c = 0; c < channels; ++c)
    {
        sb.accumulators[static_cast<size_t> (c)].assign (static_cast<size_t> (fftSize), SampleType (0));
        sb.ifftBuffers[static_cast<size_t> (c)].assign (static_cast<size_t> (2 * fftSize), SampleType (0));
    }

    sb.fftSize = fftSize;
    sb.overlap = overlap;
    sb.hopSize = static_cast<int> (static_cast<float> (fftSize) * (1.0f - overlap));
    sb.overlapSize = static_cast<int> (static_cast<float> (fftSize) * overlap);
    sb.fft = std::make_unique<RealFFT> (static_cast<int> (std::log2 (static_cast<double> (fftSize))));

    const SampleType windowSum = fillEngineWindow (sb.window, fftSize);
    const SampleType hopFraction = SampleType (1) - static_cast<SampleType> (overlap);
    // With overlap 0.5, hopFraction + hopFraction is 1, so outputGain equals inputScale, 2 /
    // windowSum.
    sb.outputGain = (SampleType (2) / windowSum) / (hopFraction + hopFraction);

    // Empty the ring, then prime it with one hop of zeros: together with the three zeroed frames of the new
    // frame store this makes the engine's delay 2.5 FFT sizes.
    auto& out = *sb.outputRing;
    for (auto& position : out.buffers)
        std::fill (position.begin(), position.end(), SampleType (0));
    out.available = 0;
    out.writeIndex = 0;
    // One hop of zeros is made available, 1024 samples for 2048 and 0.5, so the first read already
    // returns that many samples of the stream.
    const float primingCount = static_cast<float> (fftSize) * (1.0f - overlap);
    const int length = static_cast<int> (out.buffers.size());
    for (int written = 0; static_cast<float> (written) < primingCount; ++written)
    {
        auto& position = out.buffers[static_cast<size_t> (out.writeIndex)];
        std::fill (position.begin(), position.end(), SampleType (0));
        out.writeIndex = out.writeIndex + 1 < length ? out.writeIndex + 1 : 0;
        ++out.available;
    }
}

template <typename SampleType> void STFTProcessor<SampleType>::runFrame()
{
    auto& ab = analysisBuffer;
    for (int c = 0; c < ab.numChannels; ++c)
    {
        // The transform reads only the first frameSize values and writes the bins 0 to frameSize / 2,
        // so the windowed frame goes straight into the work buffer.
        auto& work = ab.workBuffers[static_cast<size_t> (c)];
        const auto& frame = ab.inputFrames[static_cast<size_t> (c)];
        VectorMath::multiply (frame.data(), ab.window.data(), work.data(),
                              static_cast<int> (ab.window.size()));
        ab.fft->performRealOnlyForwardTransform (work.data());
    }

    if (ab.frameCallback)
        ab.frameCallback (&ab.workBuffers);

    for (int c = 0; c < ab.numChannels; ++c)
    {
        auto& frame = ab.inputFrames[static_cast<size_t> (c)];
        // The last overlapSize samples move to the front; for 2048 and 0.5, samples 1024 to 2047
        // become 0 to 1023, and the next 1024 pushes complete the following frame.
        std::copy (frame.begin() + ab.hopSize, frame.begin() + ab.hopSize + ab.overlapSize, frame.begin());
    }
    // This is the same truncated product as overlapSize, so the write resumes right after the kept
    // samples.
    ab.writePosition = static_cast<int> (static_cast<float> (ab.frameSize) * ab.overlap);
}

template <typename SampleType> void STFTProcessor<SampleType>::pushSample (const SampleType* samples)
{
    auto& ab = analysisBuffer;

    // The frame runs lazily, so a frame filled by the last pushed sample waits until the next
    // push.
    if (ab.writePosition == ab.frameSize)
        runFrame();

    for (int c = 0; c < ab.numChannels; ++c)
        ab.inputFrames[static_cast<size_t> (c)][static_cast<size_t> (ab.writePosition)] =
            ab.inputScale * samples[c];
    ++ab.writePosition;
}

template <typename SampleType>
void STFTProcessor<SampleType>::pushSamples (const SampleType* const* channels, int numSourceChannels,
                                             int startSample, int numSamples)
{
    auto& ab = analysisBuffer;
    // Unprepared, there is no frame to fill (and a run of 0 samples would never end the loop).
    if (ab.frameSize <= 0)
        return;
    int done = 0;
    while (done < numSamples)
    {
        // As with single pushes, a full frame runs only when the next sample arrives.
        if (ab.writePosition == ab.frameSize)
            runFrame();

        // A run never crosses a frame boundary, so each pass fills at most up to frameSize and the
        // next pass starts with the frame check.
        const int run = std::min (numSamples - done, ab.frameSize - ab.writePosition);
        for (int c = 0; c < ab.numChannels; ++c)
        {
            SampleType* frame = ab.inputFrames[static_cast<size_t> (c)].data() + ab.writePosition;
            if (c < numSourceChannels)
            {
                const SampleType* source = channels[c] + startSample + done;
                for (int i = 0; i < run; ++i)
                    frame[i] = ab.inputScale * source[i];
            }
            else
            {
                std::fill (frame, frame + run, ab.inputScale * SampleType (0));
            }
        }
        ab.writePosition += run;
        done += run;
    }
}

template <typename SampleType> void STFTProcessor<SampleType>::runFrameCallback (WorkBuffers* work)
{
    auto& store = *frameStore;
    const int slotCount = static_cast<int> (store.frames.size());

    // The index advances before writing, so the new spectrum overwrites the oldest slot, and
    // currentIndex always names the newest frame.
    store.currentIndex = store.currentIndex + 1 < slotCount ? store.currentIndex + 1 : 0;

    auto& current = store.frames[static_cast<size_t> (store.currentIndex)];
    for (int c = 0; c < store.numChannels; ++c)
    {
        auto& record = current[static_cast<size_t> (c)];
        const auto& spectrum = (*work)[static_cast<size_t> (c)];
        VectorMath::magnitudesAndPhases (spectrum.data(), record.magnitudes.data(), record.phases.data(),
                                         record.numBins);
    }

    processFrame();

    // Wrapped index of the slot to resynthesise. With 5 slots, currentIndex 1 and frameDelay 3: 1
    // - 3 = -2, plus 5 gives slot 3.
    int delayed = store.currentIndex - frameDelay;
    if (delayed < 0)
        delayed += slotCount;

    auto& sb = synthesisBuffer;
    auto& ring = *sb.outputRing;
    const auto& slot = store.frames[static_cast<size_t> (delayed)];
    const int halfSize = sb.fftSize / 2;

    for (int c = 0; c < sb.numChannels; ++c)
    {
        const auto& record = slot[static_cast<size_t> (c)];
        auto& buffer = sb.ifftBuffers[static_cast<size_t> (c)];
        // Only bins 0 to halfSize are written, the layout the inverse transform reads.
        VectorMath::pairsFromPolar (record.magnitudes.data(), record.phases.data(), buffer.data(),
                                    halfSize + 1);

        sb.fft->performRealOnlyInverseTransform (buffer.data());

        // The inverse result in buffer is passed with the synthesis window and outputGain into the
        // channel's accumulator, whose first hopSize values are taken as finished below.
        VectorMath::overlapAdd (buffer.data(), sb.window.data(), sb.outputGain,
                                sb.accumulators[static_cast<size_t> (c)].data(), sb.fftSize);
    }

    const int length = static_cast<int> (ring.buffers.size());
    const int channels = std::min (ring.numChannels, sb.numChannels);
    // Exactly one hop of finished samples enters the ring per frame, at writeIndex, wrapping at
    // the ring's length.
    for (int s = 0; s < sb.hopSize; ++s)
    {
        auto* position = ring.buffers[static_cast<size_t> (ring.writeIndex)].data();
        for (int c = 0; c < channels; ++c)
            position[c] = sb.accumulators[static_cast<size_t> (c)][static_cast<size_t> (s)];
        ring.writeIndex = ring.writeIndex + 1 < length ? ring.writeIndex + 1 : 0;
    }
    ring.available += sb.hopSize;

    for (int c = 0; c < sb.numChannels; ++c)
    {
        auto& accumulator = sb.accumulators[static_cast<size_t> (c)];
        // The unfinished tail shifts to the front and the rest is zeroed, so the next frame's
        // overlap-add starts from the remaining overlap only.
        std::copy (accumulator.begin() + sb.hopSize, accumulator.begin() + sb.hopSize + sb.overlapSize,
                   accumulator.begin());
        std::fill (accumulator.begin() + sb.overlapSize, accumulator.end(), SampleType (0));
    }
}

template <typename SampleType>
void STFTProcessor<SampleType>::readOutput (SampleType* const* channels, int numBufferChannels,
                                            int startSample, int numSamples) noexcept
{
    auto* ring = synthesisBuffer.outputRing.get();
    // Before the first prepare there is no ring and nothing is written.
    if (ring == nullptr || numSamples <= 0)
        return;

    const int positions = static_cast<int> (ring->buffers.size());
    const int count = std::min (ring->numChannels, numBufferChannels);
    int available = ring->available;
    int first = startSample;

    // With too few samples, the zeros go first and the available samples fill the end of the
    // requested range.
    if (available < numSamples)
    {
        const int missing = numSamples - available;
        for (int c = 0; c < count; ++c)
            std::fill (channels[c] + startSample, channels[c] + startSample + missing, SampleType (0));
        first = startSample + missing;
    }

    // C++ % keeps the sign of a negative left operand, hence the correction. Example: writeIndex
    // 100, available 1024, 3072 positions gives -924, corrected to 2148.
    int position = (ring->writeIndex - available) % positions;
    if (position < 0)
        position += positions;
    for (int s = first; s < startSample + numSamples; ++s)
    {
        const auto* frame = ring->buffers[static_cast<size_t> (position)].data();
        for (int c = 0; c < count; ++c)
            channels[c][s] = frame[c];
        position = position + 1 < positions ? position + 1 : 0;
    }

    // available never drops below zero, even when zeros were supplied for missing samples.
    ring->available = ring->available < numSamples ? 0 : ring->available - numSamples;
}

// The only instantiation; the header's extern template declaration makes other translation units
// use this one.
template class STFTProcessor<float>;
