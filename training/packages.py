"""The Python checks skip, naming the Debian packages, on a machine without training's packages."""

import importlib.util
import sys

SKIP = 77  # CTest's status for a skipped test

# Module: the Debian package that provides it.
NEEDED = {
    "numpy": "python3-numpy",
    "scipy": "python3-scipy",
    "soundfile": "python3-soundfile",
    "torch": "python3-torch",
}


def skip_without_training_packages():
    missing = [package for module, package in NEEDED.items() if importlib.util.find_spec(module) is None]
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not installed (bash tools/install-deps.sh --training)")
        sys.exit(SKIP)
