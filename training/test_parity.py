"""Parity of the trained model's Python side with the plug-in's C++ network and features.

Exports a randomly initialised model to weight literals, runs quellar2-netprobe (the C++ network built
from those literals, fed frame by frame as the plug-in feeds it, streaming state included) over at least
200 frames of real speech, and checks that
  - the C++ band values equal the Python features of the same audio, and
  - the C++ network outputs (before the sigmoid) equal the Python model's on those band values,
both within 1e-4.

Run: /usr/bin/python3 training/test_parity.py --probe build/quellar2-netprobe
Exit status 0 on success, 1 on a mismatch, 77 when the probe or the speech data is missing.
"""

import glob
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from packages import skip_without_training_packages  # noqa: E402

skip_without_training_packages()

import numpy as np  # noqa: E402
import soundfile as sf  # noqa: E402
import torch  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))

import data  # noqa: E402
from export import write_weights  # noqa: E402
from features import band_values  # noqa: E402
from model import make_model  # noqa: E402
from probe import SKIP, probe_missing, probe_parser, run_probe, verdict  # noqa: E402
TOLERANCE = 1e-4
MIN_FRAMES = 200


def speech_clip(fs=48000, seconds=6.0):
    """A real speech clip of `seconds` at fs: LibriSpeech utterances, reverberated by a measured room so
    that the features span silence, direct sound and tails."""
    files = sorted(glob.glob(os.path.join(data.DATA_DIR, "speech", "librispeech", "*.flac")))
    if not files:
        return None
    parts, total = [], 0
    for f in files:
        x, sr = sf.read(f, dtype="float32", always_2d=True)
        x = data.resample(x[:, 0], sr, fs)
        parts.append(x)
        total += len(x)
        if total >= seconds * fs:
            break
    x = np.concatenate(parts)[: int(seconds * fs)]
    rirs = sorted(glob.glob(os.path.join(data.DATA_DIR, "rir", "webaudio_house", "kitchen.flac")))
    if rirs:
        h = data.load_rir(rirs[0], 0, fs)
        x, _ = data.reverberate(x, h, fs)
    return (0.3 * x / (np.max(np.abs(x)) + 1e-9)).astype(np.float32)


def read_frames(path):
    raw = np.fromfile(path, dtype="<f4")
    if raw.size % 256:
        raise ValueError(f"{path}: {raw.size} floats is not a whole number of 256-value frames")
    return raw.reshape(-1, 256)


def main():
    ap = probe_parser()
    ap.add_argument("--seed", type=int, default=4321)
    args = ap.parse_args()
    if probe_missing(args.probe):
        return SKIP
    fs = 48000
    audio = speech_clip(fs)
    if audio is None:
        print("speech data not found under", data.DATA_DIR)
        return SKIP

    torch.set_num_threads(2)
    model = make_model(args.seed)
    # Louder branch convolutions and residual outputs than a training start, so that the frames' history
    # moves the outputs far more than the tolerance and a network without memory could not pass.
    with torch.no_grad():
        for block in model.blocks:
            block.conv.weight.mul_(4.0)
            block.outputLayer.weight.mul_(3.0)
    with tempfile.TemporaryDirectory() as tmp:
        weights = os.path.join(tmp, "weights.txt")
        wav = os.path.join(tmp, "speech.wav")
        bands_path = os.path.join(tmp, "bands.f32")
        logits_path = os.path.join(tmp, "logits.f32")
        write_weights(model, weights)
        sf.write(wav, audio, fs, subtype="FLOAT")
        if not run_probe(args.probe, "--weights", weights, "--input", wav, "--bands", bands_path, "--logits",
                         logits_path):
            return 1
        cpp_bands = read_frames(bands_path)
        cpp_logits = read_frames(logits_path)

    py_bands = band_values(audio)
    frames = cpp_bands.shape[0]
    ok = True
    if frames < MIN_FRAMES or frames != py_bands.shape[0] or cpp_logits.shape[0] != frames:
        print(f"frame counts: probe bands {frames}, probe logits {cpp_logits.shape[0]}, python {py_bands.shape[0]}")
        ok = False
        frames = min(frames, py_bands.shape[0], cpp_logits.shape[0])

    band_err = np.abs(cpp_bands[:frames] - py_bands[:frames])
    print(f"band values: {frames} frames, max |C++ - Python| = {band_err.max():.3g} "
          f"(frame {np.unravel_index(band_err.argmax(), band_err.shape)})")
    if band_err.max() > TOLERANCE:
        ok = False

    with torch.no_grad():
        py_logits = model(torch.from_numpy(cpp_bands[None, :frames].copy()))[0].numpy()
    logit_err = np.abs(cpp_logits[:frames] - py_logits)
    scale = np.abs(py_logits).max()
    print(f"network outputs: max |C++ - Python| = {logit_err.max():.3g} (largest output {scale:.3g}; "
          f"frame {np.unravel_index(logit_err.argmax(), logit_err.shape)})")
    if logit_err.max() > TOLERANCE:
        ok = False

    # The comparison must see the network's memory: outputs late in the sequence depend on earlier frames.
    with torch.no_grad():
        cut = model(torch.from_numpy(cpp_bands[None, 100:frames].copy()))[0].numpy()
    memory = np.abs(cut[50] - py_logits[150]).max()
    print(f"effect of 100 frames of history on frame 150: {memory:.3g}")
    if memory < 10 * TOLERANCE:
        print("the network's history has too little effect for this check to mean anything")
        ok = False

    return verdict(ok)


if __name__ == "__main__":
    sys.exit(main())
