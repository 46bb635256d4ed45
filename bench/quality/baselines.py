"""The comparison systems of the quality benchmark.

wpe: single-channel weighted prediction error dereverberation (512-point STFT with hop 128 at 16 kHz,
     10 taps, prediction delay 3, 3 iterations), written here in numpy.
oracle: the plug-in's own STFT (FFT 2048, hop 1024, square-root Hann analysis and synthesis) and its gain
     curve, given the true early-to-late ratio of every bin and frame: the ceiling of per-bin gains.
"""

import os
import sys

import numpy as np
from scipy.special import exp1

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "training"))
from features import FFT_SIZE, HOP, WINDOW, frame_signal  # noqa: E402


def _stft(x, n, hop):
    win = np.sqrt(np.hanning(n + 1)[:n])
    pad = np.concatenate([np.zeros(n - hop), x, np.zeros(n)])
    count = (len(pad) - n) // hop + 1
    idx = np.arange(count)[:, None] * hop + np.arange(n)[None, :]
    return np.fft.rfft(pad[idx] * win, axis=1), win, len(x)


def _istft(spec, win, n, hop, length):
    frames = np.fft.irfft(spec, n, axis=1) * win
    out = np.zeros((spec.shape[0] - 1) * hop + n)
    norm = np.zeros_like(out)
    for i, f in enumerate(frames):
        out[i * hop : i * hop + n] += f
        norm[i * hop : i * hop + n] += win**2
    out /= np.maximum(norm, 1e-8)
    return out[n - hop : n - hop + length]


def wpe(x, taps=10, delay=3, iterations=3, n=512, hop=128, eps=1e-10):
    """Single-channel WPE on a 16 kHz signal; returns the dereverberated signal of the same length."""
    spec, win, length = _stft(np.asarray(x, dtype=np.float64), n, hop)
    frames, bins = spec.shape
    # Delayed taps, per bin: tilde[f, t, k] = X[t - delay - k, f].
    x_ft = np.ascontiguousarray(spec.T)  # [bins, frames]
    tilde = np.zeros((bins, frames, taps), dtype=complex)
    for k in range(taps):
        shift = delay + k
        tilde[:, shift:, k] = x_ft[:, : frames - shift]
    tilde_h = np.conj(np.transpose(tilde, (0, 2, 1)))  # [bins, taps, frames]
    z = x_ft.copy()
    for _ in range(iterations):
        inv_power = 1.0 / np.maximum(np.abs(z) ** 2, eps)  # [bins, frames]
        weighted_h = tilde_h * inv_power[:, None, :]
        r = weighted_h @ tilde + eps * np.eye(taps)[None]
        p = weighted_h @ x_ft[:, :, None]
        g = np.linalg.solve(r, p)  # [bins, taps, 1]
        z = x_ft - (tilde @ g)[:, :, 0]
    z = z.T
    return _istft(z, win, n, hop, length)


def gain_function(db):
    """The plug-in's gain curve of a ratio in dB: xi/(1 + xi) * exp(E1(xi)/2), table range -60..40 dB,
    0 at or below -60 dB."""
    db = np.asarray(db, dtype=np.float64)
    v = np.clip(db, -60.0, 40.0)
    xi = np.maximum(10.0 ** (v / 10.0), 1e-12)
    g = xi / (1.0 + xi) * np.exp(0.5 * exp1(xi))
    return np.where(db <= -60.0, 0.0, g)


def engine_stft(x):
    """Spectra of the engine's frames (unscaled input), as the plug-in frames a signal."""
    return np.fft.rfft(frame_signal(np.asarray(x, dtype=np.float32), scale=False).astype(np.float64), axis=1)


def engine_istft(spec, length):
    frames = np.fft.irfft(spec, FFT_SIZE, axis=1) * WINDOW[None, :]
    out = np.zeros((spec.shape[0] + 1) * HOP + FFT_SIZE)
    for i, f in enumerate(frames):
        out[i * HOP : i * HOP + FFT_SIZE] += f
    # Frame k starts H samples before input sample k*H (the engine's leading zeros).
    return out[HOP : HOP + length]


def oracle(mixture, early):
    """Per-bin gains from the true early-to-late ratio, applied in the plug-in's STFT."""
    pad = np.zeros(FFT_SIZE, dtype=np.float32)
    y = engine_stft(np.concatenate([mixture, pad]))
    e = engine_stft(np.concatenate([early, pad]))
    ratio = 10.0 * np.log10((np.abs(e) ** 2 + 1e-20) / (np.abs(y - e) ** 2 + 1e-20))
    return engine_istft(y * gain_function(ratio), len(mixture))
