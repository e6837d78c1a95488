#!/usr/bin/python3
"""Reads a MusicXML score (partwise, uncompressed) back into notes and checks
how it reads on the page. bench/notation uses it; it also runs alone:

  bench/musicxmlread.py FILE.musicxml [FILE.mid]

prints the measures that don't add up, the share of notes that need an
accidental under the key signature and of notes four or more ledger lines
off their staff and, given the MIDI file of the same music, the notes that
differ. Exits 1 when a measure is incomplete or a note differs.

What it reads:
  notes     sounding key (pitch plus any transposition; a percussion note's
            MIDI key from its instrument), onset and length in quarter notes
            from the start, ties joined, a tremolo counted as the notes it
            stands for (single: strokes of its value over the note; double:
            the two notes or chords in turn over both), under a swing mark
            each pair of swung values from the bar line on played long and
            short (a swing mark in any part holds for all);
  measures  a measure adds up when its notes and rests on each staff fill
            its time signature exactly in one voice, no voice overlaps itself
            or runs past the end; the first measure may be shorter (a pickup);
            a measure closed by a dashed bar line is a bar split over a line
            break: it goes on in the next measure, which must be implicit, and
            the measures so joined add up to the time signature;
  accidentals  a note needs one when its alteration differs from what its
            line holds: the key signature's, or the last accidental on that
            line and octave of the staff earlier in the bar; a note tied from
            the one before needs none;
  ledger lines  the written position under the staff's clef (its octave
            change included) and any octave line (8va, 8vb, 15ma, 15mb).
Notes under a measure repeat sign are played, not shown: they count as
notes, not as written heads.
"""
import collections
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

STEPS = "CDEFGAB"
SEMITONE = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}
SHARPS = "FCGDAEB"  # the order sharps enter a key signature; flats the reverse
CLEFNOTE = {"G": 4 * 7 + 4, "F": 3 * 7 + 3, "C": 4 * 7 + 0}  # the diatonic index of the clef's line
BEAMED = {"eighth", "16th", "32nd", "64th", "128th", "256th", "512th", "1024th", None}
ALTERS = {"sharp": 1, "flat": -1, "natural": 0, "double-sharp": 2, "sharp-sharp": 2, "flat-flat": -2,
          "double-flat": -2, "natural-sharp": 1, "natural-flat": -1}


def keyalters(fifths):
    alter = dict.fromkeys(STEPS, 0)
    if fifths > 0:
        for s in SHARPS[:min(fifths, 7)]:
            alter[s] = 1
    elif fifths < 0:
        for s in SHARPS[::-1][:min(-fifths, 7)]:
            alter[s] = -1
    return alter


def scale(fifths):
    """The pitch classes of the major scale with this signature."""
    tonic = (7 * fifths) % 12
    return {(tonic + d) % 12 for d in (0, 2, 4, 5, 7, 9, 11)}


class Note:
    __slots__ = ("part", "key", "onset", "length", "drum", "measure", "tiestart", "tiestop", "shift")

    def __init__(self, part, key, onset, length, drum, measure, tiestart=False, tiestop=False, shift=0):
        self.part, self.key, self.onset, self.length, self.drum = part, key, onset, length, drum
        self.measure, self.tiestart, self.tiestop, self.shift = measure, tiestart, tiestop, shift


