#!/usr/bin/python3
"""Reads every file the corpus test wrote with mido, a MIDI reader this
project did not write, and checks what it sees against the converter.

  midoread.py CORPUS OUT

CORPUS is the folder of real dumps the corpus test converts; OUT holds its
outputs and the manifest noteons.txt, one line per file: its name and the
number of note-on events the converter wrote. Exits 77 (skipped) when the
corpus is absent.
"""
import os
import sys

SKIPPED = 77


def dumps(corpus):
    return sorted(os.path.join(d, f) for d, _, files in os.walk(corpus) for f in files if f.endswith(".ym"))


def check(path, noteons):
    """What mido finds wrong with one file, or None."""
    import mido
    try:
        mid = mido.MidiFile(path)
    except Exception as e:  # whatever the reader raises is a failure
        return "mido cannot read it: %s: %s" % (type(e).__name__, e)
    if mid.type != 1:
        return "format %d, not 1" % mid.type
    if len(mid.tracks) != 5:
        return "%d tracks, not 5" % len(mid.tracks)
    if mid.ticks_per_beat != 32:
        return "%d ticks per quarter note, not 32" % mid.ticks_per_beat
    for k, track in enumerate(mid.tracks):
        if not track or track[-1].type != "end_of_track":
            return "track %d does not end with its end of track" % k
    seen = sum(1 for track in mid.tracks for msg in track if msg.type == "note_on")
    if seen != noteons:
        return "mido counts %d note-on events, the converter wrote %d" % (seen, noteons)
    return None


def main():
    corpus, out = sys.argv[1:3]
    inputs = dumps(corpus) if os.path.isdir(corpus) else []
    if not inputs:
        print("skipped: no YM files under %s" % corpus)
        return SKIPPED
    try:
        import mido  # noqa: F401
    except ImportError:
        print("mido is missing: install the Debian package python3-mido (scripts/deps does)")
        return 1

    manifest = os.path.join(out, "noteons.txt")
    try:
        with open(manifest) as f:
            entries = [line.split() for line in f if line.strip()]
    except OSError as e:
        print("no manifest from the corpus test: %s" % e)
        return 1
    if len(entries) != len(inputs):
        print("the manifest lists %d outputs for %d dumps" % (len(entries), len(inputs)))
        return 1

    import multiprocessing
    jobs = [(os.path.join(out, name), int(noteons)) for name, noteons in entries]
    with multiprocessing.Pool() as pool:
        results = pool.starmap(check, jobs, chunksize=8)
    bad = 0
    for (name, _), why in zip(entries, results):
        if why:
            bad += 1
            print("%s: %s" % (name, why))
    total = sum(int(n) for _, n in entries)
    print("mido read %d files, %d with faults; %d note-on events in all" % (len(entries), bad, total))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
