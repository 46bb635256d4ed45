"""Trains the frame network on sequences of frames with mixtures made on the fly in worker processes.

Example (the run recorded in training/README.md):
  /usr/bin/python3 training/train.py --minutes 80 --ckpt-dir /work/ckpt \
      --export resources/network_weights.txt

The model with the lowest validation loss (held-out speakers and rooms) is kept in CKPT/best.pt and
exported to the weight literals at most every --export-minutes when it has improved. --energy-weight
weights each band's cross-entropy toward the loud bands; --snapshot-from-step keeps models for average.py.
"""

import argparse
import ctypes
import json
import math
import os
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from data import RESHAPE_DIRECT_DB, MixtureMaker, rir_split, speech_split  # noqa: E402
from export import write_weights  # noqa: E402
from features import FRAME_DELAY, LOG_FLOOR  # noqa: E402
from gain_path import heard_loss  # noqa: E402
from model import FrameNetwork, make_model  # noqa: E402


def keep_freed_memory():
    """Asks glibc to keep freed memory for reuse instead of returning it to the system: every step
    allocates and frees the same few large activation and gradient tensors, and fresh pages for each one
    (page faults and zeroing) cost a large and load-dependent share of a step on this machine."""
    try:
        libc = ctypes.CDLL("libc.so.6")
    except OSError:
        return
    m_trim_threshold, m_top_pad, m_mmap_threshold = -1, -2, -3
    libc.mallopt(m_mmap_threshold, 32 * 1024 * 1024)  # glibc's largest allowed threshold
    libc.mallopt(m_trim_threshold, 1 << 30)
    libc.mallopt(m_top_pad, 256 * 1024 * 1024)


class MixtureStream(torch.utils.data.IterableDataset):
    def __init__(self, files, rirs, frames, seed, magnitudes=False, p_measured=0.55, p_reshape=0.0, p_dull=0.0,
                 p_colour=0.3, balanced=False, direct_db=RESHAPE_DIRECT_DB):
        self.files, self.rirs, self.frames, self.seed = files, rirs, frames, seed
        self.direct_db = tuple(direct_db)
        self.p_colour, self.balanced = p_colour, balanced
        self.magnitudes = magnitudes
        self.p_measured = p_measured
        self.p_reshape = p_reshape
        self.p_dull = p_dull

    def __iter__(self):
        info = torch.utils.data.get_worker_info()
        wid = info.id if info is not None else 0
        torch.set_num_threads(1)
        rng = np.random.default_rng([self.seed, wid])
        maker = MixtureMaker(self.files, self.rirs, self.frames, pool=48, p_measured=self.p_measured,
                             p_reshape_measured=self.p_reshape, p_dull_onset=self.p_dull,
                             p_colour_measured=self.p_colour, balanced=self.balanced,
                             reshape_direct_db=self.direct_db)
        while True:
            yield tuple(torch.from_numpy(a) for a in maker.make(rng, self.magnitudes))


VALIDATION_SEED = 987654


def validation_set(ckpt_dir, count=128, frames=100):
    """The held-out validation sequences, made once and cached in the checkpoint folder."""
    return make_validation(count, frames, VALIDATION_SEED, os.path.join(ckpt_dir, f"val_{count}_{frames}.npz"))


def make_validation(count, frames, seed, cache=None):
    if cache and os.path.exists(cache):
        d = np.load(cache)
        if d["bands"].shape[0] == count and d["bands"].shape[1] == frames:
            return torch.from_numpy(d["bands"]), torch.from_numpy(d["target"])
    _, val_files = speech_split()
    _, val_rirs = rir_split()
    rng = np.random.default_rng(seed)
    maker = MixtureMaker(val_files, val_rirs, frames, p_measured=0.6)
    items = [maker.make(rng) for _ in range(count)]
    bands = np.stack([b for b, _ in items])
    target = np.stack([t for _, t in items])
    if cache:
        np.savez(cache, bands=bands, target=target)
    return torch.from_numpy(bands), torch.from_numpy(target)


def evaluate(model, bands, target, chunk=16):
    model.eval()
    total, n = 0.0, 0
    with torch.no_grad():
        for i in range(0, bands.shape[0], chunk):
            y = model(bands[i : i + chunk])
            total += F.binary_cross_entropy_with_logits(y, target[i : i + chunk], reduction="sum").item()
            n += target[i : i + chunk].numel()
    model.train()
    return total / n


