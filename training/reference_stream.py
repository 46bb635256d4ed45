"""A plain numpy, frame-by-frame version of the network, written from the layer definitions (ring
buffers, tap matrices filled from the literals by the placement rules), used to check the batched PyTorch
model independently of the C++ code: a model that only agrees with itself proves nothing.
"""

import base64

import numpy as np

from model import BLOCK_DILATIONS


def decode_literals(path):
    with open(path, encoding="ascii") as f:
        return [np.frombuffer(base64.b64decode(line.strip()), dtype="<f4").astype(np.float64) for line in f if line.strip()]


class Layer:
    """Causal K-tap layer of dilation d: taps[t] (I x O) multiplies the input t*d steps back."""

    def __init__(self, w, b, inputs, outputs, k, d=1):
        self.k, self.d = k, d
        if k == 3:
            w = w.reshape(outputs, inputs, 3)
            # Literal tap t goes to tap matrix 2 - t.
            self.taps = [w[:, :, 2 - t].T for t in range(3)]
        else:
            self.taps = [w.reshape(outputs, inputs).T]
        self.bias = b.reshape(outputs)
        self.history = []

    def reset(self):
        self.history = []

    def process(self, x):
        self.history.insert(0, np.asarray(x, dtype=np.float64))
        self.history = self.history[: (self.k - 1) * self.d + 1]
        y = self.bias.copy()
        for t in range(self.k):
            j = t * self.d
            if j < len(self.history):
                y = y + self.history[j] @ self.taps[t]
        return y


def layer_norm(x):
    mean = x.mean()
    var = ((x - mean) ** 2).mean()
    return (x - mean) / np.sqrt(var + 1e-3)


def band_pass(layer, seq, stride):
    """Runs a 3-tap layer along the band positions: stride 1 gives N outputs with a zero position at each
    end, stride 2 gives N/2 outputs with a zero position at the end only."""
    layer.reset()
    n = len(seq)
    zero = np.zeros_like(seq[0])
    outs = []
    layer.process(seq[0])
    for p in range(1, n):
        y = layer.process(seq[p])
        if stride == 1 or p % 2 == 0:
            outs.append(y)
    outs.append(layer.process(zero))
    return outs


class StreamingNetwork:
    def __init__(self, path):
        lit = iter(decode_literals(path))
        nxt = lambda: next(lit)  # noqa: E731
        self.head = []
        for i, o in ((1, 16), (16, 16), (16, 32), (32, 32), (32, 64)):
            self.head.append(Layer(nxt(), nxt(), i, o, 3))
        self.pointwise = Layer(nxt(), nxt(), 64, 24, 1)
        self.input_dense = Layer(nxt(), nxt(), 768, 256, 1)
        self.output_dense = Layer(nxt(), nxt(), 256, 256, 1)
        self.blocks = []
        for d in BLOCK_DILATIONS:
            branches = [(Layer(nxt(), nxt(), 256, 32, 1), Layer(nxt(), nxt(), 32, 32, 3, d)) for _ in range(12)]
            self.blocks.append((branches, Layer(nxt(), nxt(), 384, 256, 1)))

    def step(self, bands):
        seq = [np.array([v]) for v in bands]
        for layer, stride, relu in zip(self.head, (1, 2, 1, 2, 2), (False, True, False, True, True)):
            seq = band_pass(layer, seq, stride)
            if relu:
                seq = [np.maximum(s, 0) for s in seq]
        head = np.concatenate([self.pointwise.process(s) for s in seq])  # position-major, 24 per position
        x = np.maximum(layer_norm(self.input_dense.process(head)), 0)
        for branches, out in self.blocks:
            r = np.maximum(layer_norm(x), 0)
            concat = np.concatenate([conv.process(np.maximum(layer_norm(pw.process(r)), 0)) for pw, conv in branches])
            x = x + out.process(np.maximum(layer_norm(concat), 0))
        return self.output_dense.process(x)
