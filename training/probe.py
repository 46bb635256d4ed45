"""Running quellar2-netprobe from the Python checks (test_parity.py and test_gain_curve.py)."""

import argparse
import os
import subprocess

SKIP = 77  # CTest's status for a skipped test


def probe_parser():
    ap = argparse.ArgumentParser()
    ap.add_argument("--probe", required=True, help="path of quellar2-netprobe")
    return ap


def probe_missing(probe):
    if os.access(probe, os.X_OK):
        return False
    print(f"probe not found: {probe}")
    return True


def run_probe(probe, *arguments):
    """Runs the probe with these arguments; False, with its output printed, when it fails."""
    run = subprocess.run([probe, *arguments], capture_output=True, text=True)
    if run.returncode != 0:
        print("probe failed:", run.returncode, run.stdout, run.stderr)
        return False
    return True


def verdict(ok):
    """Prints the check's verdict; the exit status for it."""
    print("PASS" if ok else "FAIL")
    return 0 if ok else 1
