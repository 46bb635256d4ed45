"""The frame network of the plug-in as a PyTorch module, trained on whole sequences of frames.

The module computes exactly what the streaming C++ network computes frame by frame:
- the band head runs along the 256 band positions of each frame (three-tap convolutions with one zero
  position at each end for stride 1, a zero position at the end only for stride 2);
- the residual blocks run causal dilated convolutions over frames whose missing history is zero, which is
  the state of a freshly built or reset network;
- layer normalisation has no gain or offset and adds 0.001 to the population variance.

Input: normalised band values [batch, frames, 256]. Output: pre-sigmoid values [batch, frames, 256].
"""

import torch
import torch.nn as nn
import torch.nn.functional as F

NUM_BANDS = 256
NUM_BRANCHES = 12
BRANCH_WIDTH = 32
BLOCK_DILATIONS = [1, 2, 4, 8] * 3
LN_EPS = 1e-3


def layer_norm(x):
    return F.layer_norm(x, (x.shape[-1],), eps=LN_EPS)


class BranchBlock(nn.Module):
    """Twelve branches (pointwise 256->32, norm, ReLU, causal 3-tap conv of dilation d) side by side.

    The branches are held as one wide pointwise layer and one grouped convolution; branch b owns output
    channels 32b to 32b + 31 of both, which is how the exporter splits them."""

    def __init__(self, dilation):
        super().__init__()
        self.dilation = dilation
        width = NUM_BRANCHES * BRANCH_WIDTH
        self.pointwise = nn.Linear(NUM_BANDS, width)
        self.conv = nn.Conv1d(width, width, 3, dilation=dilation, groups=NUM_BRANCHES)
        self.outputLayer = nn.Linear(width, NUM_BANDS)

    def forward(self, x):
        batch, frames, _ = x.shape
        h = F.relu(layer_norm(x))
        p = self.pointwise(h).view(batch, frames, NUM_BRANCHES, BRANCH_WIDTH)
        p = F.relu(layer_norm(p)).reshape(batch, frames, -1).transpose(1, 2)
        # Zero history: the state of a reset network.
        c = self.conv(F.pad(p, (2 * self.dilation, 0))).transpose(1, 2)
        c = F.relu(layer_norm(c))
        return x + self.outputLayer(c)


class FrameNetwork(nn.Module):
    def __init__(self):
        super().__init__()
        self.bandConv1 = nn.Conv1d(1, 16, 3)
        self.bandConv2 = nn.Conv1d(16, 16, 3, stride=2)
        self.bandConv3 = nn.Conv1d(16, 32, 3)
        self.bandConv4 = nn.Conv1d(32, 32, 3, stride=2)
        self.bandConv5 = nn.Conv1d(32, 64, 3, stride=2)
        self.bandPointwise = nn.Conv1d(64, 24, 1)
        self.inputDense = nn.Linear(768, 256)
        self.blocks = nn.ModuleList([BranchBlock(d) for d in BLOCK_DILATIONS])
        self.outputDense = nn.Linear(256, 256)

    def head(self, bands):
        """bands: [n, 256] -> [n, 768], flattened position by position (24 channels per position)."""
        h = bands.unsqueeze(1)
        h = self.bandConv1(F.pad(h, (1, 1)))
        h = F.relu(self.bandConv2(F.pad(h, (0, 1))))
        h = self.bandConv3(F.pad(h, (1, 1)))
        h = F.relu(self.bandConv4(F.pad(h, (0, 1))))
        h = F.relu(self.bandConv5(F.pad(h, (0, 1))))
        h = self.bandPointwise(h)  # [n, 24, 32]
        return h.transpose(1, 2).reshape(h.shape[0], 768)

    def forward(self, bands):
        batch, frames, _ = bands.shape
        h = self.head(bands.reshape(batch * frames, NUM_BANDS)).view(batch, frames, 768)
        x = F.relu(layer_norm(self.inputDense(h)))
        for block in self.blocks:
            x = block(x)
        return self.outputDense(x)


def make_model(seed=None):
    if seed is not None:
        torch.manual_seed(seed)
    model = FrameNetwork()
    # Keep the residual path close to identity at the start so that twelve blocks without a final
    # normalisation do not blow up the output layer's input.
    with torch.no_grad():
        for block in model.blocks:
            block.outputLayer.weight.mul_(0.3)
    return model
