"""Averages the weights of checkpoints saved along the end of a run (stochastic weight averaging).

Late in a run the weights wander around a minimum; their mean usually sits lower than any one of them.
The average is kept only if its validation loss (held-out speakers and rooms, the set train.py caches)
beats the best single checkpoint given, or always with --keep-average.

Usage:
  /usr/bin/python3 training/average.py --ckpt-dir /work/ckpt6 --from-step 5000 --out /work/ckpt6/averaged.pt
"""

import argparse
import glob
import json
import os
import re
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import FrameNetwork  # noqa: E402
from train import evaluate, validation_set  # noqa: E402


def average_states(states):
    out = {}
    for key in states[0]:
        out[key] = sum(s[key].double() for s in states) / len(states)
        out[key] = out[key].to(states[0][key].dtype)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--ckpt-dir", required=True, help="folder with snap_<step>.pt files and best.pt")
    ap.add_argument("--from-step", type=int, default=0)
    ap.add_argument("--to-step", type=int, default=0, help="last step to average (0: the run's last snapshot)")
    ap.add_argument("--out", required=True)
    ap.add_argument("--threads", type=int, default=2)
    ap.add_argument("--keep-average", action="store_true",
                    help="write the average whatever its validation loss (for runs with the loss on filtered "
                    "magnitudes, whose cross-entropy is not the measure to choose them by: compare them on "
                    "validation clips instead)")
    args = ap.parse_args()
    torch.set_num_threads(args.threads)

    paths = []
    for p in sorted(glob.glob(os.path.join(args.ckpt_dir, "snap_*.pt"))):
        step = int(re.search(r"snap_(\d+)\.pt$", p).group(1))
        if step >= args.from_step and (not args.to_step or step <= args.to_step):
            paths.append((step, p))
    if not paths:
        sys.exit(f"no snap_<step>.pt at or after step {args.from_step} in {args.ckpt_dir}")
    bands, target = validation_set(args.ckpt_dir)

    model = FrameNetwork()
    best_path = os.path.join(args.ckpt_dir, "best.pt")
    best = torch.load(best_path, map_location="cpu")
    model.load_state_dict(best["model"])
    best_loss = evaluate(model, bands, target)

    states = [torch.load(p, map_location="cpu")["model"] for _, p in paths]
    model.load_state_dict(average_states(states))
    avg_loss = evaluate(model, bands, target)
    summary = {"snapshots": len(paths), "first_step": paths[0][0], "last_step": paths[-1][0],
               "averaged_val_loss": avg_loss, "best_single_val_loss": best_loss, "best_single_step": best.get("step")}
    if avg_loss < best_loss or args.keep_average:
        torch.save({"model": model.state_dict(), "step": paths[-1][0], "val_loss": avg_loss, "averaged": summary}, args.out)
        summary["kept"] = "average"
    else:
        torch.save(best, args.out)
        summary["kept"] = "best single"
    print(json.dumps(summary))


if __name__ == "__main__":
    main()
