"""Training and validation mixtures, made on the fly: dry speech convolved with a measured or simulated
room response, at a random level with low-level noise, framed as the plug-in frames it.

Validation holds out speakers (a few of each multi-speaker set) and rooms (some measured responses, and
simulated rooms drawn from a separate random stream), never used for training.
"""

import glob
import os
from fractions import Fraction
from functools import lru_cache

import numpy as np
import soundfile as sf
from scipy.fft import next_fast_len
from scipy.signal import butter, fftconvolve, istft, resample_poly, sosfiltfilt

import rooms
from features import HOP, FRAME_DELAY, NUM_GAIN_BINS, spectra, band_values_from_magnitudes, band_ratio_db, ratio_to_target

DATA_DIR = os.environ.get(
    "QUELLAR2_DATA_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data")
)
EARLY_MS = 50.0

# Sets with no explicit licence for evaluation stay in training only.
TRAIN_ONLY_SETS = {"emodb", "ljspeech", "thorsten", "hifitts_libritts"}


def speaker_of(path):
    rel = os.path.relpath(path, os.path.join(DATA_DIR, "speech"))
    parts = rel.split(os.sep)
    corpus, name = parts[0], os.path.basename(path)
    if corpus == "librispeech":
        return corpus, name.split("-")[0]
    if corpus == "vctk":
        return corpus, name.split("_")[0]
    if corpus == "an4":
        return corpus, parts[1]
    if corpus == "emodb":
        return corpus, name[:2]
    return corpus, corpus


def speech_split():
    """(train files, validation files), split by speaker: every 12th speaker of each multi-speaker set."""
    files = sorted(glob.glob(os.path.join(DATA_DIR, "speech", "**", "*.flac"), recursive=True))
    by_speaker = {}
    for f in files:
        by_speaker.setdefault(speaker_of(f), []).append(f)
    train, val = [], []
    for corpus in sorted({c for c, _ in by_speaker}):
        speakers = sorted(s for c, s in by_speaker if c == corpus)
        for i, s in enumerate(speakers):
            held = corpus not in TRAIN_ONLY_SETS and len(speakers) > 1 and i % 12 == 5
            (val if held else train).extend(by_speaker[(corpus, s)])
    return train, val


def rir_split():
    """(train, validation) lists of (file, channel) measured responses, split by campaign and space
    (rooms.py)."""
    train, val = [], []
    for f, c, space, rel in rooms.responses(DATA_DIR):
        (val if rooms.kept_from_training(rel, space, DATA_DIR) else train).append((f, c))
    return train, val


def balanced_groups(rirs):
    """The responses grouped by class, then space, for sampling each class and each space of a class
    equally often: {class: [[(file, channel), ...] per space]}. Spaces of unknown T30 count as medium."""
    space_of = {(f, c): (space, rooms.class_of(space, DATA_DIR) or rooms.MEDIUM)
                for f, c, space, _ in rooms.responses(DATA_DIR)}
    groups = {}
    for r in rirs:
        space, cls = space_of[r]
        groups.setdefault(cls, {}).setdefault(space, []).append(r)
    return {cls: [spaces[s] for s in sorted(spaces)] for cls, spaces in sorted(groups.items())}


def resample(x, sr_in, sr_out):
    if sr_in == sr_out:
        return x
    frac = Fraction(sr_out, sr_in).limit_denominator(2000)
    return resample_poly(x, frac.numerator, frac.denominator).astype(np.float32)


@lru_cache(maxsize=1024)
def load_rir(path, channel, fs, max_seconds=4.0):
    x, sr = sf.read(path, dtype="float32", always_2d=True)
    h = resample(x[:, channel], sr, fs)
    peak = int(np.argmax(np.abs(h)))
    h = h[: peak + int(max_seconds * fs)]
    # Fade the last 50 ms so truncated long responses end smoothly.
    n = min(len(h), int(0.05 * fs))
    h[-n:] *= np.linspace(1.0, 0.0, n, dtype=np.float32)
    return h / np.abs(h[peak])