def energy_weights(bands, exponent, floor=0.1, cap=100.0):
    """Per-element loss weights that favour loud bands: floor + (P / mean P)^exponent, P the mixture's band
    power in the frame the target describes (three frames before the input frame), relative to the
    sequence's mean. The magnitude error of the filtered signal grows with the band's power, so these are
    the estimates that decide how close the output comes to the early sound."""
    power = torch.exp(2.0 * LOG_FLOOR * (bands - 1.0))  # band values back to mean magnitude, squared
    shifted = torch.cat([power[:, :1].expand(-1, FRAME_DELAY, -1), power[:, :-FRAME_DELAY]], dim=1)
    rel = shifted / (shifted.mean(dim=(1, 2), keepdim=True) + 1e-30)
    return floor + rel.clamp(max=cap) ** exponent


def target_entropy(target):
    """The least BCE reachable on these soft targets (the loss of a perfect predictor)."""
    t = target.clamp(1e-7, 1 - 1e-7)
    return float(-(t * t.log() + (1 - t) * (1 - t).log()).mean())


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--minutes", type=float, default=80.0, help="wall-clock training budget")
    ap.add_argument("--max-steps", type=int, default=0, help="stop after this many steps (0: time only)")
    ap.add_argument("--frames", type=int, default=100, help="frames per training sequence")
    ap.add_argument("--batch", type=int, default=12, help="sequences per step")
    ap.add_argument("--lr", type=float, default=6e-4)
    ap.add_argument("--warmup", type=int, default=300)
    ap.add_argument("--workers", type=int, default=3)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--val-count", type=int, default=128)
    ap.add_argument("--val-every", type=int, default=250)
    ap.add_argument("--ckpt-dir", default="/work/ckpt")
    ap.add_argument("--export", help="weight literal file to write the best model to")
    ap.add_argument("--export-minutes", type=float, default=15.0)
    ap.add_argument("--speech", nargs="*", help="override the training speech files (tests)")
    ap.add_argument("--energy-weight", type=float, default=0.0,
                    help="weight each band's cross-entropy by floor + (relative band power)^this (0: unweighted)")
    ap.add_argument("--snapshot-from-step", type=int, default=0,
                    help="from this step on, also keep the model of every validation as snap_<step>.pt (for average.py)")
    ap.add_argument("--resume", help="start from the model of this checkpoint (a fresh optimiser)")
    ap.add_argument("--heard", type=float, default=0.0,
                    help="weight of the loss on the filtered magnitudes (gain_path.heard_loss); the cross-entropy "
                    "keeps the weight 1 - this (0: cross-entropy only)")
    ap.add_argument("--lsd-weight", type=float, default=1.0,
                    help="weight of the log-spectral distance in the loss on the filtered magnitudes")
    ap.add_argument("--snr-weight", type=float, default=1.0,
                    help="weight of the magnitude SNR (dB/10) in the loss on the filtered magnitudes")
    ap.add_argument("--cepstral-weight", type=float, default=0.0,
                    help="weight of the cepstral distance (dB/10) in the loss on the filtered magnitudes")
    ap.add_argument("--late-weight", type=float, default=0.0,
                    help="extra weight of the log-spectral distance in reverberation-only bins (early part 10 dB "
                         "or more under the rest)")
    ap.add_argument("--p-measured", type=float, default=0.55,
                    help="share of the mixtures made with a measured response (the rest simulated)")
    ap.add_argument("--p-reshape", type=float, default=0.0,
                    help="share of the measured responses given another decay time and direct sound")
    ap.add_argument("--p-dull-onset", type=float, default=0.0,
                    help="share of the responses whose direct sound and first reflections lose treble")
    ap.add_argument("--p-colour", type=float, default=0.3,
                    help="share of the measured responses given another source or microphone colour")
    ap.add_argument("--reshape-direct-db", type=float, nargs=2, default=RESHAPE_DIRECT_DB, metavar=("LO", "HI"),
                    help="range of the change of a reshaped response's direct sound, dB (far talkers: lower)")
    ap.add_argument("--balanced", action="store_true",
                    help="draw measured responses by class (small, medium, long), then space, then response")
    ap.add_argument("--judged", action="store_true",
                    help="the loss on the filtered magnitudes takes its SNR after a least-squares gain and its "
                         "cepstral distance over speech frames, as the reference measures judge the output")
    ap.add_argument("--bf16", action="store_true",
                    help="the network's forward and backward pass in bfloat16 autocast (the weights and the "
                         "loss stay float32)")
    ap.add_argument("--context", type=int, default=0,
                    help="frames run before each sequence's loss frames, so that the loss falls on frames "
                         "with the history they have in the plug-in (the dilated layers reach 90 back)")
    args = ap.parse_args(argv)

    keep_freed_memory()
    torch.set_num_threads(args.threads)
    os.makedirs(args.ckpt_dir, exist_ok=True)
    log_path = os.path.join(args.ckpt_dir, "train.log")
    log = open(log_path, "a")

    def record(**kw):
        kw["time"] = round(time.time() - start, 1)
        line = json.dumps(kw)
        print(line, flush=True)
        log.write(line + "\n")
        log.flush()

    start = time.time()
    train_files, _ = speech_split()
    if args.speech:
        train_files = args.speech
    train_rirs, _ = rir_split()
    val_bands, val_target = validation_set(args.ckpt_dir, args.val_count, args.frames)
    record(event="start", args=vars(args), train_files=len(train_files), train_rirs=len(train_rirs),
           val_sequences=int(val_bands.shape[0]), val_floor=target_entropy(val_target))

    model = make_model(args.seed)
    if args.resume:
        model.load_state_dict(torch.load(args.resume, map_location="cpu")["model"])
    opt = torch.optim.Adam(model.parameters(), lr=args.lr)
    extra = {"persistent_workers": True, "prefetch_factor": 4} if args.workers > 0 else {}
    loader = torch.utils.data.DataLoader(
        MixtureStream(train_files, train_rirs, args.context + args.frames, args.seed,
                      magnitudes=args.heard > 0, p_measured=args.p_measured, p_reshape=args.p_reshape,
                      p_dull=args.p_dull_onset, p_colour=args.p_colour, balanced=args.balanced,
                      direct_db=args.reshape_direct_db),
        batch_size=args.batch,
        num_workers=args.workers,
        **extra,
    )
    budget = args.minutes * 60.0
    best = float("inf")
    last_export = time.time()
    exported_best = float("inf")
    ema = None
    step = 0
    train_start = time.time()
    for batch in loader:
        bands, target = batch[0], batch[1]
        elapsed = time.time() - train_start
        progress = min(1.0, elapsed / budget)
        lr = args.lr * min(1.0, (step + 1) / args.warmup) * (0.02 + 0.98 * 0.5 * (1 + math.cos(math.pi * progress)))
        for g in opt.param_groups:
            g["lr"] = lr
        # Only the frames after the context count: the first ones start from an empty history.
        with torch.autocast("cpu", dtype=torch.bfloat16, enabled=args.bf16):
            y = model(bands)
        y = y.float()[:, args.context :]
        target = target[:, args.context :]
        batch = [b[:, args.context :] for b in batch]
        if args.energy_weight > 0:
            w = energy_weights(bands, args.energy_weight)[:, args.context :]
            loss = (F.binary_cross_entropy_with_logits(y, target, reduction="none") * w).sum() / w.sum()
        else:
            loss = F.binary_cross_entropy_with_logits(y, target)
        heard = None
        if args.heard > 0:
            heard_value, heard = heard_loss(y, batch[2], batch[3], snr_weight=args.snr_weight,
                                           lsd_weight=args.lsd_weight, cepstral_weight=args.cepstral_weight,
                                           late_weight=args.late_weight, judged=args.judged)
            loss = (1.0 - args.heard) * loss + args.heard * heard_value
        opt.zero_grad(set_to_none=True)
        loss.backward()
        torch.nn.utils.clip_grad_norm_(model.parameters(), 1.0)
        opt.step()
        step += 1
        ema = loss.item() if ema is None else 0.98 * ema + 0.02 * loss.item()
        done = elapsed >= budget or (args.max_steps and step >= args.max_steps)
        if step % 50 == 0:
            if heard:
                record(step=step, **{"heard_" + k: round(v, 3) for k, v in heard.items()})
            record(step=step, train_loss=round(ema, 5), lr=lr, frames_per_s=round(step * target.shape[0] * target.shape[1] / (time.time() - train_start)))
        if step % args.val_every == 0 or done:
            val = evaluate(model, val_bands, val_target)
            improved = val < best
            if improved:
                best = val
                torch.save({"model": model.state_dict(), "step": step, "val_loss": val}, os.path.join(args.ckpt_dir, "best.pt"))
            torch.save({"model": model.state_dict(), "opt": opt.state_dict(), "step": step}, os.path.join(args.ckpt_dir, "last.pt"))
            if args.snapshot_from_step and step >= args.snapshot_from_step:
                torch.save({"model": model.state_dict(), "step": step}, os.path.join(args.ckpt_dir, f"snap_{step:06d}.pt"))
            record(step=step, val_loss=round(val, 5), best=round(best, 5), improved=improved)
            if args.export and best < exported_best and (time.time() - last_export >= args.export_minutes * 60 or done):
                state = torch.load(os.path.join(args.ckpt_dir, "best.pt"))
                m = FrameNetwork()
                m.load_state_dict(state["model"])
                write_weights(m, args.export)
                exported_best = best
                last_export = time.time()
                record(event="export", path=args.export, val_loss=round(best, 5), step=state["step"])
        if done:
            break
    record(event="end", steps=step, best_val_loss=round(best, 5))
    return best


if __name__ == "__main__":
    main()
