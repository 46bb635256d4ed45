"""Quality benchmark: does the plug-in remove reverberation from held-out speech in held-out rooms?

Builds an evaluation set from speakers and rooms that training never sees (measured held-out rooms and
simulated rooms from their own random stream), renders it with quellar2-render at default settings, and
prints a table for the unprocessed input, a WPE baseline, the oracle (the plug-in's STFT and gain curve
with the true early-to-late ratio per bin) and Quellar2: frequency-weighted segmental SNR, cepstral
distance and log-likelihood ratio against the dry speech, and the SNR of STFT magnitudes against the early
part, all at 16 kHz, as the reference measures define and judge them (../shared/tools/quality-measures beside
the repository: measures.py and its README). Writes spectrogram plots (input, Quellar2, oracle, dry) of a few
clips as PNG, the tables (table.md), every figure (results.json) and the means and shares of the gap closed
of every group of clips (summary.json, for scripted comparisons).

Usage:
  bench/quality/run.sh                       (builds quellar2-render, then runs this)
  /usr/bin/python3 bench/quality/run_quality.py --render BUILD/quellar2-render [--out DIR (build/quality)]
  ... --python-weights resources/network_weights.txt   adds the plug-in's gain path emulated in Python
"""

import os

os.environ.setdefault("OMP_NUM_THREADS", "1")  # the machine is shared; threaded BLAS only slows this down

import argparse  # noqa: E402
import importlib.util  # noqa: E402
import json  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import soundfile as sf  # noqa: E402
from scipy.fft import irfft, next_fast_len, rfft  # noqa: E402
from scipy.signal import butter, resample_poly, sosfiltfilt, stft  # noqa: E402
from scipy.special import ndtri  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "training"))

import data  # noqa: E402
import rooms  # noqa: E402
from baselines import engine_istft, engine_stft, gain_function, oracle, wpe  # noqa: E402
from features import (  # noqa: E402
    BAND_OF_BIN,
    FRAME_DELAY,
    NUM_GAIN_BINS,
    _band_sums,
    band_ratio_db,
    band_values,
    ratio_to_target,
    spectra,
)

FS = 48000
HIGH_PASS = butter(4, 50.0, btype="highpass", fs=FS, output="sos")
MEASURES = [
    ("fwsegsnr", "FWSegSNR (dB) ^", True),
    ("cd", "Cepstral distance (dB) v", False),
    ("llr", "LLR v", False),
    ("magsnr", "Magnitude SNR vs early (dB) ^", True),
]


def present_rooms():
    """The present set's five measured rooms (channel 0 each), then simulated rooms."""
    rir = os.path.join(data.DATA_DIR, "rir")
    return [{"file": os.path.join(rir, rel), "channel": 0, "room": "measured " + rel, "class": None}
            for rel in rooms.PRESENT_SET_RIRS]


