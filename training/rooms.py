"""Which measured spaces training may use and which are kept for validation and the benchmark.

A space is held out as a whole (every file, channel and position measured in it), so that validation and
the benchmark's measured-rooms set hear rooms the network has never heard. This module is the one list of
them; training (data.rir_split) and bench/quality both read it.

Spaces come from rir/rir_stats.tsv (its "space" column) where a file is listed there; the older folders
are grouped here: the rooms of the web-audio house by the room the source is in, the warehouse as one
space, every other file as its own space.
"""

import csv
import glob
import os
from functools import lru_cache

SMALL, MEDIUM, LONG = "small", "medium", "long"
CLASSES = (SMALL, MEDIUM, LONG)

# Held-out spaces and their class by T30 (small < 0.6 s, medium 0.6 to 2 s, long > 2 s; T30 from
# rir_stats.tsv or, for the older folders, the data README). Folders whose licence allows training only
# are never held out, since held-out spaces are what the benchmark publishes figures on.
HELD_OUT_SPACES = {
    "Otala listening room (Aalto Acoustics Lab)": SMALL,
    "BBC R&D listening room, Salford (ITU-R BS.1116), KU100 BRIR": SMALL,
    "University of Surrey Room A (HATS BRIR)": SMALL,
    "Studio 2 (Univ. Huddersfield)": SMALL,
    "St Margaret's Church (NCEM, York)": MEDIUM,
    "Motus room (Aalto, furniture configuration 00006)": MEDIUM,
    "Phipps Hall (Univ. Huddersfield)": MEDIUM,
    "openair_pymixconsole/large_room": MEDIUM,  # indoor pool, 1.3 s
    "Huddersfield Town Hall": LONG,
    "Sports Centre (Univ. York)": LONG,
    "openair_quantumverb/medium_hall": LONG,  # 2.4 s
    "Temple Works, Holbeck (Leeds)": LONG,
}

# Files that are no room response: their treble arrives 135 ms (bathroom) and 185 ms (bedroom) after the
# main peak, with nothing above 2 kHz in the first 50 ms, so the split into early sound and reverberation
# would call the direct sound reverberation. Every other response's treble starts with its main peak
# (data.treble_delay_ms; test_smoke checks that this list is exactly the files it flags).
FAULTY_RESPONSES = (
    "hanbangyuan_home/hb_bathroom_ir.flac",
    "hanbangyuan_home/hb_bedroom_ir.flac",
)

# The measured rooms of the benchmark's first ("present") set, one channel each, in this order; kept as
# they were so that its figures stay comparable from one set of weights to the next. These files (all
# their channels) stay out of training too; the house and the warehouse were held out by file when that
# set was made, and their other positions remain training rooms.
PRESENT_SET_RIRS = [
    "openair_pymixconsole/large_room.flac",
    "openair_quantumverb/medium_hall.flac",
    "webaudio_house/cinema-hallway.flac",
    "webaudio_house/living-bathroom.flac",
    "webaudio_warehouse/omni-25-12.flac",
]


def rir_dir(data_dir):
    return os.path.join(data_dir, "rir")


@lru_cache(maxsize=4)
def _listed_spaces(data_dir):
    path = os.path.join(rir_dir(data_dir), "rir_stats.tsv")
    if not os.path.exists(path):
        return {}
    with open(path, newline="") as f:
        return {row["file"][len("rir/"):]: row["space"] for row in csv.DictReader(f, delimiter="\t")}


def space_of(rel, data_dir):
    """The space a response file (path relative to rir/) was measured in."""
    listed = _listed_spaces(data_dir).get(rel)
    if listed:
        return listed
    folder, name = rel.split("/", 1)
    stem = os.path.splitext(name)[0]
    if folder == "webaudio_house":
        return f"{folder}/{stem.split('-')[0]}"
    if folder == "webaudio_warehouse":
        return folder
    return f"{folder}/{stem}"


def responses(data_dir, include_faulty=False):
    """Every measured response as (file, channel, space, path relative to rir/), each channel of a file
    its own response; without include_faulty, not those of FAULTY_RESPONSES."""
    import soundfile as sf

    out = []
    for f in sorted(glob.glob(os.path.join(rir_dir(data_dir), "*", "*.flac"))):
        rel = os.path.relpath(f, rir_dir(data_dir)).replace(os.sep, "/")
        if rel in FAULTY_RESPONSES and not include_faulty:
            continue
        space = space_of(rel, data_dir)
        for c in range(sf.info(f).channels):
            out.append((f, c, space, rel))
    return out


def is_held_out(space):
    return space in HELD_OUT_SPACES


def kept_from_training(rel, space):
    """True for a response file (path relative to rir/) that training must not use."""
    return is_held_out(space) or rel in PRESENT_SET_RIRS
