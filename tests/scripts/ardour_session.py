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
  ardour_session.py compare EXPORT RENDER_PREFIX RECORDING [MAX_RESIDUAL_DB]
      prints the export's peak, its level against the recording and against the renderer's output for the
      lead that Ardour gives the plug-in (RENDER_PREFIX + LEAD + ".wav", its first LEAD samples left out);
      with MAX_RESIDUAL_DB, exits 1 when the export is silent, is the
      recording itself, or differs from the renderer's output by more than that (the residual's energy
      against the renderer's output). A track's first channel goes to both channels of the stereo master
      when the recording is mono (at Ardour's pan law); otherwise each channel to its own.
  ardour_session.py match EXPORT RENDER_PREFIX RECORDING MAX_RESIDUAL_DB
      looks for the framing that Ardour gave the plug-in: RENDER_PREFIX + LEAD + ".wav" is the renderer's
      output for LEAD = 0, STEP, 2 STEP, ... samples of silence before the recording (up to one hop); each
      is compared with the export, also moved by STEP samples either way. Prints the best lead and move with its residual; exits 1 when even that differs by more than MAX_RESIDUAL_DB.
"""
import math
import re
import struct
import sys
import xml.etree.ElementTree as ET

# Ardour's time unit (superclock ticks per second), the length of the fades it gives every new region, in
# samples, and the gain of its default panner (equal power) for a mono track in the middle of a stereo bus.
SUPERCLOCK_RATE = 282240000
REGION_FADE = 64
CENTRE_PAN_GAIN = 10.0 ** (-3.0 / 20.0)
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


def compare(export_file, render_prefix, recording_file, limit=None):
    _, exported = read_wav(export_file)
    _, rendered = read_wav(f"{render_prefix}{LEAD}.wav")
    _, recorded = read_wav(recording_file)
    rendered = [c[LEAD:] for c in rendered]
    if len(recorded) == 1:
        rendered = [[CENTRE_PAN_GAIN * s for s in rendered[0]]] * 2
        recorded = [[CENTRE_PAN_GAIN * s for s in recorded[0]]] * 2
    frames = min(len(exported[0]), len(rendered[0]))

    def energy(channels):
        return sum(s * s for c in channels for s in c[:frames])

    def difference(a, b):
        return sum((x - y) ** 2 for ca, cb in zip(a, b) for x, y in zip(ca[:frames], cb[:frames]))

    peak = max(abs(s) for c in exported for s in c[:frames])
    residual = level_db(difference(exported, rendered), energy(rendered))
    unprocessed = level_db(difference(exported, recorded), energy(recorded))
    print(f"{frames} frames, peak {peak:.4f}, residual against the renderer {residual:.1f} dB, "
          f"difference from the recording {unprocessed:.1f} dB")
    if limit is None:
        return 0
    if peak == 0.0:
        print("the export is silent")
        return 1
    if unprocessed < -40.0:
        print("the export is the unprocessed recording")
        return 1
    if residual > float(limit):
        print(f"the export differs from the renderer's output by more than {limit} dB")
        return 1
    return 0


def match(export_file, render_prefix, recording_file, limit):
    _, exported = read_wav(export_file)
    _, recorded = read_wav(recording_file)
    mono = len(recorded) == 1

    def residual(rendered, lead, move, stride):
        # export sample j against rendered sample lead + j + move
        channels = [[CENTRE_PAN_GAIN * s for s in rendered[0]]] * 2 if mono else rendered
        difference = energy = 0.0
        for ce, cr in zip(exported, channels):
            first = max(0, -(lead + move))
            last = min(len(ce), len(cr) - lead - move)
            for j in range(first, last, stride):
                r = cr[lead + j + move]
                difference += (ce[j] - r) ** 2
                energy += r * r
        return level_db(difference, energy)

    best = None
    for lead in range(0, HOP, STEP):
        _, rendered = read_wav(f"{render_prefix}{lead}.wav")
        for move in (-STEP, 0, STEP):
            rough = residual(rendered, lead, move, 7)
            if best is None or rough < best[0]:
                best = (rough, lead, move, rendered)
    _, lead, move, rendered = best
    exact = residual(rendered, lead, move, 1)
    print(f"the plug-in was given the region {lead} samples into a hop, the export moved by {move} samples: "
          f"residual against the renderer {exact:.1f} dB")
    return 0 if exact <= limit else 1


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
    if command == "match" and len(argv) == 6:
        return match(argv[2], argv[3], argv[4], float(argv[5]))
    if command == "compare" and len(argv) in (5, 6):
        return compare(argv[2], argv[3], argv[4], argv[5] if len(argv) == 6 else None)
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