class Score:
    def __init__(self):
        self.title = self.composer = None
        self.credits = []  # the credit words on page 1
        self.parts = []  # (id, name)
        self.notes = []  # Note, ties joined, tremolos expanded
        self.measures = 0  # of the first part
        self.incomplete = []  # (part, measure number, why)
        self.heads = 0  # written pitched noteheads
        self.accidental = 0  # of them needing an accidental
        self.missing = []  # (part, measure, what): needed, not written
        self.wrong = []  # (part, measure, what): written, not what the pitch says
        self.ledger = 0  # heads four or more ledger lines off the staff
        self.ledgerat = []  # (part, measure, lines)
        self.keys = []  # the key signatures written (fifths) with the length they hold
        self.classes = collections.Counter()  # written pitch classes weighted by length
        self.ties = []  # ties that join nothing: (part, measure, what)
        self.tremolos = []  # tremolos that don't divide their note
        self.sameline = []  # (part, measure, what): two heads of a chord on one line
        self.shiftties = []  # (part, measure, what): ties from one octave line's reach to another
        self.tempos = []  # (time, quarter notes a minute) of the first part's sound marks
        self.end = Fraction(0)  # the end of the first part's last measure
        self.beams = []  # (part, measure, what): beams that don't begin, go on and end in a voice's bar
        self.starts = []  # the onset of each measure of the first part
        self.pieces = set()  # of them, those that go on with a bar split over a line break


def text(e, path, default=None):
    v = e.findtext(path)
    return v.strip() if v is not None else default


def read(path):
    """The Score of a MusicXML file; raises ValueError when it isn't one."""
    root = ET.parse(path).getroot()
    if root.tag != "score-partwise":
        raise ValueError("not a partwise score: <%s>" % root.tag)
    s = Score()
    s.title = text(root, "work/work-title") or text(root, "movement-title")
    for c in root.findall("identification/creator"):
        if c.get("type") == "composer":
            s.composer = (c.text or "").strip()
    for c in root.findall("credit"):
        if c.get("page", "1") == "1":
            s.credits += [(w.text or "").strip() for w in c.findall("credit-words")]
    unpitched = {}  # (part, instrument id) -> MIDI key
    for sp in root.findall("part-list/score-part"):
        pid = sp.get("id")
        s.parts.append((pid, text(sp, "part-name", "")))
        for mi in sp.findall("midi-instrument"):
            u = text(mi, "midi-unpitched")
            if u is not None:
                unpitched[(pid, mi.get("id"))] = int(u) - 1
    swings = []  # (time, (first, second, pair length) or None), from every part
    parts = [readpart(s, part, unpitched, swings, first=(n == 0)) for n, part in enumerate(root.findall("part"))]
    swings.sort(key=lambda w: w[0])
    for (written, starts), part in zip(parts[1:], root.findall("part")[1:]):
        if starts != parts[0][1]:
            i = next((i for i, (a, b) in enumerate(zip(starts, parts[0][1])) if a != b), min(len(starts), len(parts[0][1])))
            s.incomplete.append((part.get("id"), str(i + 1), "its measures (%d) are not the first part's (%d) from "
                                 "the %dth on" % (len(starts), len(parts[0][1]), i + 1)))
    for written, starts in parts:
        bars = [t for t in starts if t not in s.pieces]
        s.notes += expand(s, written, lambda time, bars=bars: swung(time, bars, swings))
    return s


