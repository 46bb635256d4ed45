"""Calibrates the network's output for the gain stage, on training mixtures.

Trained with binary cross-entropy, the network outputs the expected value of Φ((ratio − 5)/22) given what
it sees; under uncertainty that estimate is drawn toward the middle, so that direct-dominated bins get
too little gain and reverberant ones too much. The plug-in turns the estimate into a gain through a fixed
curve, so what matters is the estimate that makes the filtered magnitudes closest to the early part. A
scale a and offset b of the output layer (logit' = a·logit + b: weights × a, bias × a + b) are chosen on
fresh mixtures of training speakers and rooms (never the held-out ones) to maximise the SNR of the
filtered magnitudes against the early part, provided the mean log-spectral distance to the early part
does not grow. The identity (a = 1, b = 0) is kept unless a setting beats it on both counts.

Usage:
  /usr/bin/python3 training/calibrate.py --checkpoint /work/ckpt/best.pt --out /work/ckpt/calibrated.pt \
      [--export resources/network_weights.txt]
"""

import os

os.environ.setdefault("OMP_NUM_THREADS", "1")

import argparse  # noqa: E402
import json  # noqa: E402
import sys  # noqa: E402

import numpy as np  # noqa: E402
import torch  # noqa: E402
from scipy.special import exp1, ndtri  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import data  # noqa: E402
from export import write_weights  # noqa: E402
from features import BAND_OF_BIN, FRAME_DELAY, NUM_GAIN_BINS, band_values_from_magnitudes, spectra  # noqa: E402
from model import FrameNetwork  # noqa: E402


def gain_curve(db):
    v = np.clip(db, -60.0, 40.0)
    xi = np.maximum(10.0 ** (v / 10.0), 1e-12)
    return np.where(db <= -60.0, 0.0, xi / (1.0 + xi) * np.exp(0.5 * exp1(xi)))


def collect(model, count, seconds, seed):
    train_files, _ = data.speech_split()
    train_rirs, _ = data.rir_split()
    maker = data.MixtureMaker(train_files, train_rirs, frames=1)
    rng = np.random.default_rng(seed)
    items = []
    for _ in range(count):
        fs, _, early, mixture = maker.make_signals(rng, seconds=seconds)
        ys, es = spectra(mixture), spectra(early)
        bands = band_values_from_magnitudes(np.abs(ys).astype(np.float32))
        with torch.no_grad():
            logits = model(torch.from_numpy(bands[None]))[0].double().numpy()
        n = len(ys) - FRAME_DELAY
        items.append((logits[FRAME_DELAY : FRAME_DELAY + n], np.abs(ys[:n, :NUM_GAIN_BINS]), np.abs(es[:n, :NUM_GAIN_BINS])))
    return items


def score(items, a, b):
    """(mean magnitude SNR in dB, mean log-spectral distance in dB) of the band gains over the items."""
    snrs, lsds = [], []
    for logits, y, e in items:
        p = 1.0 / (1.0 + np.exp(-(a * logits + b)))
        db = 5.0 + 22.0 * ndtri(np.clip(p, 1e-12, 1 - 1e-12))
        g = gain_curve(db)[:, BAND_OF_BIN]
        out = g * y
        snrs.append(10 * np.log10(np.sum(e**2) / (np.sum((out - e) ** 2) + 1e-20)))
        # Log-spectral distance over bins within 60 dB of the frame's loudest early bin.
        ref = 20 * np.log10(e + 1e-9)
        mask = ref > ref.max(axis=1, keepdims=True) - 60
        lsds.append(np.mean(np.abs(20 * np.log10(out + 1e-9) - ref)[mask]))
    return float(np.mean(snrs)), float(np.mean(lsds))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checkpoint", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--export")
    ap.add_argument("--count", type=int, default=24)
    ap.add_argument("--seconds", type=float, default=8.0)
    ap.add_argument("--seed", type=int, default=777)
    args = ap.parse_args()
    torch.set_num_threads(2)
    model = FrameNetwork()
    state = torch.load(args.checkpoint, map_location="cpu")
    model.load_state_dict(state["model"])
    model.eval()
    items = collect(model, args.count, args.seconds, args.seed)
    base_snr, base_lsd = score(items, 1.0, 0.0)
    best = (1.0, 0.0, base_snr, base_lsd)
    grid = []
    for a in (0.8, 1.0, 1.2, 1.4, 1.7, 2.0):
        for b in (-0.25, 0.0, 0.25, 0.5, 0.75, 1.0, 1.25):
            snr, lsd = score(items, a, b)
            grid.append({"a": a, "b": b, "snr": round(snr, 3), "lsd": round(lsd, 3)})
            if snr > best[2] and lsd <= base_lsd:
                best = (a, b, snr, lsd)
    a, b = best[0], best[1]
    with torch.no_grad():
        model.outputDense.weight.mul_(a)
        model.outputDense.bias.mul_(a).add_(b)
    summary = {"a": a, "b": b, "snr": best[2], "lsd": best[3], "identity_snr": base_snr, "identity_lsd": base_lsd,
               "checkpoint": args.checkpoint, "step": state.get("step"), "val_loss": state.get("val_loss")}
    torch.save({"model": model.state_dict(), "step": state.get("step"), "val_loss": state.get("val_loss"),
                "calibration": summary, "grid": grid}, args.out)
    if args.export:
        write_weights(model, args.export)
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
