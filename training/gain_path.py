"""The plug-in's gain stage at default settings in PyTorch, differentiable, for a loss on what is heard.

Network output y -> p = sigmoid(y) -> ratio r = 5 dB + 22 dB * (normal quantile of p) -> band gain from the
gain table (4096 points over -60 to 40 dB, linear interpolation, clamped at the ends; 0 at or below
-60 dB) -> raised to the default sensitivity's exponent -> spread over the bins (bin 0 at 0). The gains
of frame n filter frame n - 3.
"""

import math

import numpy as np
import torch
from scipy.special import exp1

from features import BAND_OF_BIN, FRAME_DELAY, NUM_GAIN_BINS, SNR_MEAN_DB, SNR_STD_DB

TABLE_MIN_DB, TABLE_MAX_DB, TABLE_POINTS = -60.0, 40.0, 4096
# Gain exponent of the default sensitivity (50 %): exp(ln((50 + 50) / 150) / 0.26) * 3.8 + 0.2.
DEFAULT_EXPONENT = math.exp(math.log(100.0 / 150.0) / 0.26) * 3.8 + 0.2


def gain_of_db(db):
    """The gain curve xi / (1 + xi) * exp(E1(xi) / 2), xi = 10^(dB/10), in float64 (numpy)."""
    xi = np.maximum(10.0 ** (np.asarray(db, dtype=np.float64) / 10.0), 1e-12)
    return xi / (1.0 + xi) * np.exp(0.5 * exp1(xi))


def _table():
    grid = TABLE_MIN_DB + (TABLE_MAX_DB - TABLE_MIN_DB) * np.arange(TABLE_POINTS) / (TABLE_POINTS - 1)
    values = gain_of_db(grid).astype(np.float32)
    # A guard point so that the top of the range interpolates within the table.
    return torch.from_numpy(np.append(values, values[-1]))


GAIN_TABLE = _table()


def gain_curve(db):
    """Table gain of ratios in dB (tensor), as the plug-in looks it up; 0 at or below -60 dB."""
    scale = (TABLE_POINTS - 1) / (TABLE_MAX_DB - TABLE_MIN_DB)
    index = (db.clamp(TABLE_MIN_DB, TABLE_MAX_DB) - TABLE_MIN_DB) * scale
    i0 = index.detach().floor().clamp(max=TABLE_POINTS - 1)
    frac = index - i0
    lo = GAIN_TABLE[i0.long()]
    hi = GAIN_TABLE[i0.long() + 1]
    g = lo + frac * (hi - lo)
    return torch.where(db <= TABLE_MIN_DB, torch.zeros_like(g), g)


def ratio_db(logits):
    p = torch.sigmoid(logits).clamp(1e-7, 1.0 - 1e-7)
    return SNR_MEAN_DB + SNR_STD_DB * torch.special.ndtri(p)


def band_gains(logits):
    """Band gains [.., 256] of network outputs [.., 256] (before the sensitivity exponent)."""
    return gain_curve(ratio_db(logits))


_BAND_OF_BIN = torch.from_numpy(BAND_OF_BIN.astype(np.int64))


def bin_gains(logits, exponent=DEFAULT_EXPONENT):
    """Gains [.., 334] of bins 0 to 333 at default settings (bin 0 at 0)."""
    g = band_gains(logits).clamp(min=1e-12) ** exponent
    g = g[..., _BAND_OF_BIN]
    return torch.cat([torch.zeros_like(g[..., :1]), g[..., 1:NUM_GAIN_BINS]], dim=-1)


def filtered_magnitudes(logits, mixture_mags, exponent=DEFAULT_EXPONENT):
    """Magnitudes the listener hears: the gains of output frame n times the mixture's bins of frame n - 3.

    logits [B, T, 256]; mixture_mags [B, T, 334] hold the magnitudes of the frames n - 3 (the frames the
    targets describe). Returns [B, T, 334]."""
    return bin_gains(logits, exponent) * mixture_mags


def _cepstrum_matrix(bins=NUM_GAIN_BINS, order=24):
    """[bins, order + 1]: the real cepstrum's first coefficients of a log spectrum given on bins 0 to
    bins - 1 (taken as the whole band up to half the rate, as the benchmark's 16 kHz cepstrum is: bin
    333 of the plug-in's FFT lies near 8 kHz, so coefficient k describes the same spectral ripple)."""
    m = 2 * (bins - 1)
    n = np.arange(bins)[:, None]
    k = np.arange(order + 1)[None, :]
    w = np.full((bins, 1), 2.0)
    w[0] = w[-1] = 1.0
    return torch.from_numpy((w * np.cos(2.0 * np.pi * k * n / m) / m).astype(np.float32))


_CEPSTRUM = _cepstrum_matrix()


