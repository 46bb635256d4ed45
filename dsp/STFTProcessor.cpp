#include "dsp/STFTProcessor.h"

#include <algorithm>
#include <cmath>

template <typename SampleType>
SampleType STFTProcessor<SampleType>::fillEngineWindow (std::vector<SampleType>& window, int fftSize)
{
    // Square root of a periodic Hann window: JUCE's symmetric Hann of fftSize + 1 points without its last
    // point. Its squares at half a frame apart add up to 1, which makes overlap-add at 0.5 exact.
    juce::dsp::WindowingFunction<SampleType> hann (static_cast<size_t> (fftSize) + 1,
                                                   juce::dsp::WindowingFunction<SampleType>::hann, false);
    std::vector<SampleType> ones (static_cast<size_t> (fftSize), SampleType (1));
    hann.multiplyWithWindowingTable (ones.data(), static_cast<size_t> (fftSize));

    window.resize (static_cast<size_t> (fftSize));
    SampleType sum = 0;
    for (size_t i = 0; i < window.size(); ++i)
    {
        window[i] = std::sqrt (ones[i]);
        sum += window[i];
    }
    return sum;
}

template <typename SampleType>
void STFTProcessor<SampleType>::prepare (int fftSize, float overlap, int channels, int blockSize)
{
    numChannels = channels;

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

    prepareSynthesis (fftSize, overlap, channels, blockSize);

    analysisBuffer.frameCallback = [this] (WorkBuffers* work) { runFrameCallback (work); };

    auto& ab = analysisBuffer;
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
    ab.hopSize = static_cast<int> (static_cast<float> (fftSize) * (1.0f - overlap));
    ab.overlapSize = static_cast<int> (static_cast<float> (fftSize) * overlap);
    ab.fft = std::make_unique<juce::dsp::FFT> (static_cast<int> (std::log2 (static_cast<double> (fftSize))));

    const SampleType windowSum = fillEngineWindow (ab.window, fftSize);
    ab.inputScale = SampleType (2) / windowSum;
    ab.writePosition = 0;

    // Prime with overlapSize zeros, so that the first frame starts with half a frame of silence.
    std::vector<SampleType> zeros (static_cast<size_t> (std::max (channels, 0)), SampleType (0));
    const float primingCount = static_cast<float> (fftSize) * overlap;
    for (int pushes = 0; static_cast<float> (pushes) < primingCount; ++pushes)
        pushSample (zeros.data());
}

