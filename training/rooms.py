"""Which measured spaces training may use and which are kept for validation and the benchmark.

Whole measurement campaigns are held out (every file, channel and position, and every space they
measured), so that validation and the benchmark's measured-rooms set hear rooms, and measurement chains,
the network has never heard. This module is the one list of them; training (data.rir_split) and
bench/quality both read it.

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

# A measurement campaign is a folder of rir/, except where folders came from one lab and so, most likely,
# one measurement chain (loudspeakers, microphones, processing): those count as one campaign.
CAMPAIGN_OF_FOLDER = {
    "aalto_flamo": "aalto",
    "aalto_decayfitnet": "aalto",
    "webaudio_house": "webaudio",
    "webaudio_warehouse": "webaudio",
}

# Campaigns of which nothing is heard in training: every file, and every space they measured, wherever
# else that space was measured too (the York Rymer auditorium of hisstools_hirt is also in two OpenAIR
# folders). A space measured with the same chain as training spaces would let the network learn the
# chain's colour and flatter the benchmark. Folders whose licence allows training only are never held out,
# since held-out spaces are what the benchmark publishes figures on. The KU100 dummy head of the BBC room
# gives the set its one-ear clips.
HELD_OUT_CAMPAIGNS = ("aalto", "bbcrd_listening_room", "hisstools_hirt", "impulcifer_demo", "webaudio")
DUMMY_HEAD_CAMPAIGNS = ("bbcrd_listening_room",)

# T30 (s) of the spaces of the older folders, which rir_stats.tsv does not list (data.decay_time, median
# over their responses); the others come from rir_stats.tsv.
UNLISTED_T30 = {
    "webaudio_house/cinema": 0.42,
    "webaudio_house/dining": 0.42,
    "webaudio_house/kitchen": 0.44,
    "webaudio_house/living": 0.52,
    "webaudio_warehouse": 2.41,
    "openair_quantumverb/large_hall": 2.08,
    "openair_quantumverb/medium_hall": 2.22,
    "openair_pymixconsole/large_room": 1.34,
    "openair_auralizr/basement": 1.79,
    "openair_auralizr/chapel": 2.18,
    "openair_auralizr/mausoleum": 9.46,
    "freesound_peter1955/757865_basement_museum_unterlinden_colmar_clap_CC0": 7.0,
}

# The measured-spaces set of 14 December 2026 (held out by space, not by campaign), kept as a further
# benchmark table so that its figures stay comparable; its spaces stay out of training.
SPACE_SET_SPACES = {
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


# Spaces that rir_stats.tsv lists under two names (one per microphone position).
SAME_SPACE = {
    "Impulcifer author's listening room (demo data), centre speaker, measurement mic at left ear position":
        "Impulcifer author's listening room (demo data)",
    "Impulcifer author's listening room (demo data), centre speaker, measurement mic at right ear position":
        "Impulcifer author's listening room (demo data)",
}


def space_of(rel, data_dir):
    """The space a response file (path relative to rir/) was measured in."""
    listed = _listed_spaces(data_dir).get(rel)
    if listed:
        return SAME_SPACE.get(listed, listed)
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


def campaign_of(rel):
    """The measurement campaign of a response file (path relative to rir/)."""
    folder = rel.split("/", 1)[0]
    return CAMPAIGN_OF_FOLDER.get(folder, folder)


@lru_cache(maxsize=4)
def _t30_by_space(data_dir):
    path = os.path.join(rir_dir(data_dir), "rir_stats.tsv")
    values = {}
    if os.path.exists(path):
        with open(path, newline="") as f:
            for row in csv.DictReader(f, delimiter="\t"):
                values.setdefault(SAME_SPACE.get(row["space"], row["space"]), []).append(float(row["T30"]))
    out = {space: sum(v) / len(v) for space, v in values.items()}
    out.update(UNLISTED_T30)
    return out


def class_of(space, data_dir):
    """small (T30 < 0.6 s), medium (0.6 to 2 s) or long (> 2 s); None for a space of unknown T30."""
    t30 = _t30_by_space(data_dir).get(space)
    if t30 is None:
        return None
    return SMALL if t30 < 0.6 else MEDIUM if t30 <= 2.0 else LONG


@lru_cache(maxsize=4)
def held_out_spaces(data_dir):
    """{space: class} of every space measured by a held-out campaign."""
    return {space: class_of(space, data_dir) for _, _, space, rel in responses(data_dir)
            if campaign_of(rel) in HELD_OUT_CAMPAIGNS}


def kept_from_training(rel, space, data_dir):
    """True for a response file (path relative to rir/) that training must not use: a held-out campaign's,
    any response of a space such a campaign measured, the earlier measured-spaces set and the present
    set's files."""
    return (campaign_of(rel) in HELD_OUT_CAMPAIGNS or space in held_out_spaces(data_dir)
            or space in SPACE_SET_SPACES or rel in PRESENT_SET_RIRS)