def _shoebox_reflections(rng, dims, t60, order=10):
    """Image sources of a shoebox room: (source-to-mic distances, amplitudes), source and microphone drawn
    inside the room at least 0.3 m apart, one absorption from Sabine's formula jittered per wall."""
    src = rng.uniform(0.1, 0.9, 3) * dims
    mic = rng.uniform(0.1, 0.9, 3) * dims
    while np.linalg.norm(src - mic) < 0.3:
        mic = rng.uniform(0.1, 0.9, 3) * dims
    volume = float(np.prod(dims))
    surface = 2.0 * (dims[0] * dims[1] + dims[0] * dims[2] + dims[1] * dims[2])
    alpha = np.clip(0.161 * volume / (surface * t60), 0.02, 0.95)
    beta = np.clip(np.sqrt(1.0 - alpha) * rng.uniform(0.85, 1.05, 6), 0.05, 0.99)
    n = np.arange(-order, order + 1)
    pos, gains = [], []
    for axis in range(3):
        coords, g = [], []
        for q in (0, 1):
            coords.append((1 - 2 * q) * src[axis] + 2 * n * dims[axis])
            # Reflections off the low wall |n - q| times and off the high wall |n| times.
            g.append(beta[2 * axis] ** np.abs(n - q) * beta[2 * axis + 1] ** np.abs(n))
        pos.append(np.concatenate(coords))
        gains.append(np.concatenate(g))
    px, py, pz = np.meshgrid(pos[0] - mic[0], pos[1] - mic[1], pos[2] - mic[2], indexing="ij")
    gx, gy, gz = np.meshgrid(gains[0], gains[1], gains[2], indexing="ij")
    dist = np.sqrt(px**2 + py**2 + pz**2).ravel()
    return dist, (gx * gy * gz).ravel() / np.maximum(dist, 0.1)


def _place_early(dist, amp, fs, length, early_span=0.08, c=343.0):
    """Response with the reflections that arrive within early_span of the direct sound; (h, t0)."""
    delay = dist / c
    direct_delay = delay.min()
    keep = delay <= direct_delay + early_span
    h = np.zeros(length)
    np.add.at(h, np.round(delay[keep] * fs).astype(int), amp[keep])
    return h, int(np.round(direct_delay * fs))


def _diffuse_tail(rng, fs, length, t0, t60, lo_range=(0.9, 1.5), hi_range=(0.3, 0.85)):
    """Complex Gaussian STFT with a per-frequency exponential decay, low frequencies decaying slower than
    high ones, starting at sample t0."""
    nper = 512
    hop = nper // 4
    frames = length // hop + 2
    freqs = np.fft.rfftfreq(nper, 1.0 / fs)
    lo_ratio = rng.uniform(*lo_range)
    hi_ratio = rng.uniform(*hi_range)
    lf = np.log2(np.maximum(freqs, 62.5) / 1000.0)
    ratio = np.where(lf < 0, 1.0 + (lo_ratio - 1.0) * np.clip(-lf / 3.0, 0, 1), 1.0 + (hi_ratio - 1.0) * np.clip(lf / 3.0, 0, 1))
    t60_f = t60 * ratio
    times = np.arange(frames) * hop / fs
    env = np.exp(-6.908 * times[None, :] / t60_f[:, None])
    spec = (rng.standard_normal(env.shape) + 1j * rng.standard_normal(env.shape)) * env
    _, tail = istft(spec, fs=fs, nperseg=nper, noverlap=nper - hop)
    tail = np.concatenate([np.zeros(t0), tail])[:length]
    if len(tail) < length:
        tail = np.pad(tail, (0, length - len(tail)))
    return tail


def _join_tail(h, tail, t0, fs):
    """Cross-fades from the early reflections to the tail between 30 and 80 ms, the tail scaled to the
    reflections' energy there."""
    length = len(h)
    t = (np.arange(length) - t0) / fs
    fade_in = np.clip(t / 0.06, 0.0, 1.0) ** 2
    fade_out = 1.0 - np.clip((t - 0.04) / 0.04, 0.0, 1.0)
    win = (t > 0.03) & (t < 0.08)
    e_ism = np.sum(h[win] ** 2) + 1e-12
    e_tail = np.sum(tail[win] ** 2) + 1e-12
    return h * fade_out + tail * np.sqrt(e_ism / e_tail) * fade_in


def _set_drr(h, t0, fs, drr_db, direct_amp):
    """Scales everything but the direct sound (+-1 ms) to the direct-to-reverberant ratio, direct = 1."""
    w = int(0.001 * fs)
    direct = np.zeros(len(h), dtype=bool)
    direct[max(0, t0 - w) : t0 + w + 1] = True
    e_dir = np.sum(h[direct] ** 2)
    e_rev = np.sum(h[~direct] ** 2) + 1e-12
    h[~direct] *= np.sqrt(e_dir / (e_rev * 10 ** (drr_db / 10)))
    h /= abs(direct_amp) if direct_amp != 0 else 1.0
    return h.astype(np.float32)


