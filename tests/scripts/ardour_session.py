#!/usr/bin/env python3
"""Helpers of the Ardour export test (tests/scripts/ardour-export-test.sh), on the standard library alone.

  ardour_session.py inputs EXAMPLE.wav SECONDS DIR
      writes DIR/left.wav and DIR/right.wav (mono, 32-bit float: the recordings that the sessions play,
      one a channel) and DIR/stereo.wav (both in one file). Their first and last 64 samples are silent,
      so that the fades Ardour gives a new region (64 samples each) leave them as they are.
  ardour_session.py renderer-inputs PREFIX CHANNEL...
      writes PREFIX + LEAD + ".wav" for LEAD = 0, STEP, 2 STEP, ... samples up to one hop, each with one
      channel for each CHANNEL (a mono WAV file, or "silence") preceded by LEAD samples of silence: what
      Ardour plays into the plug-in, for quellar2-render
  ardour_session.py add-region SESSION.ardour TRACK FILE...
      puts one region that plays FILE... (one mono file per channel) from the session's start into the
      playlist of TRACK, as an import would, and sets the session range to the region
  ardour_session.py judge EXPORT SESSION.ardour RENDER_PREFIX RECORDING MAX_RESIDUAL_DB
      judges an export of SESSION against the renderer's output, RENDER_PREFIX + LEAD + ".wav" for LEAD =
      0, STEP, 2 STEP, ... samples of silence before the recording (up to one hop). It passes (exit
      status 0, printing its levels or the framing found) when it is a file of the master's two channels
      at the session's rate, exactly as long as the session's range (what Ardour was asked to export),
      not silent, not the recording itself, and equal to the renderer's output for the lead that Ardour
      gives the plug-in, or else for another lead, also moved by STEP samples either way, within
      MAX_RESIDUAL_DB (the residual's energy against the renderer's output). Otherwise it prints why not
      and exits 1; an error stops it with exit status 1 and a message on standard error. A track's first
      channel goes to both channels of the stereo master when the recording is mono (at Ardour's pan
      law); otherwise each channel to its own.
"""
import math
import os
import struct
import sys
import xml.etree.ElementTree as ET

# Ardour's time unit (superclock ticks per second), the length of the fades it gives every new region, in
# samples, and the gain of its default panner (equal power) for a mono track in the middle of a stereo bus.
SUPERCLOCK_RATE = 282240000
REGION_FADE = 64
CENTRE_PAN_GAIN = 10.0 ** (-3.0 / 20.0)
MASTER_CHANNELS = 2
# The engine frames the signal in hops of HOP samples from its preparation. Ardour runs the plug-in through
# its export pre-roll (2 s) and the plug-in's latency (5120 samples) before the session's start, on top of
# whole engine periods (1024 samples), so the region meets the frames LEAD samples into a hop. Other leads
# that Ardour 7.3 now and then gives are looked for in steps of STEP samples.
HOP = 1024
LEAD = (2 * 48000 + 5120) % HOP
STEP = 16


