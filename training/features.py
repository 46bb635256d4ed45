"""The network input exactly as the plug-in computes it, and the training target per band.

Framing of the engine (FFT size N = 2048, hop H = N/2): frame k holds input samples k*H - H to
k*H + H - 1 (the first frame is H zeros followed by the first H samples), scaled by 2/S (S: the float
sum of the window) and multiplied by the periodic square-root Hann window sin(pi*i/N). A signal of L
samples yields floor((L - 1) / H) frames. Bins 0 to 333 are grouped into 256 bands (210 of one bin, 30
of two, 16 of four); each band's mean magnitude m enters the network as (max(ln m, -14) + 14) / 14.

The gains computed from frame n are applied to frame n - 3, so the target of the network's output at
frame n is the early-to-late ratio of frame n - 3.
"""

import numpy as np

FFT_SIZE = 2048
HOP = FFT_SIZE // 2
NUM_GAIN_BINS = 334
NUM_BANDS = 256
FRAME_DELAY = 3
SNR_MEAN_DB = 5.0
SNR_STD_DB = 22.0
LOG_FLOOR = 14.0  # band values are (max(ln m, -LOG_FLOOR) + LOG_FLOOR) / LOG_FLOOR


def band_layout():
    """(first bin, width) of each of the 256 bands."""
    bands = []
    b = 0
    for k in range(NUM_BANDS):
        w = 1 if k < 210 else (2 if k < 240 else 4)
        bands.append((b, w))
        b += w
    assert b == NUM_GAIN_BINS
    return bands


BANDS = band_layout()
BAND_OF_BIN = np.concatenate([np.full(w, k) for k, (_, w) in enumerate(BANDS)])
BAND_WIDTH = np.array([w for _, w in BANDS], dtype=np.float32)


def engine_window(n=FFT_SIZE):
    """The engine window as float32, and the float32 input scale 2 / S."""
    i = np.arange(n, dtype=np.float64)
    table = (0.5 - 0.5 * np.cos(2.0 * np.pi * i / n)).astype(np.float32)
    window = np.sqrt(table).astype(np.float32)
    s = np.add.accumulate(window, dtype=np.float32)[-1]  # float sum in index order
    scale = np.float32(2.0) / np.float32(s)
    return window, np.float32(scale)


WINDOW, INPUT_SCALE = engine_window()


def num_frames(length, hop=HOP):
    return max(0, (length - 1) // hop)


def frame_signal(x, n=FFT_SIZE, scale=True):
    """Windowed frames [frames][n] (float32) of a mono signal, framed as the engine frames it."""
    hop = n // 2
    x = np.asarray(x, dtype=np.float32)
    if scale:
        x = x * INPUT_SCALE
    count = num_frames(len(x), hop)
    padded = np.concatenate([np.zeros(hop, dtype=np.float32), x, np.zeros(hop, dtype=np.float32)])
    idx = np.arange(count)[:, None] * hop + np.arange(n)[None, :]
    return padded[idx] * WINDOW[None, :]


def spectra(x, scale=True):
    """Complex spectra [frames][bins 0..N/2] of the engine frames (float64 transform)."""
    return np.fft.rfft(frame_signal(x, scale=scale).astype(np.float64), axis=1)


def band_values_from_magnitudes(mags):
    """mags: [frames][>=334] magnitudes -> normalised band values [frames][256] float32."""
    m = np.asarray(mags[:, :NUM_GAIN_BINS], dtype=np.float32)
    sums = np.zeros((m.shape[0], NUM_BANDS), dtype=np.float32)
    # Bands of width 1, 2 and 4 summed in bin order, then divided by the width.
    sums[:, :210] = m[:, :210]
    sums[:, 210:240] = m[:, 210:270:2] + m[:, 211:270:2]
    sums[:, 240:256] = ((m[:, 270:334:4] + m[:, 271:334:4]) + m[:, 272:334:4]) + m[:, 273:334:4]
    mean = sums / BAND_WIDTH[None, :]
    with np.errstate(divide="ignore", invalid="ignore"):
        v = np.log(mean)
    floor = np.float32(LOG_FLOOR)
    v = np.where(np.isfinite(v) & (v >= -floor), v, -floor).astype(np.float32)
    return ((v + floor) / floor).astype(np.float32)


def band_values(x):
    """The network input of every engine frame of the mono signal x: [frames][256] float32."""
    mags = np.abs(spectra(x)).astype(np.float32)
    return band_values_from_magnitudes(mags)


def _band_sums(p):
    out = np.empty((p.shape[0], NUM_BANDS), dtype=p.dtype)
    out[:, :210] = p[:, :210]
    out[:, 210:240] = p[:, 210:270:2] + p[:, 211:270:2]
    out[:, 240:256] = p[:, 270:334:4] + p[:, 271:334:4] + p[:, 272:334:4] + p[:, 273:334:4]
    return out


def band_ratio_db(early_spec, late_spec, floor=1e-20):
    """Per band early-to-late power ratio in dB from complex spectra [frames][bins]."""
    pe = np.abs(early_spec[:, :NUM_GAIN_BINS]) ** 2
    pl = np.abs(late_spec[:, :NUM_GAIN_BINS]) ** 2
    be = _band_sums(pe)
    bl = _band_sums(pl)
    return 10.0 * np.log10((be + floor) / (bl + floor))


def ratio_to_target(db):
    """Ratio in dB -> probability through the normal distribution function (mean 5 dB, sd 22 dB)."""
    from scipy.special import ndtr

    return ndtr((np.asarray(db) - SNR_MEAN_DB) / SNR_STD_DB).astype(np.float32)
