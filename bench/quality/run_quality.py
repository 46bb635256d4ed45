"""Quality benchmark: does the plug-in remove reverberation from held-out speech in held-out rooms?

Builds an evaluation set from speakers and rooms that training never sees (measured held-out rooms and
simulated rooms from their own random stream), renders it with quellar2-render at default settings, and
prints a table for the unprocessed input, a WPE baseline, the oracle (the plug-in's STFT and gain curve
with the true early-to-late ratio per bin) and Quellar2: frequency-weighted segmental SNR, cepstral
distance and log-likelihood ratio against the dry speech, and the SNR of STFT magnitudes against the early
part, all at 16 kHz. Writes spectrogram plots (input, Quellar2, oracle, dry) of a few clips as PNG.

Usage:
  bench/quality/run.sh                       (builds quellar2-render, then runs this)
  /usr/bin/python3 bench/quality/run_quality.py --render BUILD/quellar2-render [--out /work/quality-out]
  ... --python-weights resources/network_weights.txt   adds the plug-in's gain path emulated in Python
"""

import os

os.environ.setdefault("OMP_NUM_THREADS", "1")  # the machine is shared; threaded BLAS only slows this down

import argparse  # noqa: E402
import json  # noqa: E402
import subprocess  # noqa: E402
import sys  # noqa: E402
import time  # noqa: E402

import numpy as np  # noqa: E402
import soundfile as sf  # noqa: E402
from scipy.signal import butter, resample_poly, sosfiltfilt  # noqa: E402
from scipy.special import ndtri  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "training"))

import data  # noqa: E402
import metrics  # noqa: E402
import rooms  # noqa: E402
from baselines import engine_istft, engine_stft, gain_function, oracle, wpe  # noqa: E402
from features import BAND_OF_BIN, FRAME_DELAY, NUM_GAIN_BINS, band_values  # noqa: E402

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
    return [(os.path.join(rir, rel), 0, "measured " + rel, None) for rel in rooms.PRESENT_SET_RIRS]