def simulate_rir(rng, fs):
    """Shoebox image-source early part plus a noise tail with frequency-dependent exponential decay
    (T60 0.15-2 s, DRR -10..+15 dB): the rooms of the benchmark's present set, kept as they were."""
    t60 = float(np.exp(rng.uniform(np.log(0.15), np.log(2.0))))
    drr_db = rng.uniform(-10.0, 15.0)
    dims = rng.uniform([3.0, 3.0, 2.4], [16.0, 12.0, 6.0])
    dist, amp = _shoebox_reflections(rng, dims, t60)
    length = int((dist.min() / 343.0 + min(1.3 * t60 * 1.6, 3.5) + 0.05) * fs)
    h, t0 = _place_early(dist, amp, fs, length)
    direct_amp = h[t0]
    h = _join_tail(h, _diffuse_tail(rng, fs, length, t0, t60), t0, fs)
    return _set_drr(h, t0, fs, drr_db, direct_amp), {"t60": t60, "drr_db": drr_db}


def _scattered_reflections(rng, distance, t60, span=0.08, c=343.0):
    """Irregular early reflections of a room that is no shoebox (furniture, alcoves, uneven walls):
    arrival density growing with the square of time, as in any enclosure, random signs and strengths,
    falling with path length and the room's decay."""
    count = int(rng.integers(30, 400))
    t_direct = distance / c
    # Delays with density ~ t^2 after the direct sound (inverse transform of a cubic law).
    u = rng.uniform(0.0, 1.0, count)
    gap = rng.uniform(0.0005, 0.006)
    delay = t_direct + gap + (span - gap) * u ** (1.0 / 3.0)
    path = delay * c
    decay = np.exp(-6.908 * (delay - t_direct) / t60)
    amp = rng.choice([-1.0, 1.0], count) * rng.rayleigh(0.5, count) * decay / path
    amp *= rng.uniform(0.3, 1.2) * np.sqrt(400.0 / count)
    return np.concatenate([[distance], path]), np.concatenate([[1.0 / max(distance, 0.1)], amp])


def colouration_db(rng, freqs, max_db=6.0):
    """A random smooth response in dB over frequency: a tilt and one to three peaks or dips of up to
    +-max_db, as sources and microphones colour what they pass."""
    lf = np.log2(np.maximum(freqs, 50.0) / 1000.0)
    db = rng.uniform(-max_db, max_db) * np.clip(lf / 3.0, -1.0, 1.0)
    for _ in range(int(rng.integers(1, 4))):
        centre = rng.uniform(np.log2(0.1), np.log2(8.0))
        width = rng.uniform(0.15, 1.0)
        db += rng.uniform(-max_db, max_db) * np.exp(-0.5 * ((lf - centre) / width) ** 2)
    return np.clip(db, -max_db - 3.0, max_db + 3.0)


def _zero_phase(h, fs, db_of_freq):
    """h filtered by a zero-phase response given in dB over frequency (so the main peak stays in place)."""
    n = next_fast_len(len(h) + 512, real=True)
    spec = np.fft.rfft(h, n)
    spec *= 10 ** (db_of_freq(np.fft.rfftfreq(n, 1.0 / fs)) / 20)
    y = np.fft.irfft(spec, n)
    # The filter's short pre-ring wraps to the end; fold it back in front of the response.
    return np.concatenate([y[-256:], y[: len(h)]])[256 : 256 + len(h)].astype(np.float32)


def colour(h, rng, fs, max_db=6.0):
    """h filtered by a random colouration."""
    return _zero_phase(h, fs, lambda f: colouration_db(rng, f, max_db))


def dull_onset(h, rng, fs):
    """A talker facing away from the microphone: the direct sound and the first reflections (2 to 30 ms
    after the main peak) lose treble, 6 to 24 dB above a corner of 0.3 to 1.5 kHz, while the reverberant
    field keeps the voice's full spectrum. The early part is then duller than the late one."""
    depth, corner = rng.uniform(6.0, 24.0), rng.uniform(300.0, 1500.0)
    span = int(rng.uniform(0.002, 0.03) * fs)
    octaves = np.log2(8000.0 / corner)
    dull = _zero_phase(h, fs, lambda f: -depth * np.clip(np.log2(np.maximum(f, corner) / corner) / octaves, 0.0, 1.0))
    peak = int(np.argmax(np.abs(h)))
    fade = int(0.002 * fs)
    w = np.clip((peak + span + fade - np.arange(len(h))) / fade, 0.0, 1.0).astype(np.float32)
    y = w * dull + (1.0 - w) * h
    return y / np.float32(np.max(np.abs(y)) if np.max(np.abs(y)) > 0 else 1.0)