def cepstral_distance(y, e, floor, frames=None):
    """Mean frame cepstral distance in dB between magnitudes y and e [B, T, bins], with cepstral mean
    normalisation over each sequence and a soft limit at 10 dB per frame (the measure clips there).

    frames [B, T] (bool), when given, are the only frames counted, in the mean normalisation as well: the
    reference measure leaves out frames where the speech is silent and drops the 0th coefficient."""
    cy = torch.log(y + floor) @ _CEPSTRUM
    ce = torch.log(e + floor) @ _CEPSTRUM
    if frames is None:
        cy = cy - cy.mean(dim=1, keepdim=True)
        ce = ce - ce.mean(dim=1, keepdim=True)
        err = (cy - ce).pow(2)
        d = 10.0 / math.log(10.0) * torch.sqrt(2.0 * err[..., 1:].sum(dim=-1) + err[..., 0] + 1e-8)
        return (10.0 * torch.tanh(d / 10.0)).mean()
    w = frames.to(cy.dtype).unsqueeze(-1)
    count = w.sum(dim=1, keepdim=True).clamp(min=1.0)
    cy = cy - (cy * w).sum(dim=1, keepdim=True) / count
    ce = ce - (ce * w).sum(dim=1, keepdim=True) / count
    err = (cy - ce).pow(2)
    d = 10.0 / math.log(10.0) * torch.sqrt(2.0 * err[..., 1:].sum(dim=-1) + 1e-8)
    d = 10.0 * torch.tanh(d / 10.0)
    return (d * w[..., 0]).sum() / w.sum().clamp(min=1.0)


SPEECH_FRAME_DB = -30.0  # frames this far under a sequence's loudest count, as the reference measure keeps


def speech_frames(early_mags, db=SPEECH_FRAME_DB):
    """[B, T] bool: frames whose early-part energy lies within `db` of the sequence's loudest frame."""
    energy = early_mags.pow(2).sum(dim=-1)
    return energy > energy.amax(dim=1, keepdim=True) * 10 ** (db / 10)


def scaled_snr_db(y, e):
    """Magnitude SNR in dB per sequence after the least-squares gain on y, as the reference measure takes
    it: level and plain attenuation earn nothing, only how the gains set reverberation apart from speech.
    Equal to -10 log10(1 - rho^2), rho the cosine of y and e, with every bin weighed by its power."""
    ey = (e * y).sum(dim=(1, 2))
    yy = y.pow(2).sum(dim=(1, 2))
    ee = e.pow(2).sum(dim=(1, 2))
    rho2 = ey.pow(2) / (yy * ee + 1e-30)
    return -10.0 * torch.log10((1.0 - rho2).clamp(min=1e-6))


LATE_ONLY_DB = -10.0


def late_only(mixture_mags, early_mags):
    """Bins whose early part lies more than 10 dB under the rest of the mixture (reverberation alone: tails
    and the gaps between words), judged from magnitudes: early^2 < 10^(-1) (mixture^2 - early^2)."""
    share = 10 ** (LATE_ONLY_DB / 10)
    return early_mags.pow(2) * (1.0 + share) < share * mixture_mags.pow(2)


def heard_loss(logits, mixture_mags, early_mags, snr_weight=1.0, lsd_weight=1.0, floor_db=-80.0,
               cepstral_weight=0.0, late_weight=0.0, judged=False):
    """(loss, parts): log-spectral distance between the filtered and the early magnitudes, plus the
    negative magnitude SNR (dB/10) per sequence, which weighs each bin by its power (the loud bins).

    The log-spectral distance is taken above a floor 80 dB under each sequence's loudest early bin, so
    that silent bins (where any gain sounds the same) do not dominate it. late_weight adds that much
    weight to its reverberation-only bins, where the gain is furthest above the oracle's. judged takes both
    measures as the reference judges them: the SNR after a least-squares gain, and the cepstral distance
    over the frames where speech sounds, without the 0th coefficient."""
    y = filtered_magnitudes(logits, mixture_mags)
    e = early_mags
    peak = e.detach().amax(dim=(1, 2), keepdim=True)
    floor = peak * 10 ** (floor_db / 20)
    lsd_bins = (20.0 * torch.log10((y + floor) / (e + floor))).pow(2)
    if late_weight > 0:
        lsd_bins = lsd_bins * (1.0 + late_weight * late_only(mixture_mags, e).float())
    lsd = lsd_bins.mean().div(100.0)
    if judged:
        snr_db = scaled_snr_db(y, e)
    else:
        err = (y - e).pow(2).sum(dim=(1, 2))
        ref = e.pow(2).sum(dim=(1, 2))
        snr_db = 10.0 * torch.log10((ref + 1e-20) / (err + 1e-20))
    loss = lsd_weight * lsd - snr_weight * snr_db.mean() / 10.0
    parts = {"lsd": float(lsd.detach().sqrt() * 10.0), "snr_db": float(snr_db.detach().mean())}
    if cepstral_weight > 0:
        cd = cepstral_distance(y, e, floor, speech_frames(e) if judged else None)
        loss = loss + cepstral_weight * cd / 10.0
        parts["cd_db"] = float(cd.detach())
    return loss, parts


__all__ = ["FRAME_DELAY", "DEFAULT_EXPONENT", "band_gains", "bin_gains", "gain_curve", "heard_loss"]