def spaces_set_rooms(count):
    """The earlier measured-spaces set: `count` responses of rooms.SPACE_SET_SPACES only, the classes
    (small, medium, long) in turn, the spaces of a class in turn, and each space's responses (every channel
    and position) in turn."""
    by_class = {c: {} for c in rooms.CLASSES}
    for f, c, space, rel in rooms.responses(data.DATA_DIR):
        if space in rooms.SPACE_SET_SPACES:
            by_class[rooms.SPACE_SET_SPACES[space]].setdefault(space, []).append((f, c, rel))
    chosen = []
    for i in range(count):
        cls = rooms.CLASSES[i % len(rooms.CLASSES)]
        spaces = sorted(by_class[cls])
        k = i // len(rooms.CLASSES)
        space = spaces[k % len(spaces)]
        f, c, rel = by_class[cls][space][(k // len(spaces)) % len(by_class[cls][space])]
        chosen.append({"file": f, "channel": c, "room": f"measured {rel} channel {c} ({space})", "class": cls,
                       "space": space, "campaign": rooms.campaign_of(rel)})
    return chosen


def rooms_in_turn(count, responses):
    """`count` of the given responses ((file, channel, space, path relative to rir/) each): the classes (small,
    medium, long) in turn; within a class the spaces in turn and each space's responses (every channel and
    position) in turn, except that every fourth clip of the small class is one ear of a dummy-head response
    (rooms.DUMMY_HEAD_CAMPAIGNS, both ears in turn) where the responses hold any."""
    by_class = {c: {} for c in rooms.CLASSES}
    dummy = []
    for f, c, space, rel in responses:
        if rooms.campaign_of(rel) in rooms.DUMMY_HEAD_CAMPAIGNS:
            dummy.append((f, c, rel, space))
        else:
            by_class[rooms.class_of(space, data.DATA_DIR)].setdefault(space, []).append((f, c, rel))
    chosen, turns = [], {c: 0 for c in rooms.CLASSES}
    for i in range(count):
        cls = rooms.CLASSES[i % len(rooms.CLASSES)]
        k = i // len(rooms.CLASSES)
        if cls == rooms.SMALL and dummy and k % 4 == 3:
            f, c, rel, space = dummy[(k // 4) % len(dummy)]
        else:
            spaces = sorted(by_class[cls])
            t = turns[cls]
            turns[cls] += 1
            space = spaces[t % len(spaces)]
            f, c, rel = by_class[cls][space][(t // len(spaces)) % len(by_class[cls][space])]
        chosen.append({"file": f, "channel": c, "room": f"measured {rel} channel {c} ({space})", "class": cls,
                       "space": space, "campaign": rooms.campaign_of(rel)})
    return chosen


def measured_rooms(count):
    """The measured-rooms set: `count` responses of the held-out campaigns only (rooms.HELD_OUT_CAMPAIGNS),
    drawn in turn (rooms_in_turn)."""
    return rooms_in_turn(count, [r for r in rooms.responses(data.DATA_DIR)
                                 if rooms.campaign_of(r[3]) in rooms.HELD_OUT_CAMPAIGNS])


def training_rooms(count):
    """The training set (the fit gauge): `count` of the responses training uses (data.rir_split, which keeps
    the held-out campaigns out), drawn exactly as the measured-rooms set's (rooms_in_turn)."""
    train = set(data.rir_split()[0])
    return rooms_in_turn(count, [r for r in rooms.responses(data.DATA_DIR) if (r[0], r[1]) in train])


# Clips of each set: the function of its rooms (given the count, but the present set's fixed list), its
# default count and seed. The training set is drawn like the measured-rooms set with a seed of its own.
SETS = {
    "present": (lambda count: present_rooms(), 12, 20261214),
    "measured": (measured_rooms, 60, 20261216),
    "spaces": (spaces_set_rooms, 48, 20261215),
    "training": (training_rooms, 60, 20261217),
}


def speech_files(which):
    """The recordings a set speaks: the held-out speakers (data.speech_split), but for the training set the
    training speakers of the same corpora (those with held-out speakers; the training-only sets are no
    material for figures)."""
    train_files, val_files = data.speech_split()
    if which != "training":
        return val_files
    corpora = {data.speaker_of(f)[0] for f in val_files}
    return [f for f in train_files if data.speaker_of(f)[0] in corpora]


def band_limited_turn(which, i):
    """True for the clips of the measured-rooms and training sets that speak AN4 speakers only: every third
    round of clips (one clip of each class)."""
    return which in ("measured", "training") and (i // len(rooms.CLASSES)) % 3 == 2


def build_eval_set(out_dir, count, seconds, seed, which="present"):
    """Writes clips/<i>_{input,dry,early}.wav; returns the list of clip descriptions. In the measured-rooms
    and training sets every third round of clips speaks AN4 speakers only (16 kHz recordings: speech
    band-limited to 8 kHz); the other sets draw from every held-out speaker, as they always did. The dry
    file is the reference of the frame measures: the dry speech delayed and scaled like the direct path
    (the response's main peak, on which the reverberant and early signals are aligned)."""
    os.makedirs(os.path.join(out_dir, "clips"), exist_ok=True)
    files = speech_files(which)
    measured = SETS[which][0](count)
    rng = np.random.default_rng(seed)
    speech = data.SpeechSource(files)
    an4 = data.SpeechSource([f for f in files if data.speaker_of(f)[0] == "an4"])
    clips = []
    for i in range(count):
        length = int(seconds * FS)
        # Utterances as recorded, without inserted digital silence: a dry reference of exact zeros would
        # make the frame measures weigh the noise floor of the pauses rather than the reverberation.
        band_limited = band_limited_turn(which, i)
        dry = (an4 if band_limited else speech).read(rng, FS, length, max_pause=0.0)
        # Sub-audio rumble of some recordings (boosted by the rooms' low-frequency gain) is not speech; left
        # in, it would dominate the magnitude measures, and the plug-in always removes bin 0.
        dry = sosfiltfilt(HIGH_PASS, dry).astype(np.float32)
        cls = None
        about = {}
        if i < len(measured):
            about = dict(measured[i])
            h = data.load_rir(about.pop("file"), about.pop("channel"), FS)
            room, cls = about.pop("room"), about.pop("class")
        else:
            h, info = data.simulate_rir(rng, FS)
            room = f"simulated T60 {info['t60']:.2f} s, DRR {info['drr_db']:+.0f} dB"
        reverb, early = data.reverberate(dry, h, FS)
        direct = float(h[data.split_response(h, FS)[0]])
        rms = np.sqrt(np.mean(reverb**2)) + 1e-12
        noise = data.coloured_noise(rng, length) * rms * 10 ** (-50.0 / 20)
        gain = 10 ** (-26.0 / 20) / rms
        mixture = (reverb + noise) * gain
        name = f"{i:02d}"
        for kind, sig in (("input", mixture), ("dry", dry * gain * direct), ("early", early * gain)):
            sf.write(os.path.join(out_dir, "clips", f"{name}_{kind}.wav"), sig.astype(np.float32), FS, subtype="FLOAT")
        clips.append({"name": name, "room": room, "class": cls, "an4": band_limited, **about})
    return clips


def network_logits(mixture, model):
    """The network's outputs on every frame of the mixture (the C++ network's within 1e-4)."""
    import torch

    with torch.no_grad():
        return model(torch.from_numpy(band_values(mixture)[None]))[0].double().numpy()


def python_gains(logits):
    """Per-bin gains [frames][334] of the plug-in's gain path at default settings, emulated: sigmoid, ratio,
    gain curve, sensitivity exponent of the default 50, no floor, no smoothing."""
    p = 1.0 / (1.0 + np.exp(-logits))
    db = 5.0 + 22.0 * ndtri(np.clip(p, 1e-12, 1 - 1e-12))
    g = gain_function(db)[:, BAND_OF_BIN]
    g[:, 0] = 0.0
    e = np.exp(np.log((50.0 + 50.0) / 150.0) / 0.26) * 3.8 + 0.2
    return g**e


def apply_gains(mixture, g):
    """The engine's use of the gains: those of output frame n on the frame three hops older, the bins above
    the 334 with the squared mean of the top 15 (as the plug-in fills them), overlap-add."""
    spectrum = engine_stft(np.concatenate([mixture, np.zeros(2048, dtype=np.float32)]))
    gains = np.ones((spectrum.shape[0], spectrum.shape[1]))
    n = min(g.shape[0] - FRAME_DELAY, spectrum.shape[0])
    tail = (g[:, NUM_GAIN_BINS - 15 : NUM_GAIN_BINS].sum(axis=1) * 0.0625) ** 2
    gains[:n, :NUM_GAIN_BINS] = g[FRAME_DELAY : FRAME_DELAY + n]
    gains[:n, NUM_GAIN_BINS:] = tail[FRAME_DELAY : FRAME_DELAY + n, None]
    return engine_istft(spectrum * gains, len(mixture)), gains[:, :NUM_GAIN_BINS]


def python_plugin(mixture, model):
    """The plug-in's gain path at default settings, emulated: network on every frame, gains of frame n
    applied to frame n - 3."""
    return apply_gains(mixture, python_gains(network_logits(mixture, model)))[0]


def true_ratios(mixture, early):
    """The training target's per-band early-to-late ratio (dB) of every frame, and the band powers."""
    mix_spec, early_spec = spectra(mixture), spectra(early)
    power = _band_sums(np.abs(mix_spec[:, :NUM_GAIN_BINS]) ** 2)
    return band_ratio_db(early_spec, mix_spec - early_spec), power


def perfect_outputs(ratio):
    """The outputs a perfect network would give: output n carries the true ratio of frame n - 3 (the
    first three pass everything)."""
    p = np.clip(ratio_to_target(ratio).astype(np.float64), 1e-7, 1 - 1e-7)
    logits = np.full(ratio.shape, 16.0)
    logits[FRAME_DELAY:] = np.log(p / (1 - p))[: len(ratio) - FRAME_DELAY]
    return logits


def netprobe_gains(netprobe, logits, work_path):
    """The C++ gain stage, shaping and smoothing at default settings applied to given outputs."""
    logits.astype("<f4").tofile(work_path + ".outputs")
    run = subprocess.run([netprobe, "--gains-from-outputs", work_path + ".outputs", "--rate", str(FS),
                          "--out", work_path + ".gains"], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"quellar2-netprobe failed: {run.stderr.strip()}")
    g = np.fromfile(work_path + ".gains", dtype="<f4").reshape(-1, NUM_GAIN_BINS).astype(np.float64)
    os.remove(work_path + ".outputs")
    os.remove(work_path + ".gains")
    return g


RATIO_CLASSES = (("below -10 dB", -np.inf, -10.0), ("-10 to 0 dB", -10.0, 0.0), ("above 0 dB", 0.0, np.inf))


def error_analysis(mixture, early, logits, applied):
    """Where the estimate goes wrong, in the loudest fifth of the (frame, band) cells of the clip: the
    estimated minus the true early-to-late ratio (dB), overall and by the true ratio; and in the loudest
    fifth of the (frame, bin) cells the plug-in's gain against the oracle's (dB, both floored at -60 dB),
    by the true ratio of the bin. Returns sums and counts, so that clips can be pooled."""
    ratio, power = true_ratios(mixture, early)
    frames = min(len(ratio), len(logits) - FRAME_DELAY)
    p = np.clip(1.0 / (1.0 + np.exp(-logits[FRAME_DELAY : FRAME_DELAY + frames])), 1e-12, 1 - 1e-12)
    estimate = 5.0 + 22.0 * ndtri(p)
    ratio, power = ratio[:frames], power[:frames]
    loud = power >= np.quantile(power, 0.8)
    out = {"ratio_error": [float(np.sum((estimate - ratio)[loud])), int(loud.sum())]}
    for name, lo, hi in RATIO_CLASSES:
        m = loud & (ratio >= lo) & (ratio < hi)
        out["ratio_error " + name] = [float(np.sum((estimate - ratio)[m])), int(m.sum())]
    pad = np.zeros(2048, dtype=np.float32)
    y = engine_stft(np.concatenate([mixture, pad]))[:, :NUM_GAIN_BINS]
    e = engine_stft(np.concatenate([early, pad]))[:, :NUM_GAIN_BINS]
    n = min(len(y), len(applied))
    bin_ratio = 10.0 * np.log10((np.abs(e[:n]) ** 2 + 1e-20) / (np.abs(y[:n] - e[:n]) ** 2 + 1e-20))
    db = lambda g: 20.0 * np.log10(np.maximum(g, 1e-3))  # noqa: E731
    diff = db(applied[:n]) - db(gain_function(bin_ratio))
    bin_power = np.abs(y[:n]) ** 2
    loud = bin_power >= np.quantile(bin_power, 0.8)
    for name, lo, hi in RATIO_CLASSES:
        m = loud & (bin_ratio >= lo) & (bin_ratio < hi)
        out["gain_vs_oracle " + name] = [float(np.sum(diff[m])), int(m.sum())]
        out["share " + name] = [int(m.sum()), int(loud.sum())]
    return out


MEASURES_PATH = os.path.normpath(os.path.join(HERE, "..", "..", "..", "shared", "tools", "quality-measures",
                                             "measures.py"))
JUDGING_RATE = 16000
MAX_LAG = JUDGING_RATE // 4  # latency sought by the alignment, either way (samples at 16 kHz)
_REFERENCE = []


def reference_measures():
    """The reference definitions of the measures, measures.py of ../shared/tools/quality-measures beside the
    repository (used from there, never copied), loaded once per process."""
    if not _REFERENCE:
        if not os.path.isfile(MEASURES_PATH):
            sys.exit(f"the reference quality measures are missing: {MEASURES_PATH} not found (the folder "
                     "shared/tools/quality-measures beside the repository)")
        spec = importlib.util.spec_from_file_location("quality_measures", MEASURES_PATH)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        _REFERENCE.append(module)
    return _REFERENCE[0]


def to16(x):
    """A 48 kHz signal at the judging rate, as the reference measures' README brings it there."""
    return resample_poly(np.asarray(x, dtype=np.float64), 1, 3)


def align(y, x):
    """(y lined up with x, lag): y shifted by the lag of the cross-correlations' peak (within MAX_LAG either
    way; positive when y comes late), cut or padded to the length of x."""
    n = next_fast_len(len(x) + len(y), real=True)
    c = irfft(rfft(y, n) * np.conj(rfft(x, n)), n)
    lags = np.arange(-MAX_LAG, MAX_LAG + 1)
    lag = int(lags[np.argmax(c[lags])])
    shifted = y[lag:] if lag >= 0 else np.concatenate([np.zeros(-lag), y])
    return np.pad(shifted[: len(x)], (0, max(0, len(x) - len(shifted)))), lag


def judge(dry16, early16, input16, y):
    """The four measures of one system's 48 kHz output, with the lag its alignment to the input removed:
    FWSegSNR, cepstral distance and LLR against the dry speech, magnitude SNR against the early part."""
    m = reference_measures()
    y16, lag = align(to16(y), input16)
    y16 = y16[: len(dry16)]
    return {
        "fwsegsnr": m.fwsegsnr(dry16, y16, JUDGING_RATE),
        "cd": m.cepstral_distance(dry16, y16, JUDGING_RATE),
        "llr": m.llr(dry16, y16, JUDGING_RATE),
        "magsnr": m.spectral_snr(early16, y16, JUDGING_RATE),
    }, lag


def spectrogram_plot(path, title, signals):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(signals), 1, figsize=(11, 2.4 * len(signals)), sharex=True)
    for ax, (label, x) in zip(axes, signals):
        _, _, s = stft(to16(x), nperseg=512, noverlap=384)
        db = 20 * np.log10(np.abs(s) + 1e-9)
        top = db.max()
        ax.imshow(db, origin="lower", aspect="auto", vmin=top - 80, vmax=top, cmap="magma",
                  extent=[0, s.shape[1] * 128 / 16000, 0, 8])
        ax.set_ylabel("kHz")
        ax.set_title(label, fontsize=9, loc="left")
    axes[-1].set_xlabel("s")
    fig.suptitle(title, fontsize=10)
    fig.tight_layout()
    fig.savefig(path, dpi=80)
    plt.close(fig)


_MODEL = {}


def plugin_model(path):
    """The network of a weight literal file, loaded once per process."""
    if path not in _MODEL:
        import torch

        torch.set_num_threads(1)
        from export import load_weights

        _MODEL[path] = load_weights(path).eval()
    return _MODEL[path]


def evaluate_clip(clip, args, systems):
    """Renders and measures one clip: ({system: measures}, {system: lag removed by the alignment}, error
    analysis of the network or None)."""
    base = os.path.join(args.out, "clips", clip["name"])
    mixture, _ = sf.read(base + "_input.wav", dtype="float32")
    dry, _ = sf.read(base + "_dry.wav", dtype="float32")
    early, _ = sf.read(base + "_early.wav", dtype="float32")
    dry16, early16, input16 = to16(dry), to16(early), to16(mixture)
    outputs = {"unprocessed": mixture}
    if "WPE" in systems:
        outputs["WPE"] = resample_poly(wpe(to16(mixture)), 3, 1)[: len(mixture)]
    outputs["oracle"] = oracle(mixture, early)
    if args.render:
        out_path = base + "_quellar2.wav"
        run = subprocess.run([args.render, base + "_input.wav", out_path], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"quellar2-render failed on {base}_input.wav: {run.stderr.strip()}")
        y, sr = sf.read(out_path, dtype="float32", always_2d=True)
        if sr != FS or y.shape[0] != len(mixture):
            sys.exit(f"{out_path}: rate {sr} and length {y.shape[0]} differ from the input")
        outputs["Quellar2"] = y[:, 0]
    if args.python_weights:
        outputs["Quellar2 (Python emulation)"] = python_plugin(mixture, plugin_model(args.python_weights))
    if args.netprobe:
        ratio, _ = true_ratios(mixture, early)
        g = netprobe_gains(args.netprobe, perfect_outputs(ratio), base)
        outputs["perfect estimate"] = apply_gains(mixture, g)[0]
    analysis = None
    if args.analysis_weights:
        logits = network_logits(mixture, plugin_model(args.analysis_weights))
        analysis = error_analysis(mixture, early, logits, apply_gains(mixture, python_gains(logits))[1])
    if int(clip["name"]) < args.plots:
        shown = [("input (reverberant)", mixture)]
        key = "Quellar2" if "Quellar2" in outputs else ("Quellar2 (Python emulation)" if args.python_weights else None)
        if key:
            shown.append((key, outputs[key]))
        shown += [("oracle", outputs["oracle"]), ("dry", dry)]
        spectrogram_plot(os.path.join(args.out, f"spectrogram_{clip['name']}.png"), f"clip {clip['name']}: {clip['room']}", shown)
    judged = {s: judge(dry16, early16, input16, outputs[s]) for s in systems}
    return {s: m for s, (m, _) in judged.items()}, {s: lag for s, (_, lag) in judged.items()}, analysis


def analysis_table(groups, per_clip_analysis):
    """Markdown table of the pooled error analysis of each group of clips."""
    cols = ["ratio_error"] + [f"ratio_error {n}" for n, _, _ in RATIO_CLASSES] + \
        [f"gain_vs_oracle {n}" for n, _, _ in RATIO_CLASSES] + [f"share {n}" for n, _, _ in RATIO_CLASSES]
    lines = ["| clips | estimated − true ratio, loudest fifth of bands (dB) | by true ratio: below −10 / −10 to 0 / "
             "above 0 dB | gain − oracle's gain, loudest fifth of bins, by true ratio (dB) | share of those bins "
             "by true ratio |", "|---|---|---|---|---|"]
    for name, idx in groups:
        pooled = {c: np.sum([per_clip_analysis[i][c] for i in idx], axis=0) for c in cols}
        mean = {c: pooled[c][0] / pooled[c][1] if pooled[c][1] else float("nan") for c in cols}
        by = lambda kind, fmt: " / ".join(fmt.format(mean[f"{kind} {n}"]) for n, _, _ in RATIO_CLASSES)  # noqa: E731
        lines.append(f"| {name} ({len(idx)}) | {mean['ratio_error']:+.1f} | {by('ratio_error', '{:+.1f}')} | "
                     f"{by('gain_vs_oracle', '{:+.1f}')} | {by('share', '{:.2f}')} |")
    return "\n".join(lines)


def clip_groups(which, clips):
    """(name, clip indices) of every group of clips that gets its own tables."""
    groups = [("all", list(range(len(clips))))]
    if which != "present":
        groups += [(c, [i for i, clip in enumerate(clips) if clip["class"] == c]) for c in rooms.CLASSES]
    if which in ("measured", "training"):
        groups += [(f"campaign {k}", [i for i, clip in enumerate(clips) if clip["campaign"] == k])
                   for k in sorted({clip["campaign"] for clip in clips if clip.get("campaign")})]
        groups += [("AN4 speech", [i for i, clip in enumerate(clips) if clip["an4"]]),
                   ("dummy head, one ear", [i for i, clip in enumerate(clips)
                                            if clip.get("campaign") in rooms.DUMMY_HEAD_CAMPAIGNS])]
    return [(name, idx) for name, idx in groups if idx]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--render", help="path of quellar2-render (omit to skip the plug-in row)")
    ap.add_argument("--python-weights", help="weight literal file: add the plug-in's gain path emulated in Python")
    ap.add_argument("--out", default=os.path.normpath(os.path.join(HERE, "..", "..", "build", "quality")),
                    help="output folder (default build/quality in the checkout)")
    ap.add_argument("--netprobe", help="path of quellar2-netprobe: adds the perfect-estimate row (the true "
                    "per-band ratios through the plug-in's C++ gain path)")
    ap.add_argument("--analysis-weights", help="weight literal file: adds the error analysis of its network")
    ap.add_argument("--set", choices=sorted(SETS), default="present",
                    help="present: five held-out measured and seven simulated rooms; measured: the held-out "
                    "measurement campaigns only, with tables per class of space (small, medium, long), per "
                    "campaign, for the AN4 and the dummy-head clips; spaces: the earlier set of held-out spaces; "
                    "training: drawn exactly like measured, but from training responses and training speakers "
                    "(how well the network fits what it learnt from, beside the held-out figures)")
    ap.add_argument("--clips", type=int, help="default " + ", ".join(f"{v[1]} ({k})" for k, v in SETS.items()))
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--seed", type=int, help="default " + ", ".join(f"{v[2]} ({k})" for k, v in SETS.items()))
    ap.add_argument("--plots", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=1, help="clips measured in parallel processes")
    ap.add_argument("--no-wpe", action="store_true", help="leave out the WPE row (quicker model comparisons)")
    ap.add_argument("--check", action="store_true", help="only check that the data and the reference measures "
                    "are there (run.sh does, before it builds)")
    args = ap.parse_args()

    # Both live beside the repository, not in it: say so in one line, before any work, rather than fail deep
    # in the set's making.
    for folder in ("speech", "rir"):
        if not os.path.isdir(os.path.join(data.DATA_DIR, folder)):
            sys.exit(f"the evaluation data are missing: {os.path.normpath(os.path.join(data.DATA_DIR, folder))} "
                     "not found (the folder shared/data beside the repository, or QUELLAR2_DATA_DIR)")
    reference_measures()
    if args.check:
        return

    if args.clips is None:
        args.clips = SETS[args.set][1]
    if args.seed is None:
        args.seed = SETS[args.set][2]
    t0 = time.time()
    clips = build_eval_set(args.out, args.clips, args.seconds, args.seed, args.set)
    systems = ["unprocessed", "oracle"] if args.no_wpe else ["unprocessed", "WPE", "oracle"]
    if args.render:
        systems.append("Quellar2")
    if args.python_weights:
        systems.append("Quellar2 (Python emulation)")
    if args.netprobe:
        systems.append("perfect estimate")
    work = [(clip, args, systems) for clip in clips]
    if args.jobs > 1:
        import multiprocessing

        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            per_clip = pool.starmap(evaluate_clip, work)
    else:
        per_clip = [evaluate_clip(*w) for w in work]
    analyses = [a for _, _, a in per_clip]
    results = {s: [r[s] for r, _, _ in per_clip] for s in systems}
    lags = {s: [lag[s] for _, lag, _ in per_clip] for s in systems}
    seconds = time.time() - t0

    groups = clip_groups(args.set, clips)
    summary = {name: summarise(results, systems, idx) for name, idx in groups}
    print(f"{len(clips)} clips of {args.seconds:.0f} s at 48 kHz, set {args.set}, seed {args.seed} ({seconds:.0f} s)")
    for c in clips:
        print(f"  clip {c['name']}: {c['room']}")
    text = []
    for name, idx in groups:
        means, table, verdict = summary[name]
        text += [f"### {name} ({len(idx)} clips)", "", table, ""]
        for key, v in verdict.items():
            line = f"{key}: share of the unprocessed-to-oracle gap closed: magnitude SNR " \
                   f"{v['gap_closed']['magsnr']:.2f}, cepstral distance {v['gap_closed']['cd']:.2f}"
            if v["beats_wpe_on_every_measure"] is not None:
                line += f"; beats WPE on every measure: {v['beats_wpe_on_every_measure']}"
            text += [line, ""]
    text += ["### Shares of the gap closed", "", shares_table(groups, summary, systems), ""]
    shifted = {s: sorted({lag for lag in v if lag}) for s, v in lags.items() if any(v)}
    if shifted:
        text += [f"Lags removed by the alignment (samples at 16 kHz): {shifted}", ""]
    if args.analysis_weights:
        text += ["### Error analysis of the network", "", analysis_table(groups, analyses), ""]
    print("\n".join(text))
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"set": args.set, "seed": args.seed, "clips": clips, "per_clip": results, "lags": lags,
                   "analysis": analyses, "means": {k: v[0] for k, v in summary.items()},
                   "verdict": {k: v[2] for k, v in summary.items()}}, f, indent=1)
    with open(os.path.join(args.out, "summary.json"), "w") as f:
        json.dump(summary_record(args, systems, groups, summary, seconds), f, indent=1)
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write("\n".join(text))


BASELINES = ("unprocessed", "oracle")


def summarise(results, systems, idx):
    """(means per system and measure, markdown table, verdict per system other than the unprocessed input
    and the oracle) over the clips idx. A share of the gap is (system − unprocessed) / (oracle −
    unprocessed), which is the right sign for the cepstral distance too, where lower is better."""
    means = {s: {m: float(np.mean([results[s][i][m] for i in idx])) for m, _, _ in MEASURES} for s in systems}
    lines = ["| system | " + " | ".join(label for _, label, _ in MEASURES) + " |",
             "|---|" + "---|" * len(MEASURES)]
    for s in systems:
        lines.append(f"| {s} | " + " | ".join(f"{means[s][m]:.3f}" for m, _, _ in MEASURES) + " |")
    verdict = {}
    for key in [s for s in systems if s not in BASELINES]:
        q, u, o = means[key], means["unprocessed"], means["oracle"]
        w = means.get("WPE")
        behind = [m for m, _, up in MEASURES if w is not None and not ((q[m] > w[m]) if up else (q[m] < w[m]))]
        gap = {m: (q[m] - u[m]) / (o[m] - u[m]) if o[m] != u[m] else float("nan") for m in ("magsnr", "cd")}
        verdict[key] = {"beats_wpe_on_every_measure": None if w is None or key == "WPE" else not behind,
                        "behind_wpe_on": behind if w is not None and key != "WPE" else None, "gap_closed": gap}
    return means, "\n".join(lines), verdict


def shares_table(groups, summary, systems):
    """One line per group of clips: the magnitude SNR and cepstral distance of the unprocessed input, the
    oracle and every other system, the share of the gap each closes, and whether the plug-in beats WPE."""
    rated = [s for s in systems if s not in BASELINES]
    plugin = next((s for s in ("Quellar2", "Quellar2 (Python emulation)") if s in systems), None)
    names = " / ".join(list(BASELINES) + rated)
    head = "| clips | n |"
    for label in ("magnitude SNR (dB)", "cepstral distance (dB)"):
        head += f" {label}: {names} |" + "".join(f" share, {s} |" for s in rated)
    if plugin and "WPE" in systems:
        head += f" {plugin} beats WPE on all four |"
    lines = [head, "|" + "---|" * head.count(" |")]
    for name, idx in groups:
        means, _, verdict = summary[name]
        row = f"| {name} | {len(idx)} |"
        for m in ("magsnr", "cd"):
            row += " " + " / ".join(f"{means[s][m]:.2f}" for s in list(BASELINES) + rated) + " |"
            row += "".join(f" {verdict[s]['gap_closed'][m]:.2f} |" for s in rated)
        if plugin and "WPE" in systems:
            behind = verdict[plugin]["behind_wpe_on"]
            row += " yes |" if not behind else f" no ({', '.join(behind)}) |"
        lines.append(row)
    return "\n".join(lines)


def summary_record(args, systems, groups, summary, seconds):
    """The machine-readable summary: per group of clips the mean of every measure per system and the share
    of the unprocessed-to-oracle gap each system closes on the magnitude SNR and the cepstral distance."""
    return {
        "set": args.set, "seed": args.seed, "clips": args.clips, "seconds_per_clip": args.seconds,
        "python_weights": args.python_weights, "render": args.render, "systems": systems,
        "measures": {m: label for m, label, _ in MEASURES}, "measures_path": MEASURES_PATH,
        "runtime_seconds": round(seconds, 1),
        "groups": {name: {"n": len(idx), "means": summary[name][0],
                          "share_of_gap": {s: v["gap_closed"] for s, v in summary[name][2].items()},
                          "beats_wpe_on_every_measure": {s: v["beats_wpe_on_every_measure"]
                                                         for s, v in summary[name][2].items()}}
                   for name, idx in groups},
    }


if __name__ == "__main__":
    main()
