#!/usr/bin/env python3
"""A stand-in for Ardour in the test of the Ardour export test's verdicts (ardour-exports-test.sh).

  ardour_export_standin.py fixture WORK SESSION...
      writes, small, what ardour-export-test.sh prepares for ardour-exports.sh: the recordings, a made-up
      renderer's output for every lead (the input after LEAD samples of silence, at a gain that differs
      from lead to lead, so that each framing gives other audio) and, for each SESSION, a session file
      whose range is the recording
  ardour_export_standin.py export FAULT WORK OUT SESSION
      writes OUT as Ardour exports SESSION (the renderer's output for the lead Ardour gives the plug-in,
      the session's range long, a mono track at Ardour's pan law on both channels), or with FAULT:
        framed   framed as Ardour 7.3 now and then does (one step less into a hop): a right export
        slow     a right export after 6 s
        none     no file, and an end as if all went well
        short    the first 60 % of the export
        long     the export and 40 % more silence
        garbled  a file cut inside its header
        silent   silence of the right length
        abort    no file, glibc's message and exit status 134
        die      kills the process that started it (the test's worker) and ends normally
        gain     processed, at another gain than the renderer's
        offgrid  processed, but framed 5 samples off the steps Ardour frames by
        unprocessed  the recording itself, as the master plays it
        stall    prints "Writing" and never starts exporting, as Ardour 7.3 now and then does
        stall-once   the same at the first export in WORK, a right export after that
"""
import math
import os
import random
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ardour_session as ardour  # noqa: E402

RATE = 48000
FRAMES = 2400


def gain(lead):
    return 0.5 + lead / 4096.0


def fixture(work, sessions):
    noise = random.Random(41)
    left = [0.4 * math.sin(0.05 * i) + 0.1 * noise.uniform(-1.0, 1.0) for i in range(FRAMES)]
    right = [0.3 * math.sin(0.021 * i) + 0.1 * noise.uniform(-1.0, 1.0) for i in range(FRAMES)]
    os.makedirs(work, exist_ok=True)
    ardour.write_wav(f"{work}/left.wav", RATE, [left])
    ardour.write_wav(f"{work}/stereo.wav", RATE, [left, right])
    for kind, channels in (("mono", [left, [0.0] * FRAMES]), ("stereo", [left, right])):
        for lead in range(0, ardour.HOP, ardour.STEP):
            ardour.write_wav(f"{work}/{kind}-lead-{lead}.wav", RATE,
                             [[0.0] * lead + [gain(lead) * s for s in c] for c in channels])
    for name in sessions:
        os.makedirs(f"{work}/{name}", exist_ok=True)
        with open(f"{work}/{name}/{name}.ardour", "w") as f:
            f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<Session name="{name}" sample-rate="{RATE}">'
                    f'<Locations><Location name="session" start="a0" '
                    f'end="a{FRAMES * ardour.SUPERCLOCK_RATE // RATE}" flags="IsSessionRange"/></Locations>'
                    f'</Session>\n')


def export(fault, work, out, session):
    if fault == "die":
        os.kill(os.getppid(), signal.SIGKILL)
        return 0
    if fault == "abort":
        print("double free or corruption (!prev)")
        return 134
    if fault == "slow":
        time.sleep(6)
    if fault == "stall" or (fault == "stall-once" and not os.path.exists(f"{work}/stalled")):
        open(f"{work}/stalled", "w").close()
        print("Writing", flush=True)
        time.sleep(3600)
        return 0
    print("* Exporting Audio 100.0%\n* Done.")
    if fault == "none":
        return 0
    kind = "stereo" if session.endswith("-stereo") else "mono"
    lead = ardour.LEAD - ardour.STEP if fault == "framed" else ardour.LEAD
    _, rendered = ardour.read_wav(f"{work}/{kind}-lead-{lead}.wav")
    if fault == "unprocessed":
        _, rendered = ardour.read_wav(f"{work}/{'stereo' if kind == 'stereo' else 'left'}.wav")
        lead = 0
    # Off the grid: between two of the framings the judgement looks for.
    start = lead - 5 if fault == "offgrid" else lead
    channels = [c[start:start + FRAMES] for c in rendered]
    if fault == "gain":
        channels = [[1.5 * s for s in c] for c in channels]
    if kind == "mono":
        channels = [[ardour.CENTRE_PAN_GAIN * s for s in channels[0]]] * 2
    if fault == "short":
        channels = [c[:FRAMES * 6 // 10] for c in channels]
    elif fault == "long":
        channels = [c + [0.0] * (FRAMES * 4 // 10) for c in channels]
    elif fault == "silent":
        channels = [[0.0] * FRAMES for _ in channels]
    ardour.write_wav(out, RATE, channels)
    if fault == "garbled":
        os.truncate(out, 30)
    return 0


def main(argv):
    if len(argv) >= 3 and argv[1] == "fixture":
        fixture(argv[2], argv[3:])
        return 0
    if len(argv) == 6 and argv[1] == "export":
        return export(*argv[2:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
