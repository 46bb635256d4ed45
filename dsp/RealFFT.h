#pragma once

#include <vector>

// Real-input FFT of a power-of-two size N with the data layout and scaling of JUCE's real-only
// transforms: the forward transform turns N real samples into bins 0 to N/2 as (real, imaginary)
// pairs, unscaled; the inverse takes those N/2 + 1 pairs (ignoring the imaginary parts of bins 0 and
// N/2, as for any real signal) and gives back the N samples divided by N. It runs a half-size complex
// transform (vectorised Stockham stages on split real and imaginary arrays) and the usual
// even/odd recombination. The tables and scratch are allocated by the constructor; the transforms
// allocate nothing and are not reentrant (one object per thread).
class RealFFT
{
public:
    // size = 2^order, order from 1 to 20.
    explicit RealFFT (int order);

    int getSize() const noexcept { return size; }

    // In place on 2 * size floats: reads data[0 .. size - 1], writes data[0 .. size + 1]; the entries
    // from size + 2 on are left as they are.
    void performRealOnlyForwardTransform (float* data) noexcept;
    // In place: reads data[0 .. size + 1], writes data[0 .. size - 1].
    void performRealOnlyInverseTransform (float* data) noexcept;

private:
    void complexForward() noexcept;

    int size = 0;
    int half = 0; // the complex transform's size
    // exp(-2 pi i j / half) for j < half / 2, and the same repeated two and four times (j / 2, j / 4)
    // for the first stages, where one vector spans several twiddles.
    std::vector<float> twiddleRe[3], twiddleIm[3];
    // exp(-2 pi i k / size) for k <= half, for the recombination.
    std::vector<float> recombineRe, recombineIm;
    std::vector<float> re[2], im[2];
    int resultBuffer = 0; // which of re/im holds the complex transform's result
};