def swung(time, starts, swings):
    """The time a straight time is played at under the swing in force: each
    pair of swung values, from the bar line on, played long and short."""
    import bisect
    i = bisect.bisect_right([w[0] for w in swings], time) - 1
    if i < 0 or swings[i][1] is None:
        return time
    first, second, pair = swings[i][1]
    m = bisect.bisect_right(starts, time) - 1
    bar = starts[m] if m >= 0 else Fraction(0)
    base = bar + ((time - bar) // pair) * pair
    q, half = time - base, pair / 2
    long_ = pair * first / (first + second)
    if q <= half:
        return base + q * long_ / half
    return base + long_ + (q - half) * (pair - long_) / half


def readpart(s, part, unpitched, swings, first):
    """The part's written notes and the start of each of its measures; its
    swing marks go to swings."""
    pid = part.get("id")
    divisions = 1
    beats = Fraction(4)  # the time signature's length in quarters
    staves = 1
    clefs = {}  # staff -> (sign, line, octave change)
    fifths = {}  # staff -> key signature; 0 for a staff without one
    allfifths = 0
    transpose = 0
    shift = collections.defaultdict(int)  # staff -> octaves the display is moved
    simile = set()  # staves whose bars show a repeat sign instead of their notes
    start = Fraction(0)
    starts = []
    carry = None  # (quarters so far, index of its first measure) of a bar split over a line break
    written = []  # (Note, tremolo marks or None, tremolo type, chord-group id)
    group = 0
    for number, measure in enumerate(part.findall("measure")):
        label = measure.get("number", str(number + 1))
        pos = Fraction(0)
        end = Fraction(0)
        voices = collections.defaultdict(list)  # (staff, voice) -> [(start, end)]
        lines = {}  # (staff, step, octave) -> alteration held in this bar
        heads = []  # the bar's written pitched heads, read after the bar in time order
        chordlines = set()  # (chord, staff, step, octave) of the bar's heads
        beams = set()  # (staff, voice, beam number) begun and not ended
        last = None  # the start of the last note (a chord's notes share it)
        if first:
            s.starts.append(start)
            if carry is not None:
                s.pieces.add(start)
        starts.append(start)
        for e in measure:
            tag = e.tag
            if tag == "attributes":
                if e.find("divisions") is not None:
                    divisions = int(text(e, "divisions"))
                if e.find("staves") is not None:
                    staves = int(text(e, "staves"))
                for k in e.findall("key"):
                    f = int(text(k, "fifths", "0"))
                    if k.get("number"):
                        fifths[int(k.get("number"))] = f
                    else:
                        allfifths = f
                        fifths = {}
                t = e.find("time")
                if t is not None and t.find("beats") is not None:
                    beats = sum(Fraction(int(b)) for b in text(t, "beats").split("+")) * 4 / int(text(t, "beat-type"))
                for c in e.findall("clef"):
                    clefs[int(c.get("number", "1"))] = (text(c, "sign", "G"), int(text(c, "line", "2")),
                                                        int(text(c, "clef-octave-change", "0")))
                for ms in e.findall("measure-style"):
                    mr = ms.find("measure-repeat")
                    if mr is not None:
                        for st in ([int(ms.get("number"))] if ms.get("number") else range(1, staves + 1)):
                            if mr.get("type") == "start":
                                simile.add(st)
                            else:
                                simile.discard(st)
                tr = e.find("transpose")
                if tr is not None:
                    transpose = int(text(tr, "chromatic", "0")) + 12 * int(text(tr, "octave-change", "0"))
            if tag in ("direction", "sound"):
                for so in ([e] if tag == "sound" else e.findall("sound")):
                    if first and so.get("tempo"):
                        s.tempos.append((start + pos, float(so.get("tempo"))))
                for sw in e.iter("swing"):
                    if sw.find("straight") is not None:
                        swings.append((start + pos, None))
                    else:
                        kind = text(sw, "swing-type", "eighth")
                        pair = Fraction(1) if kind == "eighth" else Fraction(1, 2) if kind == "16th" else None
                        if pair is not None:
                            swings.append((start + pos, (int(text(sw, "first")), int(text(sw, "second")), pair)))
            if tag == "direction":
                staff = int(text(e, "staff", "1"))
                for o in e.iter("octave-shift"):
                    size = int(o.get("size", "8"))
                    octaves = 1 if size == 8 else 2 if size == 15 else 3 if size == 22 else 0
                    if o.get("type") == "down":  # 8va: written an octave below the pitch
                        shift[staff] = -octaves
                    elif o.get("type") == "up":
                        shift[staff] = octaves
                    elif o.get("type") == "stop":
                        shift[staff] = 0
            elif tag == "backup":
                pos -= Fraction(int(text(e, "duration")), divisions)
                if pos < 0:
                    s.incomplete.append((pid, label, "backup before the bar's start"))
                    pos = Fraction(0)
            elif tag == "forward":
                d = Fraction(int(text(e, "duration")), divisions)
                staff = int(text(e, "staff", "1"))
                voices[(staff, text(e, "voice", "1"))].append((pos, pos + d))
                pos += d
                end = max(end, pos)
            elif tag == "note":
                if e.find("grace") is not None or e.find("cue") is not None:
                    continue
                d = Fraction(int(text(e, "duration", "0")), divisions)
                staff = int(text(e, "staff", "1"))
                voice = text(e, "voice", "1")
                if e.find("chord") is None:
                    for b in e.findall("beam"):
                        k = (staff, voice, b.get("number", "1"))
                        kind = (b.text or "").strip()
                        if kind == "begin":
                            if k in beams:
                                s.beams.append((pid, label, "a beam begins inside beam %s" % k[2]))
                            beams.add(k)
                            if text(e, "type") not in BEAMED:
                                s.beams.append((pid, label, "a %s beamed" % text(e, "type")))
                        elif kind in ("continue", "end"):
                            if k not in beams:
                                s.beams.append((pid, label, "a beam %s without its begin" % kind))
                            if kind == "end":
                                beams.discard(k)
                if e.find("chord") is not None and last is not None:
                    at = last
                else:
                    at = pos
                    last = pos
                    pos += d
                    end = max(end, pos)
                    voices[(staff, voice)].append((at, at + d))
                    group += 1
                if e.find("rest") is not None:
                    continue
                ties = {t.get("type") for t in e.findall("tie")}
                if not ties:
                    ties = {t.get("type") for t in e.findall("notations/tied")}
                tstart, tstop = "start" in ties, "stop" in ties
                p = e.find("pitch")
                u = e.find("unpitched")
                if p is not None:
                    step = text(p, "step")
                    alter = round(float(text(p, "alter", "0")))
                    octave = int(text(p, "octave"))
                    key = 12 * (octave + 1) + SEMITONE[step] + alter + transpose
                    note = Note(pid, key, start + at, d, False, label, tstart, tstop, shift[staff])
                    line = (group, staff, step, octave)
                    if line in chordlines:
                        s.sameline.append((pid, label, "%s%d twice at quarter %s" % (step, octave, start + at)))
                    chordlines.add(line)
                    clef = clefs.get(staff, ("G", 2, 0))
                    if clef[0] in CLEFNOTE and staff not in simile:
                        heads.append((at, len(heads), e, staff, step, alter, octave, clef, shift[staff],
                                      fifths.get(staff, allfifths), tstop, d))
                elif u is not None:
                    inst = e.find("instrument")
                    k = unpitched.get((pid, inst.get("id"))) if inst is not None else None
                    if k is None:  # the part's only instrument, if it has one
                        ks = [v for (q, _), v in unpitched.items() if q == pid]
                        k = ks[0] if len(ks) == 1 else -1
                    note = Note(pid, k, start + at, d, True, label, tstart, tstop)
                else:
                    continue
                trem = e.find("notations/ornaments/tremolo")
                marks = kind = None
                if trem is not None:
                    marks = int((trem.text or "0").strip() or "0")
                    kind = trem.get("type", "single")
                written.append((note, marks, kind, group, staff, voice))
        for staff, voice, number in sorted(beams):
            s.beams.append((pid, label, "beam %s of voice %s runs past the bar" % (number, voice)))
        # Accidentals hold from their note on, in time, whatever the voice.
        for at, _, e, staff, step, alter, octave, clef, sh, f, tstop, d in sorted(heads, key=lambda h: h[:2]):
            writtenheads(s, e, pid, label, staff, step, alter, octave, clef, sh, f, lines, tstop, d)
        # The bar adds up? A measure closed by a dashed bar line is a bar split
        # over a line break, which goes on in the implicit measure after it.
        length = end
        dashed = any(b.get("location", "right") == "right" and text(b, "bar-style") == "dashed"
                     for b in measure.findall("barline"))
        if carry is not None and measure.get("implicit") != "yes":
            s.incomplete.append((pid, label, "goes on with a bar split over a line break, but is not implicit"))
        bar, opened = (carry[0] + length, carry[1]) if carry is not None else (length, number)
        carry = (bar, opened) if dashed else None
        if not dashed and bar != beats and not (opened == 0 and bar < beats):
            s.incomplete.append((pid, label, "lasts %s quarters, its time signature %s" % (bar, beats)))
        for staff in range(1, staves + 1):
            full = False
            for (st, v), spans in voices.items():
                if st != staff:
                    continue
                spans.sort()
                at = Fraction(0)
                gap = False
                for a, b in spans:
                    if a < at:
                        s.incomplete.append((pid, label, "voice %s of staff %d overlaps itself at %s" % (v, st, a)))
                    elif a > at:
                        gap = True
                    at = max(at, b)
                if at > length:
                    s.incomplete.append((pid, label, "voice %s of staff %d runs past the bar" % (v, st)))
                if not gap and at == length:
                    full = True
            if not full:
                s.incomplete.append((pid, label, "no voice of staff %d fills the bar" % staff))
        for staff in range(1, staves + 1):
            s.keys.append((fifths.get(staff, allfifths), length))
        start += length
        if first:
            s.measures += 1
            s.end = start
    if carry is not None:
        s.incomplete.append((pid, label, "its last measure ends in a dashed bar line"))
    return written, starts


def spelt(step, alter, octave):
    return "%s%s%d" % (step, {2: "##", 1: "#", 0: "", -1: "b", -2: "bb"}.get(alter, "?"), octave)


def writtenheads(s, e, pid, label, staff, step, alter, octave, clef, shift, fifths, lines, tstop, d):
    s.heads += 1
    s.classes[(SEMITONE[step] + alter) % 12] += d
    line = (staff, step, octave)
    held = lines.get(line, keyalters(fifths)[step])
    acc = text(e, "accidental")
    if not tstop:
        if alter != held:
            s.accidental += 1
            if acc is None:
                s.missing.append((pid, label, spelt(step, alter, octave)))
        lines[line] = alter
    if acc is not None and acc in ALTERS and ALTERS[acc] != alter:
        s.wrong.append((pid, label, "%s written %s" % (spelt(step, alter, octave), acc)))
    # The written position: 0 the bottom line, 8 the top.
    sign, cline, change = clef
    pos = (7 * (octave + shift) + STEPS.index(step)) - (CLEFNOTE[sign] + 7 * change) + 2 * (cline - 1)
    lines_off = (pos - 8) // 2 if pos >= 10 else (-pos) // 2 if pos <= -2 else 0
    if lines_off >= 4:
        s.ledger += 1
        s.ledgerat.append((pid, label, lines_off))


def expand(s, written, swung):
    """The notes a reader plays: tremolos as their strokes, swing played,
    ties joined."""
    # A tremolo on one note of a chord holds for the chord.
    bygroup = {}
    for note, marks, kind, g, staff, voice in written:
        if marks is not None:
            bygroup.setdefault(g, (marks, kind))
    groups = collections.OrderedDict()
    for note, marks, kind, g, staff, voice in written:
        groups.setdefault(g, []).append(note)
    out = []
    pending = {}  # (part, staff, voice) -> (group notes, marks) of a double tremolo's first
    seen = set()
    for note, marks, kind, g, staff, voice in written:
        if g in seen:
            continue
        seen.add(g)
        notes = groups[g]
        m = bygroup.get(g)
        if m is None:
            out += notes
            continue
        marks, kind = m
        stroke = Fraction(1, 2 ** marks) if marks > 0 else None
        if kind == "start":
            pending[(note.part, staff, voice)] = (notes, stroke)
            continue
        if kind == "stop":
            first = pending.pop((note.part, staff, voice), None)
            if first is None or stroke is None:
                s.tremolos.append((note.part, note.measure, "a tremolo's second note without its first"))
                out += notes
                continue
            a, _ = first
            span = a[0].length + notes[0].length
            count = span / stroke
            if count.denominator != 1:
                s.tremolos.append((note.part, note.measure, "strokes of %s don't divide %s" % (stroke, span)))
            t0 = a[0].onset
            for i in range(int(count)):
                for n in (a if i % 2 == 0 else notes):
                    out.append(Note(n.part, n.key, t0 + i * stroke, stroke, n.drum, n.measure,
                                    n.tiestart and i == int(count) - 1, n.tiestop and i == 0, n.shift))
            continue
        if kind != "single" or stroke is None:  # unmeasured: played as written
            out += notes
            continue
        for n in notes:
            count = n.length / stroke
            if count.denominator != 1 or count < 1:
                s.tremolos.append((n.part, n.measure, "strokes of %s don't divide %s" % (stroke, n.length)))
                out.append(n)
                continue
            c = int(count)
            for i in range(c):
                out.append(Note(n.part, n.key, n.onset + i * stroke, stroke, n.drum, n.measure,
                                n.tiestart and i == c - 1, n.tiestop and i == 0, n.shift))
    for n in pending.values():
        s.tremolos.append((n[0][0].part, n[0][0].measure, "a tremolo's first note without its second"))
        out += n[0]
    for n in out:
        end = swung(n.onset + n.length)
        n.onset = swung(n.onset)
        n.length = end - n.onset
    # Ties: a note tied from the one before, of the same key ending where it starts.
    joined = []
    open_ = collections.defaultdict(list)  # (part, drum, key) -> notes waiting for their tied note
    for n in sorted(out, key=lambda n: n.onset):
        k = (n.part, n.drum, n.key)
        if n.tiestop:
            prev = next((p for p in open_[k] if p.onset + p.length == n.onset), None)
            if prev is not None:
                open_[k].remove(prev)
                prev.length += n.length
                if prev.shift != n.shift:
                    s.shiftties.append((n.part, n.measure, "key %d at quarter %s tied into another octave line's reach"
                                        % (n.key, n.onset)))
                    prev.shift = n.shift
                if n.tiestart:
                    open_[k].append(prev)
                continue
            s.ties.append((n.part, n.measure, "a tie to key %d at %s comes from no note" % (n.key, n.onset)))
        joined.append(n)
        if n.tiestart:
            open_[k].append(n)
    for k, waiting in open_.items():
        for n in waiting:
            s.ties.append((n.part, n.measure, "a tie from key %d at %s goes to no note" % (n.key, n.onset)))
    for n in joined:
        n.tiestart = n.tiestop = False
    return joined


def midinotes(path):
    """The notes of a MIDI file: (drum, key, onset, length) in quarter notes."""
    import mido
    mid = mido.MidiFile(path)
    div = mid.ticks_per_beat
    notes = []
    for track in mid.tracks:
        tick = 0
        held = collections.defaultdict(list)
        for msg in track:
            tick += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                held[(msg.channel, msg.note)].append(tick)
            elif msg.type in ("note_on", "note_off") and held[(msg.channel, msg.note)]:
                t0 = held[(msg.channel, msg.note)].pop(0)
                notes.append((msg.channel == 9, msg.note, Fraction(t0, div), Fraction(tick - t0, div)))
    return notes


def midibars(path):
    """The MIDI file's bar lines (from its time signatures, up to its last
    note's end) and its tempos (time, quarter notes a minute), in quarters."""
    import mido
    mid = mido.MidiFile(path)
    div = mid.ticks_per_beat
    sigs, tempos, end = [], [], 0
    for track in mid.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "time_signature":
                sigs.append((tick, msg.numerator, msg.denominator))
            elif msg.type == "set_tempo":
                tempos.append((Fraction(tick, div), 60e6 / msg.tempo))
            elif msg.type == "note_off" or (msg.type == "note_on" and msg.velocity == 0):
                end = max(end, tick)
    sigs.sort()
    lines = []
    for i, (t0, num, den) in enumerate(sigs or [(0, 4, 4)]):
        stop = sigs[i + 1][0] if i + 1 < len(sigs) else end
        bar = Fraction(num * div * 4, den)
        b = Fraction(t0)
        while b < stop:
            lines.append(b / div)
            b += bar
    return lines, sorted(tempos), Fraction(end, div)


def meta(score, path):
    """Where the score's measures and tempo marks differ from the MIDI file's
    bars and tempos: (bar lines only in the MIDI file, only in the score,
    tempo changes that differ)."""
    lines, tempos, end = midibars(path)
    a, b = set(lines), set(score.starts) - score.pieces
    midionly = sorted(x for x in a - b if x < score.end)
    scoreonly = sorted(x for x in b - a if x < end)

    def changes(ts):
        out = []
        for when, bpm in ts:
            if out and out[-1][0] == when:
                out[-1] = (when, bpm)
            elif not out or abs(out[-1][1] - bpm) > 0.01 * max(bpm, 1) / 100:
                out.append((when, bpm))
        return out
    x, y = changes(tempos), changes(score.tempos)
    off = [(w, v) for w, v in x if not any(w == w2 and abs(v - v2) <= 0.006 * v for w2, v2 in y)]
    off += [(w, v) for w, v in y if not any(w == w2 and abs(v - v2) <= 0.006 * v for w2, v2 in x)]
    return midionly, scoreonly, sorted(off)


def compare(score, midi):
    """The notes only the MIDI file has and those only the score has."""
    a = collections.Counter(midi)
    b = collections.Counter((n.drum, n.key, n.onset, n.length) for n in score.notes)
    return a - b, b - a


def measureat(score, onset):
    import bisect
    i = bisect.bisect_right(score.starts, onset) - 1
    return i + 1


def describe(score, note):
    drum, key, onset, length = note
    return "%s %d at quarter %s (measure %d), %s long" % (
        "drum" if drum else "key", key, onset, measureat(score, onset), length)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: bench/musicxmlread.py FILE.musicxml [FILE.mid]")
    s = read(sys.argv[1])
    bad = False
    print("title %r, composer %r, %d parts, %d measures, %d notes" % (
        s.title, s.composer, len(s.parts), s.measures, len(s.notes)))
    for pid, label, why in s.incomplete[:20]:
        print("incomplete: part %s measure %s: %s" % (pid, label, why))
    bad |= bool(s.incomplete)
    print("accidentals: %d of %d heads (%.1f %%), %d needed and not written, %d written wrong" % (
        s.accidental, s.heads, 100.0 * s.accidental / max(s.heads, 1), len(s.missing), len(s.wrong)))
    print("four or more ledger lines: %d of %d heads (%.1f %%)" % (s.ledger, s.heads, 100.0 * s.ledger / max(s.heads, 1)))
    print("chords with two heads on one line: %d; ties into another octave line's reach: %d" % (
        len(s.sameline), len(s.shiftties)))
    print("beams that don't begin, go on and end within a voice's bar: %d" % len(s.beams))
    for what in s.ties[:10] + s.tremolos[:10] + s.sameline[:5] + s.shiftties[:5] + s.beams[:5]:
        print("part %s measure %s: %s" % what)
    if len(sys.argv) == 3:
        only_midi, only_score = compare(s, midinotes(sys.argv[2]))
        print("notes only in the MIDI file: %d, only in the score: %d" % (
            sum(only_midi.values()), sum(only_score.values())))
        for n in sorted(only_midi)[:10]:
            print("  MIDI only: " + describe(s, n))
        for n in sorted(only_score)[:10]:
            print("  score only: " + describe(s, n))
        bad |= bool(only_midi or only_score)
        a, b, tempos = meta(s, sys.argv[2])
        print("bar lines only in the MIDI file: %d, only in the score: %d; tempo marks that differ: %d" % (
            len(a), len(b), len(tempos)))
        for what, xs in (("MIDI bar line", a), ("score bar line", b), ("tempo", tempos)):
            for x in xs[:5]:
                print("  %s at quarter %s" % (what, x))
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