def read_wav(path):
    """(rate, channels: list of lists of floats) of a PCM or IEEE-float WAV file."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise SystemExit(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # extensible: the sub-format's first two bytes name the real one
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise SystemExit(f"{path}: no fmt or data chunk")
    kind, channels, rate, _, _, bits = fmt
    width = bits // 8
    count = len(samples) // width
    if kind == 3 and bits == 32:
        values = struct.unpack(f"<{count}f", samples[:count * 4])
    elif kind == 1 and bits == 16:
        values = [v / 32768.0 for v in struct.unpack(f"<{count}h", samples[:count * 2])]
    elif kind == 1 and bits == 24:
        values = [int.from_bytes(samples[i:i + 3], "little", signed=True) / 8388608.0
                  for i in range(0, count * 3, 3)]
    elif kind == 1 and bits == 32:
        values = [v / 2147483648.0 for v in struct.unpack(f"<{count}i", samples[:count * 4])]
    else:
        raise SystemExit(f"{path}: unsupported WAV format {kind}/{bits} bits")
    frames = count // channels
    return rate, [list(values[c:frames * channels:channels]) for c in range(channels)]


def write_wav(path, rate, channels):
    frames = len(channels[0])
    interleaved = [channels[c][i] for i in range(frames) for c in range(len(channels))]
    body = struct.pack(f"<{len(interleaved)}f", *interleaved)
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(body), b"WAVE", b"fmt ", 16, 3, len(channels),
                         rate, rate * 4 * len(channels), 4 * len(channels), 32, b"data", len(body))
    with open(path, "wb") as f:
        f.write(header + body)


def inputs(example, seconds, folder):
    rate, channels = read_wav(example)
    frames = int(float(seconds) * rate)
    silent = [0.0] * REGION_FADE
    left = silent + channels[0][REGION_FADE:frames - REGION_FADE] + silent
    # A second channel that differs from the first: the same speech 37 ms later and 6 dB lower.
    delay = int(0.037 * rate)
    right = silent + [0.0] * delay + [0.5 * s for s in channels[0][REGION_FADE:frames - REGION_FADE - delay]] + silent
    write_wav(f"{folder}/left.wav", rate, [left])
    write_wav(f"{folder}/right.wav", rate, [right])
    write_wav(f"{folder}/stereo.wav", rate, [left, right])


def renderer_inputs(prefix, channels):
    rate, data = None, {}
    for name in channels:
        if name != "silence":
            rate, data[name] = read_wav(name)
    frames = max(len(c[0]) for c in data.values())
    for lead in range(0, HOP, STEP):
        silence = [0.0] * lead
        write_wav(f"{prefix}{lead}.wav", rate,
                  [silence + (data[name][0] if name != "silence" else [0.0] * frames) for name in channels])


def add_region(session_file, track, files):
    tree = ET.parse(session_file)
    root = tree.getroot()
    rate = int(root.get("sample-rate"))
    next_id = int(root.get("id-counter"))

    def new_id():
        nonlocal next_id
        next_id += 1
        return str(next_id)

    frames = None
    source_ids = []
    for channel, path in enumerate(files):
        file_rate, data = read_wav(path)
        if file_rate != rate or len(data) != 1:
            raise SystemExit(f"{path}: needs one channel at {rate} Hz")
        frames = len(data[0]) if frames is None else min(frames, len(data[0]))
        source_id = new_id()
        source_ids.append(source_id)
        ET.SubElement(root.find("Sources"), "Source", {
            "name": path.rsplit("/", 1)[-1], "type": "audio", "flags": "", "id": source_id, "captured-for": "",
            "channel": "0", "origin": "", "gain": "1"})
    length = f"a{frames * SUPERCLOCK_RATE // rate}"
    playlist_id = next((r.get("audio-playlist") for r in root.iter("Route") if r.get("name") == track), None)
    playlist = next((p for p in root.iter("Playlist") if p.get("id") == playlist_id), None)
    if playlist is None:
        raise SystemExit(f"{session_file}: no track named {track}")

    def region(parent, whole):
        attributes = {"name": track, "muted": "0", "opaque": "1", "locked": "0", "video-locked": "0",
                      "automatic": "0", "whole-file": "1" if whole else "0", "import": "0", "external": "0",
                      "sync-marked": "0", "left-of-split": "0", "right-of-split": "0", "hidden": "0",
                      "position-locked": "0", "valid-transients": "0", "start": "a0", "length": f"{length}@a0",
                      "sync-position": "a0", "ancestral-start": "a0", "ancestral-length": "a0@a0", "stretch": "1",
                      "shift": "1", "layering-index": "0", "envelope-active": "0", "default-fade-in": "1",
                      "default-fade-out": "1", "fade-in-active": "1", "fade-out-active": "1",
                      "scale-amplitude": "1", "id": new_id(), "type": "audio", "first-edit": "nothing",
                      "channels": str(len(source_ids))}
        for n, source_id in enumerate(source_ids):
            attributes[f"source-{n}"] = source_id
            attributes[f"master-source-{n}"] = source_id
        ET.SubElement(parent, "Region", attributes)

    region(root.find("Regions"), True)
    region(playlist, False)
    locations = root.find("Locations")
    for location in list(locations):
        if "IsSessionRange" in location.get("flags", ""):
            locations.remove(location)
    ET.SubElement(locations, "Location", {"id": new_id(), "name": "session", "start": "a0", "end": length,
                                          "flags": "IsSessionRange", "locked": "0", "timestamp": "0"})
    root.set("id-counter", str(next_id + 1))
    tree.write(session_file, encoding="UTF-8", xml_declaration=True)


def level_db(energy, reference):
    if energy <= 0.0:
        return -math.inf
    return 10.0 * math.log10(energy / reference) if reference > 0.0 else math.inf


def session_range(session_file):
    """(rate, frames) of the session's range, which is what ardour7-export exports."""
    root = ET.parse(session_file).getroot()
    rate = int(root.get("sample-rate"))
    for location in root.iter("Location"):
        if "IsSessionRange" in location.get("flags", ""):
            start, end = (location.get(key) for key in ("start", "end"))
            if not (start.startswith("a") and end.startswith("a")):
                raise SystemExit(f"{session_file}: the session range is not in audio time")
            return rate, (int(end[1:]) - int(start[1:])) * rate // SUPERCLOCK_RATE
    raise SystemExit(f"{session_file}: no session range")


