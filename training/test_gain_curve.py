"""The training code's gain stage (gain_path.py) against the plug-in's, through quellar2-netprobe.

The probe writes, for 2,304 network outputs from -18 to 18, the band gain the plug-in's gain stage makes
of each (sigmoid, ratio in dB, gain table, 0 at or below -60 dB); the PyTorch path must give the same
gains within 1e-4, and its gradient must be finite everywhere, since the fine-tuning loss runs through it.

Run: /usr/bin/python3 training/test_gain_curve.py --probe build/quellar2-netprobe
Exit status 0 on success, 1 on a mismatch, 77 when the probe is missing.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from packages import skip_without_training_packages  # noqa: E402

skip_without_training_packages()

import numpy as np  # noqa: E402
import torch  # noqa: E402

from gain_path import band_gains, ratio_db  # noqa: E402
from probe import SKIP, probe_missing, probe_parser, run_probe, verdict  # noqa: E402
TOLERANCE = 1e-4


def main():
    args = probe_parser().parse_args()
    if probe_missing(args.probe):
        return SKIP
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "curve.f32")
        if not run_probe(args.probe, "--gain-curve", path):
            return 1
        pairs = np.fromfile(path, dtype="<f4").reshape(-1, 2)
    outputs = torch.from_numpy(pairs[:, 0].copy()).requires_grad_(True)
    cpp = pairs[:, 1]
    py = band_gains(outputs)
    py.sum().backward()
    db = ratio_db(outputs).detach().numpy()
    # At the -60 dB cut a rounding difference of the ratio may fall on either side; those outputs say
    # nothing about the curve.
    compared = np.abs(db + 60.0) > 1e-3
    err = np.abs(py.detach().numpy() - cpp)[compared]
    ok = True
    if len(pairs) < 2000 or np.ptp(cpp) < 0.5:
        print(f"the probe's curve is too short or flat to compare: {len(pairs)} points, range {np.ptp(cpp):.3g}")
        ok = False
    print(f"{compared.sum()} outputs from {pairs[0, 0]:.1f} to {pairs[-1, 0]:.1f} (ratios {db.min():.0f} to "
          f"{db.max():.0f} dB): max |C++ - PyTorch| = {err.max():.3g}")
    if err.max() > TOLERANCE:
        ok = False
    if not torch.isfinite(outputs.grad).all():
        print("the gradient of the PyTorch gain stage is not finite everywhere")
        ok = False
    return verdict(ok)


if __name__ == "__main__":
    sys.exit(main())