template <typename SampleType>
void STFTProcessor<SampleType>::prepareSynthesis (int fftSize, float overlap, int channels, int blockSize)
{
    auto& sb = synthesisBuffer;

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
    sb.fft = std::make_unique<juce::dsp::FFT> (static_cast<int> (std::log2 (static_cast<double> (fftSize))));

    const SampleType windowSum = fillEngineWindow (sb.window, fftSize);
    const SampleType hopFraction = SampleType (1) - static_cast<SampleType> (overlap);
    sb.outputGain = (SampleType (2) / windowSum) / (hopFraction + hopFraction);

    // Empty the ring, then prime it with one hop of zeros: together with the three zeroed frames of the new
    // frame store this makes the engine's delay 2.5 FFT sizes.
    auto& out = *sb.outputRing;
    for (auto& position : out.buffers)
        std::fill (position.begin(), position.end(), SampleType (0));
    out.available = 0;
    out.writeIndex = 0;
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

template <typename SampleType> void STFTProcessor<SampleType>::pushSample (const SampleType* samples)
{
    auto& ab = analysisBuffer;

    if (ab.writePosition == ab.frameSize)
    {
        for (int c = 0; c < ab.numChannels; ++c)
        {
            auto& work = ab.workBuffers[static_cast<size_t> (c)];
            const auto& frame = ab.inputFrames[static_cast<size_t> (c)];
            std::fill (work.begin(), work.end(), SampleType (0));
            std::copy (frame.begin(), frame.begin() + ab.frameSize, work.begin());
            const size_t windowSize = ab.window.size();
            for (size_t i = 0; i < windowSize; ++i)
                work[i] *= ab.window[i];
            ab.fft->performRealOnlyForwardTransform (work.data(), false);
        }

        if (ab.frameCallback)
            ab.frameCallback (&ab.workBuffers);

        for (int c = 0; c < ab.numChannels; ++c)
        {
            auto& frame = ab.inputFrames[static_cast<size_t> (c)];
            for (int i = 0; i < ab.overlapSize; ++i)
                frame[static_cast<size_t> (i)] = frame[static_cast<size_t> (i + ab.hopSize)];
        }
        ab.writePosition = static_cast<int> (static_cast<float> (ab.frameSize) * ab.overlap);
    }

    for (int c = 0; c < ab.numChannels; ++c)
        ab.inputFrames[static_cast<size_t> (c)][static_cast<size_t> (ab.writePosition)] =
            ab.inputScale * samples[c];
    ++ab.writePosition;
}

template <typename SampleType> void STFTProcessor<SampleType>::runFrameCallback (WorkBuffers* work)
{
    auto& store = *frameStore;
    const int slotCount = static_cast<int> (store.frames.size());

    store.currentIndex = store.currentIndex + 1 < slotCount ? store.currentIndex + 1 : 0;

    auto& current = store.frames[static_cast<size_t> (store.currentIndex)];
    for (int c = 0; c < store.numChannels; ++c)
    {
        auto& record = current[static_cast<size_t> (c)];
        const auto& spectrum = (*work)[static_cast<size_t> (c)];
        for (int k = 0; k < record.numBins; ++k)
        {
            const SampleType re = spectrum[static_cast<size_t> (2 * k)];
            const SampleType im = spectrum[static_cast<size_t> (2 * k + 1)];
            record.magnitudes[static_cast<size_t> (k)] = std::sqrt (im * im + re * re);
            record.phases[static_cast<size_t> (k)] = std::atan2 (im, re);
        }
    }

    processFrame();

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
        for (int k = 0; k <= halfSize; ++k)
        {
            const SampleType magnitude = record.magnitudes[static_cast<size_t> (k)];
            const SampleType phase = record.phases[static_cast<size_t> (k)];
            buffer[static_cast<size_t> (2 * k)] = magnitude * std::cos (phase);
            buffer[static_cast<size_t> (2 * k + 1)] = magnitude * std::sin (phase);
        }

        sb.fft->performRealOnlyInverseTransform (buffer.data());

        auto& accumulator = sb.accumulators[static_cast<size_t> (c)];
        for (int i = 0; i < sb.fftSize; ++i)
        {
            const auto n = static_cast<size_t> (i);
            accumulator[n] = buffer[n] * sb.window[n] / sb.outputGain + accumulator[n];
        }
    }

    const int length = static_cast<int> (ring.buffers.size());
    for (int s = 0; s < sb.hopSize; ++s)
    {
        for (int c = 0; c < sb.numChannels; ++c)
            sb.scratch[static_cast<size_t> (c)] =
                sb.accumulators[static_cast<size_t> (c)][static_cast<size_t> (s)];
        auto& position = ring.buffers[static_cast<size_t> (ring.writeIndex)];
        std::copy (sb.scratch.begin(), sb.scratch.begin() + ring.numChannels, position.begin());
        ring.writeIndex = ring.writeIndex + 1 < length ? ring.writeIndex + 1 : 0;
    }
    ring.available += sb.hopSize;

    for (int c = 0; c < sb.numChannels; ++c)
    {
        auto& accumulator = sb.accumulators[static_cast<size_t> (c)];
        for (int i = 0; i < sb.overlapSize; ++i)
            accumulator[static_cast<size_t> (i)] = accumulator[static_cast<size_t> (i + sb.hopSize)];
        std::fill (accumulator.begin() + sb.overlapSize, accumulator.end(), SampleType (0));
    }
}

template <typename SampleType>
void STFTProcessor<SampleType>::readOutput (SampleType* const* channels, int numBufferChannels,
                                            int startSample, int numSamples) noexcept
{
    auto* ring = synthesisBuffer.outputRing.get();
    if (ring == nullptr || numSamples <= 0)
        return;

    const int positions = static_cast<int> (ring->buffers.size());
    const int count = std::min (ring->numChannels, numBufferChannels);
    int available = ring->available;
    int first = startSample;

    if (available < numSamples)
    {
        const int missing = numSamples - available;
        for (int c = 0; c < count; ++c)
            std::fill (channels[c] + startSample, channels[c] + startSample + missing, SampleType (0));
        first = startSample + missing;
    }

    for (int s = first; s < startSample + numSamples; ++s)
    {
        int position = (ring->writeIndex - available) % positions;
        if (position < 0)
            position += positions;
        const auto& frame = ring->buffers[static_cast<size_t> (position)];
        for (int c = 0; c < count; ++c)
            channels[c][s] = frame[static_cast<size_t> (c)];
        --available;
    }

    ring->available = ring->available < numSamples ? 0 : ring->available - numSamples;
}

template class STFTProcessor<float>;
