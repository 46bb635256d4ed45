#!/usr/bin/env python3
"""Makes the bundled example, examples/reverberant_speech.wav: a few seconds of dry speech from the CMU AN4
database convolved with a measured room response (a hand clap in the basement of the Unterlinden museum,
Colmar, CC0), mono, 48 kHz, 16-bit.

Usage: python3 tools/make_example.py [DATA_DIR] [OUTPUT]
DATA_DIR defaults to ../shared/data next to the repository; OUTPUT to examples/reverberant_speech.wav.
Needs numpy, scipy and soundfile (Debian: python3-numpy python3-scipy python3-soundfile).
"""
import os
import sys

import numpy as np
import soundfile as sf
from scipy.signal import fftconvolve, resample_poly

RATE = 48000
SPEECH = ["speech/an4/fash/cen7-fash-b.flac", "speech/an4/fash/cen5-fash-b.flac"]
RESPONSE = "rir/freesound_peter1955/757865_basement_museum_unterlinden_colmar_clap_CC0.flac"
RESPONSE_LENGTH_S = 1.6  # keeps the decay, drops the noise floor of the recording
FADE_S = 0.3
GAP_S = 0.35


def trim_silence(x, rate, threshold_db=-40.0, margin_s=0.08):
    """Cuts leading and trailing parts quieter than threshold_db below the peak (20 ms windows)."""
    window = int(0.02 * rate)
    energy = np.convolve(x * x, np.ones(window) / window, mode="same")
    loud = np.nonzero(energy > np.max(energy) * 10 ** (threshold_db / 10))[0]
    margin = int(margin_s * rate)
    return x[max(loud[0] - margin, 0) : min(loud[-1] + margin, len(x))]


def load_speech(data):
    pieces = []
    for name in SPEECH:
        x, rate = sf.read(os.path.join(data, name), dtype="float64")
        if x.ndim > 1:
            x = x[:, 0]
        x = trim_silence(x - np.mean(x), rate)
        if rate != RATE:
            g = np.gcd(rate, RATE)
            x = resample_poly(x, RATE // g, rate // g)
        pieces += [x / np.max(np.abs(x)), np.zeros(int(GAP_S * RATE))]
    return np.concatenate(pieces[:-1])


def load_response(data):
    h, rate = sf.read(os.path.join(data, RESPONSE), dtype="float64")
    if h.ndim > 1:
        h = h[:, 0]
    if rate != RATE:
        g = np.gcd(rate, RATE)
        h = resample_poly(h, RATE // g, rate // g)
    start = max(int(np.argmax(np.abs(h))) - int(0.002 * RATE), 0)
    h = h[start : start + int(RESPONSE_LENGTH_S * RATE)].copy()
    fade = int(FADE_S * RATE)
    h[-fade:] *= 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, fade))
    return h / np.max(np.abs(h))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    data = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "..", "shared", "data")
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "examples", "reverberant_speech.wav")

    speech = load_speech(data)
    wet = fftconvolve(speech, load_response(data))[: len(speech) + int(0.8 * RATE)]
    wet *= 10 ** (-3.0 / 20) / np.max(np.abs(wet))  # peak at -3 dBFS
    os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
    sf.write(output, wet.astype(np.float32), RATE, subtype="PCM_16")
    print(f"wrote {output}: {len(wet) / RATE:.2f} s, mono, {RATE} Hz, 16-bit")


if __name__ == "__main__":
    main()
