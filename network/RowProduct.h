#pragma once
#include <cstddef>

// y[o] = sum_i x[i] * w[i + rows * o] for o < cols: a 1 x rows row times a column-major rows x cols
// matrix, for the large layers whose weights stream from memory on every pass. x must be contiguous;
// rows must be a multiple of 16. On x86-64 Linux the build carries an AVX2/FMA version next to the
// baseline one and picks it at load time where the processor has it.
void rowTimesMatrix (const float* x, const float* w, std::size_t rows, std::size_t cols, float* y) noexcept;

// y = bias + sum over t < count of xs[t] (1 x rows) times ws[t] (rows x cols, column-major), with one
// accumulation per output over all products (the taps of a convolution in one go); bias may be null
// (zeros). The same conditions on x and rows as above.
void rowsTimesMatrices (const float* const* xs, const float* const* ws, int count, std::size_t rows,
                        std::size_t cols, const float* bias, float* y) noexcept;