def measured_rooms(count):
    """`count` responses of the held-out measured spaces only: the classes (small, medium, long) in turn,
    the spaces of a class in turn, and each space's responses (every channel and position) in turn."""
    by_class = {c: {} for c in rooms.CLASSES}
    for f, c, space, rel in rooms.responses(data.DATA_DIR):
        if rooms.is_held_out(space):
            by_class[rooms.HELD_OUT_SPACES[space]].setdefault(space, []).append((f, c, rel))
    chosen = []
    for i in range(count):
        cls = rooms.CLASSES[i % len(rooms.CLASSES)]
        spaces = sorted(by_class[cls])
        k = i // len(rooms.CLASSES)
        space = spaces[k % len(spaces)]
        f, c, rel = by_class[cls][space][(k // len(spaces)) % len(by_class[cls][space])]
        chosen.append((f, c, f"measured {rel} channel {c} ({space})", cls))
    return chosen


def build_eval_set(out_dir, count, seconds, seed, which="present"):
    """Writes clips/<i>_{input,dry,early}.wav; returns the list of clip descriptions."""
    os.makedirs(os.path.join(out_dir, "clips"), exist_ok=True)
    _, val_files = data.speech_split()
    measured = present_rooms() if which == "present" else measured_rooms(count)
    rng = np.random.default_rng(seed)
    speech = data.SpeechSource(val_files)
    clips = []
    for i in range(count):
        length = int(seconds * FS)
        # Utterances as recorded, without inserted digital silence: a dry reference of exact zeros would
        # make the frame measures weigh the noise floor of the pauses rather than the reverberation.
        dry = speech.read(rng, FS, length, max_pause=0.0)
        # Sub-audio rumble of some recordings (boosted by the rooms' low-frequency gain) is not speech; left
        # in, it would dominate the magnitude measures, and the plug-in always removes bin 0.
        dry = sosfiltfilt(HIGH_PASS, dry).astype(np.float32)
        cls = None
        if i < len(measured):
            f, c, room, cls = measured[i]
            h = data.load_rir(f, c, FS)
        else:
            h, info = data.simulate_rir(rng, FS)
            room = f"simulated T60 {info['t60']:.2f} s, DRR {info['drr_db']:+.0f} dB"
        reverb, early = data.reverberate(dry, h, FS)
        rms = np.sqrt(np.mean(reverb**2)) + 1e-12
        noise = data.coloured_noise(rng, length) * rms * 10 ** (-50.0 / 20)
        gain = 10 ** (-26.0 / 20) / rms
        mixture = (reverb + noise) * gain
        name = f"{i:02d}"
        for kind, sig in (("input", mixture), ("dry", dry * gain), ("early", early * gain)):
            sf.write(os.path.join(out_dir, "clips", f"{name}_{kind}.wav"), sig.astype(np.float32), FS, subtype="FLOAT")
        clips.append({"name": name, "room": room, "class": cls})
    return clips


def python_plugin(mixture, model):
    """The plug-in's gain path at default settings, emulated: network on every frame, gains of frame n
    applied to frame n - 3, sensitivity exponent of the default 50, no floor, no smoothing."""
    import torch

    bands = band_values(mixture)
    with torch.no_grad():
        logits = model(torch.from_numpy(bands[None]))[0].double().numpy()
    p = 1.0 / (1.0 + np.exp(-logits))
    db = 5.0 + 22.0 * ndtri(np.clip(p, 1e-12, 1 - 1e-12))
    g_band = gain_function(db)
    g = g_band[:, BAND_OF_BIN]
    g[:, 0] = 0.0
    e = np.exp(np.log((50.0 + 50.0) / 150.0) / 0.26) * 3.8 + 0.2
    g = g**e
    spec = engine_stft(np.concatenate([mixture, np.zeros(2048, dtype=np.float32)]))
    gains = np.ones((spec.shape[0], spec.shape[1]))
    n = min(g.shape[0] - FRAME_DELAY, spec.shape[0])
    tail = (g[:, NUM_GAIN_BINS - 15 : NUM_GAIN_BINS].sum(axis=1) * 0.0625) ** 2
    gains[:n, :NUM_GAIN_BINS] = g[FRAME_DELAY : FRAME_DELAY + n]
    gains[:n, NUM_GAIN_BINS:] = tail[FRAME_DELAY : FRAME_DELAY + n, None]
    return engine_istft(spec * gains, len(mixture))


def to16(x):
    return resample_poly(np.asarray(x, dtype=np.float64), 1, 3)


def measure(dry16, early16, y):
    y16 = to16(y)
    return {
        "fwsegsnr": metrics.fw_seg_snr(dry16, y16),
        "cd": metrics.cepstral_distance(dry16, y16),
        "llr": metrics.log_likelihood_ratio(dry16, y16),
        "magsnr": metrics.magnitude_snr(early16, y16),
    }


def spectrogram_plot(path, title, signals):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(len(signals), 1, figsize=(11, 2.4 * len(signals)), sharex=True)
    for ax, (label, x) in zip(axes, signals):
        s = metrics.stft16(to16(x))
        db = 20 * np.log10(np.abs(s).T + 1e-9)
        top = db.max()
        ax.imshow(db, origin="lower", aspect="auto", vmin=top - 80, vmax=top, cmap="magma",
                  extent=[0, s.shape[0] * 128 / 16000, 0, 8])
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
    """Renders and measures one clip: {system: measures}."""
    base = os.path.join(args.out, "clips", clip["name"])
    mixture, _ = sf.read(base + "_input.wav", dtype="float32")
    dry, _ = sf.read(base + "_dry.wav", dtype="float32")
    early, _ = sf.read(base + "_early.wav", dtype="float32")
    dry16, early16 = to16(dry), to16(early)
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
    if int(clip["name"]) < args.plots:
        shown = [("input (reverberant)", mixture)]
        key = "Quellar2" if "Quellar2" in outputs else ("Quellar2 (Python emulation)" if args.python_weights else None)
        if key:
            shown.append((key, outputs[key]))
        shown += [("oracle", outputs["oracle"]), ("dry", dry)]
        spectrogram_plot(os.path.join(args.out, f"spectrogram_{clip['name']}.png"), f"clip {clip['name']}: {clip['room']}", shown)
    return {s: measure(dry16, early16, outputs[s]) for s in systems}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--render", help="path of quellar2-render (omit to skip the plug-in row)")
    ap.add_argument("--python-weights", help="weight literal file: add the plug-in's gain path emulated in Python")
    ap.add_argument("--out", default="/work/quality-out")
    ap.add_argument("--set", choices=["present", "measured"], default="present",
                    help="present: five held-out measured and seven simulated rooms; measured: held-out measured "
                    "spaces only, with a table per class of space (small, medium, long)")
    ap.add_argument("--clips", type=int, help="default 12 (present) or 48 (measured)")
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--seed", type=int, help="default 20261214 (present) or 20261215 (measured)")
    ap.add_argument("--plots", type=int, default=3)
    ap.add_argument("--jobs", type=int, default=1, help="clips measured in parallel processes")
    ap.add_argument("--no-wpe", action="store_true", help="leave out the WPE row (quicker model comparisons)")
    args = ap.parse_args()

    if args.clips is None:
        args.clips = 12 if args.set == "present" else 48
    if args.seed is None:
        args.seed = 20261214 if args.set == "present" else 20261215
    t0 = time.time()
    clips = build_eval_set(args.out, args.clips, args.seconds, args.seed, args.set)
    systems = ["unprocessed", "oracle"] if args.no_wpe else ["unprocessed", "WPE", "oracle"]
    if args.render:
        systems.append("Quellar2")
    if args.python_weights:
        systems.append("Quellar2 (Python emulation)")
    work = [(clip, args, systems) for clip in clips]
    if args.jobs > 1:
        import multiprocessing

        with multiprocessing.get_context("fork").Pool(args.jobs) as pool:
            per_clip = pool.starmap(evaluate_clip, work)
    else:
        per_clip = [evaluate_clip(*w) for w in work]
    results = {s: [r[s] for r in per_clip] for s in systems}

    groups = [("all", list(range(len(clips))))]
    if args.set == "measured":
        groups += [(c, [i for i, clip in enumerate(clips) if clip["class"] == c]) for c in rooms.CLASSES]
    summary = {name: summarise(results, systems, idx) for name, idx in groups if idx}
    print(f"{len(clips)} clips of {args.seconds:.0f} s at 48 kHz, held-out speakers and rooms, set {args.set} "
          f"({time.time() - t0:.0f} s)")
    for c in clips:
        print(f"  clip {c['name']}: {c['room']}")
    text = []
    for name, (means, table, verdict) in summary.items():
        heading = f"{name} ({len(dict(groups)[name])} clips)"
        text += [f"### {heading}", "", table, ""]
        for key, v in verdict.items():
            line = (f"{key}: beats WPE on every measure: {v['beats_wpe_on_every_measure']}; share of the "
                    f"unprocessed-to-oracle gap closed: magnitude SNR {v['gap_closed']['magsnr']:.2f}, "
                    f"cepstral distance {v['gap_closed']['cd']:.2f}")
            text += [line, ""]
    print("\n".join(text))
    with open(os.path.join(args.out, "results.json"), "w") as f:
        json.dump({"set": args.set, "clips": clips, "per_clip": results,
                   "means": {k: v[0] for k, v in summary.items()}, "verdict": {k: v[2] for k, v in summary.items()}},
                  f, indent=1)
    with open(os.path.join(args.out, "table.md"), "w") as f:
        f.write("\n".join(text))


def summarise(results, systems, idx):
    """(means per system and measure, markdown table, verdict per Quellar2 row) over the clips idx."""
    means = {s: {m: float(np.mean([results[s][i][m] for i in idx])) for m, _, _ in MEASURES} for s in systems}
    lines = ["| system | " + " | ".join(label for _, label, _ in MEASURES) + " |",
             "|---|" + "---|" * len(MEASURES)]
    for s in systems:
        lines.append(f"| {s} | " + " | ".join(f"{means[s][m]:.3f}" for m, _, _ in MEASURES) + " |")
    verdict = {}
    for key in [k for k in ("Quellar2", "Quellar2 (Python emulation)") if k in means]:
        q, u, o = means[key], means["unprocessed"], means["oracle"]
        w = means.get("WPE")
        beats = w is not None and all((q[m] > w[m]) if up else (q[m] < w[m]) for m, _, up in MEASURES)
        gap = {m: (q[m] - u[m]) / (o[m] - u[m]) if o[m] != u[m] else float("nan") for m in ("magsnr", "cd")}
        verdict[key] = {"beats_wpe_on_every_measure": beats, "gap_closed": gap}
    return means, "\n".join(lines), verdict


if __name__ == "__main__":
    main()