def treble_delay_ms(h, fs, window=0.005):
    """Milliseconds from the main peak until the response's energy above 2 kHz (5 ms windows) first comes
    within 20 dB of its largest value: about zero for a room response, whose direct sound carries the
    treble."""
    hp = sosfiltfilt(butter(4, 2000.0, "hp", fs=fs, output="sos"), h.astype(np.float64))
    n = int(window * fs)
    m = len(hp) // n
    env = 10.0 * np.log10(np.mean(hp[: m * n].reshape(m, n) ** 2, axis=1) + 1e-30)
    first = int(np.flatnonzero(env >= env.max() - 20.0)[0]) * n
    return 1000.0 * (first - int(np.argmax(np.abs(h)))) / fs


def decay_time(h, fs, peak):
    """T60 in seconds from the energy decay curve's fall from -5 to -25 dB after the peak (None when the
    response never falls that far)."""
    e = np.cumsum((h[peak:].astype(np.float64) ** 2)[::-1])[::-1]
    edc = 10.0 * np.log10(e / e[0] + 1e-30)
    below5, below25 = np.flatnonzero(edc <= -5.0), np.flatnonzero(edc <= -25.0)
    if len(below25) == 0 or len(below5) == 0 or below25[0] <= below5[0]:
        return None, edc
    return 3.0 * (below25[0] - below5[0]) / fs, edc


