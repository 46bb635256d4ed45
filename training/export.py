"""Writes the network as the 616 base64 weight literals that the plug-in embeds, and reads them back.

One literal per line, index order: the six head layers, inputDense, outputDense, then blocks 0 to 11,
each branch 0 to 11 (pointwise weights and bias, conv weights and bias) and the block's output layer.
Each literal is the little-endian float32 tensor in row-major order: [out][in][tap] for three-tap
convolutions, [out][in] for one-tap layers, [out] for biases.

Usage:
  python3 training/export.py --checkpoint /work/ckpt/best.pt --out resources/network_weights.txt
  python3 training/export.py --seed 1234 --out resources/network_weights.txt   (fresh initialisation)
"""

import argparse
import base64
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from model import FrameNetwork, NUM_BRANCHES, BRANCH_WIDTH, make_model  # noqa: E402

NUM_LITERALS = 616
NUM_VALUES = 3089896


def _tensors(model):
    """The 616 tensors in literal order, as float32 numpy arrays in their literal shapes."""
    out = []

    def add(t):
        out.append(t.detach().cpu().numpy().astype(np.float32))

    for layer in (model.bandConv1, model.bandConv2, model.bandConv3, model.bandConv4, model.bandConv5):
        add(layer.weight)  # [out][in][3]
        add(layer.bias)
    add(model.bandPointwise.weight[:, :, 0])  # [24][64]
    add(model.bandPointwise.bias)
    add(model.inputDense.weight)  # [256][768]
    add(model.inputDense.bias)
    add(model.outputDense.weight)
    add(model.outputDense.bias)
    for block in model.blocks:
        for b in range(NUM_BRANCHES):
            rows = slice(b * BRANCH_WIDTH, (b + 1) * BRANCH_WIDTH)
            add(block.pointwise.weight[rows])  # [32][256]
            add(block.pointwise.bias[rows])
            add(block.conv.weight[rows])  # [32][32][3]
            add(block.conv.bias[rows])
        add(block.outputLayer.weight)  # [256][384]
        add(block.outputLayer.bias)
    assert len(out) == NUM_LITERALS
    assert sum(t.size for t in out) == NUM_VALUES
    return out


def literals(model):
    return [base64.b64encode(np.ascontiguousarray(t, dtype="<f4").tobytes()).decode("ascii") for t in _tensors(model)]


def write_weights(model, path):
    text = "\n".join(literals(model)) + "\n"
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def load_weights(path):
    """Builds a FrameNetwork from a literal file (the inverse of write_weights)."""
    with open(path, encoding="ascii") as f:
        lines = [line.strip() for line in f if line.strip()]
    if len(lines) != NUM_LITERALS:
        raise ValueError(f"{path}: {len(lines)} literals, expected {NUM_LITERALS}")
    model = FrameNetwork()
    targets = _tensors(model)
    values = [np.frombuffer(base64.b64decode(line), dtype="<f4") for line in lines]
    for i, (t, v) in enumerate(zip(targets, values)):
        if t.size != v.size:
            raise ValueError(f"{path}: literal {i} holds {v.size} values, expected {t.size}")
    it = iter(values)

    def take(param, shape=None):
        v = torch.from_numpy(next(it).copy())
        return v.view(shape if shape is not None else param.shape)

    with torch.no_grad():
        for layer in (model.bandConv1, model.bandConv2, model.bandConv3, model.bandConv4, model.bandConv5):
            layer.weight.copy_(take(layer.weight))
            layer.bias.copy_(take(layer.bias))
        model.bandPointwise.weight.copy_(take(model.bandPointwise.weight))
        model.bandPointwise.bias.copy_(take(model.bandPointwise.bias))
        for layer in (model.inputDense, model.outputDense):
            layer.weight.copy_(take(layer.weight))
            layer.bias.copy_(take(layer.bias))
        for block in model.blocks:
            for b in range(NUM_BRANCHES):
                rows = slice(b * BRANCH_WIDTH, (b + 1) * BRANCH_WIDTH)
                block.pointwise.weight[rows] = take(None, (BRANCH_WIDTH, 256))
                block.pointwise.bias[rows] = take(None, (BRANCH_WIDTH,))
                block.conv.weight[rows] = take(None, (BRANCH_WIDTH, BRANCH_WIDTH, 3))
                block.conv.bias[rows] = take(None, (BRANCH_WIDTH,))
            block.outputLayer.weight.copy_(take(block.outputLayer.weight))
            block.outputLayer.bias.copy_(take(block.outputLayer.bias))
    return model


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--checkpoint", help="training checkpoint (.pt) whose 'model' entry is exported")
    ap.add_argument("--seed", type=int, help="export a freshly initialised model with this seed")
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    if (args.checkpoint is None) == (args.seed is None):
        ap.error("give exactly one of --checkpoint and --seed")
    if args.checkpoint:
        model = FrameNetwork()
        state = torch.load(args.checkpoint, map_location="cpu")
        model.load_state_dict(state["model"] if "model" in state else state)
    else:
        model = make_model(args.seed)
    write_weights(model, args.out)
    print(f"wrote {NUM_LITERALS} literals to {args.out}")


if __name__ == "__main__":
    main()
