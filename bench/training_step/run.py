"""Training-step speed: frames per second of one forward and backward pass of the frame network (12
sequences of 100 frames, Adam), with the band head's convolutions as PyTorch's Conv1d (what model.py
uses) or as unfold and matrix product, alternated step by step in one process so that both meet the
same load; and the effect of keeping freed memory (train.keep_freed_memory), in two processes.

Usage: /usr/bin/python3 bench/training_step/run.py [--threads 2] [--steps 30]
"""

import argparse
import os
import subprocess
import sys
import time
import types

import torch
import torch.nn.functional as F

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "training"))

import model as M  # noqa: E402


def unfold_conv(conv, h, pad, stride):
    """A three-tap Conv1d over band positions as unfold and one matrix product, channel-major in and out."""
    cols = F.pad(h, pad).unfold(2, 3, stride)  # [n, channels, out positions, taps]
    n, c, positions, _ = cols.shape
    cols = cols.permute(0, 2, 1, 3).reshape(n * positions, c * 3)
    y = torch.addmm(conv.bias, cols, conv.weight.reshape(conv.weight.shape[0], -1).t())
    return y.view(n, positions, -1).transpose(1, 2)


def unfold_head(self, bands):
    """model.FrameNetwork.head with its stride-2 convolutions as unfold and matrix product."""
    h = bands.unsqueeze(1)
    h = self.bandConv1(F.pad(h, (1, 1)))
    h = F.relu(unfold_conv(self.bandConv2, h, (0, 1), 2))
    h = self.bandConv3(F.pad(h, (1, 1)))
    h = F.relu(unfold_conv(self.bandConv4, h, (0, 1), 2))
    h = F.relu(unfold_conv(self.bandConv5, h, (0, 1), 2))
    h = self.bandPointwise(h)
    return h.transpose(1, 2).reshape(h.shape[0], 768)


def timed_steps(model, heads, steps):
    opt = torch.optim.Adam(model.parameters(), 1e-6)
    x, t = torch.rand(12, 100, 256), torch.rand(12, 100, 256)
    times = {k: [] for k in heads}
    for _ in range(steps + 2):
        for name, head in heads.items():
            model.head = types.MethodType(head, model)
            start = time.time()
            loss = F.binary_cross_entropy_with_logits(model(x), t)
            opt.zero_grad()
            loss.backward()
            opt.step()
            times[name].append(time.time() - start)
    return {k: 1200 * steps / sum(v[2:]) for k, v in times.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--steps", type=int, default=30)
    ap.add_argument("--keep-freed-memory", choices=["yes", "no"], help=argparse.SUPPRESS)
    args = ap.parse_args()
    torch.set_num_threads(args.threads)
    if args.keep_freed_memory:
        if args.keep_freed_memory == "yes":
            import train

            train.keep_freed_memory()
        model = M.make_model(1)
        print(f"{timed_steps(model, {'conv1d': M.FrameNetwork.head}, args.steps)['conv1d']:.0f}")
        return

    model = M.make_model(1)
    x = torch.rand(40, 256) * 2
    with torch.no_grad():
        diff = (M.FrameNetwork.head(model, x) - unfold_head(model, x)).abs().max().item()
    print(f"head outputs, Conv1d against unfold: max difference {diff:.2g}")
    fps = timed_steps(model, {"conv1d": M.FrameNetwork.head, "unfold": unfold_head}, args.steps)
    print(f"{args.threads} threads, {args.steps} steps each, alternated: " +
          ", ".join(f"{k} {v:.0f} frames/s" for k, v in fps.items()))
    for keep in ("no", "yes"):
        out = subprocess.run([sys.executable, __file__, "--threads", str(args.threads), "--steps", str(args.steps),
                              "--keep-freed-memory", keep], capture_output=True, text=True, check=True)
        print(f"Conv1d head, keep freed memory {keep}: {out.stdout.strip()} frames/s")


if __name__ == "__main__":
    main()
