"""Speech-enhancement measures in the style of the REVERB challenge's simulated-data evaluation, at 16 kHz:
frequency-weighted segmental SNR, cepstral distance and log-likelihood ratio against the dry speech, and
the SNR of STFT magnitudes against the early (direct plus early reflections) part.
"""

import numpy as np
from scipy.linalg import solve_toeplitz

FS = 16000


def _frames(x, length, shift):
    count = 1 + max(0, (len(x) - length) // shift)
    idx = np.arange(count)[:, None] * shift + np.arange(length)[None, :]
    return x[idx]


def cepstral_distance(ref, deg, fs=FS, frame_ms=25, shift_ms=10, order=24, cmn=True):
    """Mean frame cepstral distance in dB (FFT cepstrum, cepstral mean normalisation, clipped 0..10)."""
    n = int(frame_ms * fs / 1000)
    s = int(shift_ms * fs / 1000)
    win = np.hanning(n)
    nfft = 1 << int(np.ceil(np.log2(n)))
    cx = np.fft.irfft(np.log(np.abs(np.fft.rfft(_frames(ref, n, s) * win, nfft)) + 1e-12), nfft)[:, : order + 1]
    cy = np.fft.irfft(np.log(np.abs(np.fft.rfft(_frames(deg, n, s) * win, nfft)) + 1e-12), nfft)[:, : order + 1]
    if cmn:
        cx = cx - cx.mean(axis=0)
        cy = cy - cy.mean(axis=0)
    err = (cx - cy) ** 2
    d = 10.0 / np.log(10.0) * np.sqrt(2.0 * err[:, 1:].sum(axis=1) + err[:, 0])
    return float(np.mean(np.clip(d, 0.0, 10.0)))


def _lpc(frame, order):
    r = np.correlate(frame, frame, "full")[len(frame) - 1 : len(frame) + order]
    if r[0] <= 0:
        return None, r
    r = r.copy()
    r[0] *= 1.0 + 1e-9
    a = solve_toeplitz(r[:order], -r[1 : order + 1])
    return np.concatenate([[1.0], a]), r


def log_likelihood_ratio(ref, deg, fs=FS, frame_ms=30, order=16):
    """Mean LLR over the 95 % best frames (clipped 0..2), LPC of order 16 on 30 ms Hann frames."""
    n = int(frame_ms * fs / 1000)
    s = n // 4
    win = np.hanning(n)
    fx = _frames(ref, n, s) * win
    fy = _frames(deg, n, s) * win
    vals = []
    for a_frame, b_frame in zip(fx, fy):
        a_ref, r_ref = _lpc(a_frame, order)
        a_deg, _ = _lpc(b_frame, order)
        if a_ref is None or a_deg is None:
            continue
        from scipy.linalg import toeplitz

        rm = toeplitz(r_ref[: order + 1])
        num = a_deg @ rm @ a_deg
        den = a_ref @ rm @ a_ref
        if den <= 0 or num <= 0:
            continue
        vals.append(np.log(num / den))
    vals = np.clip(np.array(vals), 0.0, 2.0)
    vals = np.sort(vals)[: max(1, int(round(0.95 * len(vals))))]
    return float(np.mean(vals))


_CENT = [50.0, 120.0, 190.0, 260.0, 330.0, 400.0, 470.0, 540.0, 617.372, 703.378, 798.717, 904.128, 1020.38,
         1148.30, 1288.72, 1442.54, 1610.70, 1794.16, 1993.93, 2211.08, 2446.71, 2701.97, 2978.04, 3276.17, 3597.63]
_BW = [70.0, 70.0, 70.0, 70.0, 70.0, 70.0, 70.0, 77.3724, 86.0056, 95.3398, 105.411, 116.256, 127.914, 140.423,
       153.823, 168.154, 183.457, 199.776, 217.153, 235.631, 255.255, 276.072, 298.126, 321.465, 346.136]


def fw_seg_snr(ref, deg, fs=FS, frame_ms=30):
    """Frequency-weighted segmental SNR in dB (25 critical bands, weights clean^0.2, clipped -10..35,
    30 ms Hann frames with 75 % overlap, spectra normalised per frame)."""
    n = int(frame_ms * fs / 1000)
    s = n // 4
    nfft = 1 << int(np.ceil(np.log2(2 * n)))
    half = nfft // 2
    max_freq = fs / 2
    j = np.arange(half)
    bw_min = _BW[0]
    filt = np.zeros((len(_CENT), half))
    for i, (c, b) in enumerate(zip(_CENT, _BW)):
        f0 = np.floor(c / max_freq * half)
        bw = b / max_freq * half
        norm = np.log(bw_min) - np.log(b)
        filt[i] = np.exp(-11.0 * ((j - f0) / bw) ** 2 + norm)
        filt[i][filt[i] < np.exp(-30.0 / 4.343)] = 0.0  # the usual -30 dB cut-off of the filter skirts
    win = np.hanning(n)
    cx = np.abs(np.fft.rfft(_frames(ref, n, s) * win, nfft))[:, :half]
    cy = np.abs(np.fft.rfft(_frames(deg, n, s) * win, nfft))[:, :half]
    # Each frame's spectra are normalised to unit area, so that the measure ignores the overall level.
    cx = cx / (cx.sum(axis=1, keepdims=True) + 1e-20)
    cy = cy / (cy.sum(axis=1, keepdims=True) + 1e-20)
    ex = cx @ filt.T
    ey = cy @ filt.T
    w = ex**0.2
    snr = 10.0 * np.log10(ex**2 / ((ex - ey) ** 2 + 1e-20) + 1e-20)
    snr = np.clip(snr, -10.0, 35.0)
    per_frame = (w * snr).sum(axis=1) / (w.sum(axis=1) + 1e-20)
    return float(np.mean(per_frame))


def stft16(x, n=512, hop=128):
    win = np.hanning(n + 1)[:n]
    pad = np.concatenate([np.zeros(n - hop), x, np.zeros(n)])
    return np.fft.rfft(_frames(pad, n, hop) * win, axis=1)


def magnitude_snr(early, deg):
    """SNR in dB of STFT magnitudes of deg against those of the early part (512-point STFT at 16 kHz)."""
    e = np.abs(stft16(early))
    y = np.abs(stft16(deg))
    return float(10.0 * np.log10(np.sum(e**2) / (np.sum((y - e) ** 2) + 1e-20)))