def on_master(channels, mono):
    """A track's channels as they reach the stereo master."""
    return [[CENTRE_PAN_GAIN * s for s in channels[0]]] * MASTER_CHANNELS if mono else channels


def residual_db(exported, rendered, lead=0, move=0, stride=1):
    """The residual of the export, sample j against rendered sample lead + j + move, against the rendered
    energy over the same samples."""
    difference = energy = 0.0
    for ce, cr in zip(exported, rendered):
        first = max(0, -(lead + move))
        last = min(len(ce), len(cr) - lead - move)
        for j in range(first, last, stride):
            r = cr[lead + j + move]
            difference += (ce[j] - r) ** 2
            energy += r * r
    return level_db(difference, energy)


def best_framing(exported, render_prefix, mono):
    """(lead, move, residual in dB) of the renderer's output that is closest to the export."""
    best = None
    for lead in range(0, HOP, STEP):
        _, rendered = read_wav(f"{render_prefix}{lead}.wav")
        rendered = on_master(rendered, mono)
        for move in (-STEP, 0, STEP):
            rough = residual_db(exported, rendered, lead, move, 7)
            if best is None or rough < best[0]:
                best = (rough, lead, move, rendered)
    _, lead, move, rendered = best
    return lead, move, residual_db(exported, rendered, lead, move)


def judge(export_file, session_file, render_prefix, recording_file, limit):
    if not os.path.isfile(export_file):
        print("Ardour ended normally but wrote no export file")
        return 1
    rate, frames = session_range(session_file)
    export_rate, exported = read_wav(export_file)
    if (export_rate, len(exported)) != (rate, MASTER_CHANNELS):
        print(f"the export holds {len(exported)} channels at {export_rate} Hz where Ardour was asked for "
              f"{MASTER_CHANNELS} at {rate} Hz")
        return 1
    if len(exported[0]) != frames:
        print(f"the export holds {len(exported[0])} frames where Ardour was asked for {frames} (the session's range)")
        return 1
    _, recorded = read_wav(recording_file)
    mono = len(recorded) == 1
    _, rendered = read_wav(f"{render_prefix}{LEAD}.wav")
    if len(rendered[0]) < LEAD + frames:
        raise SystemExit(f"{render_prefix}{LEAD}.wav is shorter than the session's range after {LEAD} samples")
    peak = max(abs(s) for c in exported for s in c)
    residual = residual_db(exported, on_master(rendered, mono), LEAD)
    unprocessed = residual_db(exported, on_master(recorded, mono))
    levels = (f"{frames} frames, peak {peak:.4f}, residual against the renderer {residual:.1f} dB, "
              f"difference from the recording {unprocessed:.1f} dB")
    if peak == 0.0:
        print(f"the export is silent ({levels})")
        return 1
    if unprocessed < -40.0:
        print(f"the export is the unprocessed recording ({levels})")
        return 1
    if residual <= limit:
        print(levels)
        return 0
    # Ardour 7.3 now and then frames the plug-in otherwise.
    lead, move, exact = best_framing(exported, render_prefix, mono)
    framing = (f"the plug-in was given the region {lead} samples into a hop, the export moved by {move} "
               f"samples: residual against the renderer {exact:.1f} dB")
    if exact <= limit:
        print(f"framed otherwise by Ardour: {framing}")
        return 0
    print(f"the export differs from the renderer's output by more than {limit} dB ({levels}); the closest "
          f"framing: {framing}")
    return 1


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "inputs" and len(argv) == 5:
        inputs(argv[2], argv[3], argv[4])
        return 0
    if command == "add-region" and len(argv) >= 5:
        add_region(argv[2], argv[3], argv[4:])
        return 0
    if command == "renderer-inputs" and len(argv) >= 4:
        renderer_inputs(argv[2], argv[3:])
        return 0
    if command == "judge" and len(argv) == 7:
        return judge(argv[2], argv[3], argv[4], argv[5], float(argv[6]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