def noise_floor_onset(h, fs, window=0.01, margin_db=6.0):
    """Samples from the start of h until its 10 ms envelope first comes within margin_db of the level of
    its last tenth before the final 50 ms fade, taken as the measurement's noise floor (the whole length
    when h is still decaying there)."""
    n = max(1, int(window * fs))
    frames = (len(h) - int(0.06 * fs)) // n
    if frames < 20:
        return len(h)
    env = 10.0 * np.log10(np.mean(h[: frames * n].astype(np.float64).reshape(frames, n) ** 2, axis=1) + 1e-30)
    last = env[-max(3, frames // 10) :]
    if last[: len(last) // 2].mean() - last[len(last) // 2 :].mean() > 2.0:  # still falling: no floor
        return len(h)
    below = np.flatnonzero(env <= float(np.median(last)) + margin_db)
    return int(max(below[0], 1) * n)


# How far a reshaped response's direct sound is raised or lowered by default, dB.
RESHAPE_DIRECT_DB = (-6.0, 6.0)


def reshape_measured(h, rng, fs, stretch=(0.55, 1.8), direct_db=RESHAPE_DIRECT_DB):
    """Another room from a measured response: its decay made slower or faster by a log-uniform factor
    (T60 kept within 0.1-6 s) and its direct sound (+-1 ms around the main peak) raised or lowered. The
    measured echo density, modes and colour stay, so each real space gives many plausible ones. Before a
    slower decay the response is cut where it reaches its noise floor, which would otherwise be raised
    with the tail."""
    h = h.astype(np.float32).copy()
    peak = int(np.argmax(np.abs(h)))
    t60, edc = decay_time(h, fs, peak)
    if t60 is not None:
        factor = float(np.exp(rng.uniform(np.log(stretch[0]), np.log(stretch[1]))))
        target = float(np.clip(t60 * factor, 0.1, 6.0))
        if target > t60:
            end = peak + noise_floor_onset(h[peak:], fs)
            # The new decay should still fall at least 40 dB before the cut.
            target = max(t60, min(target, 1.5 * (end - peak) / fs))
            n = min(end - peak, int(0.02 * fs))
            h = h[:end]
            h[end - n :] *= np.linspace(1.0, 0.0, n, dtype=np.float32)
        t = np.maximum(np.arange(len(h)) - peak, 0) / fs
        # Amplitude falls 60 dB per T60: change the rate from 60/t60 to 60/target dB per second.
        h *= (10.0 ** (3.0 * t * (1.0 / t60 - 1.0 / target))).astype(np.float32)
    w = int(0.001 * fs)
    lo, hi = max(0, peak - w), min(len(h), peak + w + 1)
    rest = np.concatenate([h[:lo], h[hi:]])
    g = 10 ** (rng.uniform(*direct_db) / 20)
    # The direct sound stays the main peak, so the early part is still measured from it.
    if len(rest):
        g = max(g, 1.05 * float(np.max(np.abs(rest))) / abs(float(h[peak])))
    h[lo:hi] *= np.float32(g)
    return h / np.float32(abs(h[peak]))


def simulate_varied_rir(rng, fs):
    """The training rooms: T60 0.1-6 s, DRR -15..+20 dB, a shoebox image-source early part (sometimes with
    added scattering) or irregular early reflections of a room that is no shoebox, a diffuse tail, and
    the colouration of a source and a microphone; the reverberant field has its own extra tilt (sources
    radiate less treble off axis than on)."""
    t60 = float(np.exp(rng.uniform(np.log(0.1), np.log(6.0))))
    drr_db = rng.uniform(-15.0, 20.0)
    # Larger spaces for longer decays, from a small booth to a church.
    size = np.exp(rng.uniform(np.log(2.0), np.log(8.0 + 6.0 * min(t60, 3.0))))
    dims = size * rng.uniform([0.7, 0.5, 0.3], [1.0, 1.0, 0.7])
    dims[2] = np.clip(dims[2], 2.2, 25.0)
    if rng.random() < 0.5:
        dist, amp = _shoebox_reflections(rng, dims, t60)
        if rng.random() < 0.5:
            sd, sa = _scattered_reflections(rng, dist.min(), t60)
            dist, amp = np.concatenate([dist, sd[1:]]), np.concatenate([amp, 0.5 * sa[1:]])
    else:
        distance = float(np.exp(rng.uniform(np.log(0.3), np.log(max(0.5, 0.6 * size)))))
        dist, amp = _scattered_reflections(rng, distance, t60)
    length = int((dist.min() / 343.0 + min(2.1 * t60, 4.0) + 0.05) * fs)
    h, t0 = _place_early(dist, amp, fs, length)
    direct_amp = h[t0]
    tail = _diffuse_tail(rng, fs, length, t0, t60, lo_range=(0.8, 1.6), hi_range=(0.25, 0.95))
    if rng.random() < 0.5:
        tail = colour(tail, rng, fs, max_db=3.0)
    h = _set_drr(_join_tail(h, tail, t0, fs), t0, fs, drr_db, direct_amp)
    return colour(h, rng, fs), {"t60": t60, "drr_db": drr_db}


def split_response(h, fs, early_ms=EARLY_MS):
    """(peak index, early part): the response up to early_ms after its main peak."""
    peak = int(np.argmax(np.abs(h)))
    return peak, h[: peak + int(early_ms * 1e-3 * fs)]


def reverberate(dry, h, fs):
    """(reverberant, early) aligned to the dry signal on the response's main peak, same length as dry."""
    peak, early_h = split_response(h, fs)
    full = fftconvolve(dry, h)[peak : peak + len(dry)]
    early = fftconvolve(dry, early_h)[peak : peak + len(dry)]
    return full.astype(np.float32), early.astype(np.float32)


class SpeechSource:
    def __init__(self, files):
        self.files = files
        self.info = {}

    def read(self, rng, fs, length, max_pause=0.6):
        """`length` samples of speech at fs: utterances joined with random pauses of digital silence of up to
        max_pause seconds (0: utterances joined as recorded, with their own pauses and noise floor)."""
        parts, total = [], 0
        while total < length:
            f = self.files[rng.integers(len(self.files))]
            x, sr = sf.read(f, dtype="float32", always_2d=True)
            x = x[:, 0]
            if len(x) > 8 * sr:
                start = rng.integers(0, len(x) - 6 * sr)
                x = x[start : start + 6 * sr]
            x = resample(x, sr, fs)
            rms = np.sqrt(np.mean(x**2)) + 1e-9
            x = x / rms * 10 ** (rng.uniform(-4, 4) / 20)  # utterance-to-utterance variation
            pause = np.zeros(int(rng.uniform(0.0, max_pause) * fs), dtype=np.float32)
            parts += [x, pause]
            total += len(x) + len(pause)
        y = np.concatenate(parts)
        start = rng.integers(0, max(1, len(y) - length))
        return y[start : start + length]


def coloured_noise(rng, n):
    m = next_fast_len(n, real=True)
    spec = np.fft.rfft(rng.standard_normal(m))
    f = np.arange(len(spec)) + 1.0
    slope = rng.uniform(0.0, 1.0)  # 0: white, 1: pink
    spec /= f ** (slope / 2)
    y = np.fft.irfft(spec, m)[:n]
    return (y / (np.sqrt(np.mean(y**2)) + 1e-12)).astype(np.float32)


class MixtureMaker:
    """Makes one sequence: band values of frames [lead, lead + T) and the targets of the frames 3 older."""

    def __init__(self, speech_files, rirs, frames, lead=12, p_measured=0.55, p441=0.25, pool=0,
                 p_colour_measured=0.3, p_reshape_measured=0.0, p_dull_onset=0.0, balanced=False,
                 reshape_direct_db=RESHAPE_DIRECT_DB):
        self.speech = SpeechSource(speech_files)
        self.rirs = rirs
        # Drawn by class and space rather than by response, so that a campaign with many positions or
        # channels of one space does not outweigh the rest.
        self.groups = balanced_groups(rirs) if balanced and rirs else None
        self.frames = frames
        self.lead = lead
        self.p_measured = p_measured
        self.p441 = p441
        self.p_colour_measured = p_colour_measured
        self.p_reshape_measured = p_reshape_measured
        self.reshape_direct_db = reshape_direct_db
        self.p_dull_onset = p_dull_onset
        # Simulated rooms are reused from a small pool that is slowly renewed (they cost as much as the
        # rest of a mixture); pool 0 simulates a new room every time.
        self.pool_size = pool
        self.pool = {}

    def simulated(self, rng, fs):
        if self.pool_size <= 0:
            return simulate_varied_rir(rng, fs)[0]
        pool = self.pool.setdefault(fs, [])
        if len(pool) < self.pool_size:
            pool.append(simulate_varied_rir(rng, fs)[0])
            return pool[-1]
        i = int(rng.integers(len(pool)))
        if rng.random() < 0.25:
            pool[i] = simulate_varied_rir(rng, fs)[0]
        return pool[i]

    def response(self, rng, fs):
        h = self.measured(rng, fs) if self.rirs and rng.random() < self.p_measured else self.simulated(rng, fs)
        # (No draw when an option is off, so that the validation sets stay what they were.)
        return dull_onset(h, rng, fs) if self.p_dull_onset > 0 and rng.random() < self.p_dull_onset else h

    def measured(self, rng, fs):
        if self.groups:
            spaces = list(self.groups.values())[rng.integers(len(self.groups))]
            space = spaces[rng.integers(len(spaces))]
            f, c = space[rng.integers(len(space))]
        else:
            f, c = self.rirs[rng.integers(len(self.rirs))]
        h = load_rir(f, c, fs)
        if self.p_reshape_measured > 0 and rng.random() < self.p_reshape_measured:
            h = reshape_measured(h, rng, fs, direct_db=self.reshape_direct_db)
        # Another source or microphone in the same room.
        return colour(h, rng, fs) if rng.random() < self.p_colour_measured else h

    def make_signals(self, rng, seconds=None):
        fs = 44100 if rng.random() < self.p441 else 48000
        total_frames = self.lead + self.frames
        length = total_frames * HOP + 1 if seconds is None else int(seconds * fs)
        dry = self.speech.read(rng, fs, length)
        h = self.response(rng, fs)
        reverb, early = reverberate(dry, h, fs)
        level = 10 ** (rng.uniform(-60.0, -12.0) / 20)
        noise = coloured_noise(rng, length) * 10 ** (-rng.uniform(25.0, 70.0) / 20)
        rms = np.sqrt(np.mean(reverb**2)) + 1e-9
        gain = level / rms
        mixture = (reverb + noise * rms) * gain
        early = early * gain
        return fs, dry * gain, early, mixture

    def make(self, rng, magnitudes=False):
        """(band values, targets) of one sequence; with magnitudes, also the mixture's and the early part's
        magnitudes of bins 0 to 333 in the frames the targets describe (for the loss on filtered sound)."""
        fs, dry, early, mixture = self.make_signals(rng)
        mix_spec = spectra(mixture)
        early_spec = spectra(early)
        mix_mags = np.abs(mix_spec).astype(np.float32)
        bands = band_values_from_magnitudes(mix_mags)
        ratio = band_ratio_db(early_spec, mix_spec - early_spec)
        target = ratio_to_target(ratio)
        a = self.lead
        t = self.frames
        described = slice(a - FRAME_DELAY, a + t - FRAME_DELAY)
        out = (bands[a : a + t], target[described])
        if magnitudes:
            early_mags = np.abs(early_spec[:, :NUM_GAIN_BINS]).astype(np.float32)
            out += (mix_mags[described, :NUM_GAIN_BINS].copy(), early_mags[described])
        return out
