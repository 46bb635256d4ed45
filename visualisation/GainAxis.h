#pragma once

// Ties the gain display's pixels to FFT bins, frequencies in Hz and levels in dB. Owned by the gain
// display; the gain graph and the band-split strip read it and apply its mapping rules with their own
// width and height. It also carries the smoothing coefficients of the two gain curves.
struct GainAxis
{
    float smoothing = 0.3f;
    float fallCoeff = 0.3f;
    float riseCoeff = 0.02f;
    int marginX = 2;
    int marginTop = 10;
    int marginBottom = 8;
    float firstBin = 3.0f;
    float lastBin = 100.0f;
    float logFirstBin = 1.0986123f; // ln 3
    float logLastBin = 4.6051702f;  // ln 100
    float logMinFreq = 1.0f;
    float logMaxFreq = 1.0f;
    float minDb = -65.0f;
    float maxDb = 0.0f;

    // x of a frequency in Hz over a component of the given width (0 Hz and anything below the axis at
    // marginX, anything above at width - marginX). NaN when the span is empty and hz is exactly on it.
    float frequencyPosition (float hz, int width) const noexcept;
    // x of FFT bin k over a component of the given width.
    float binPosition (int k, int width) const noexcept;
    // y of a level in dB over a component of the given height; endPoint puts it on the top of the axis.
    float levelPosition (float db, int height, bool endPoint = false) const noexcept;
};
