#!/usr/bin/python3
"""Checks the notation measure's MusicXML reader (bench/musicxmlread.py) on
small scores written here: what it counts is what the measure reports."""
import os
import sys
import tempfile
import unittest
from fractions import Fraction as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import musicxmlread  # noqa: E402

HEAD = """<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
<work><work-title>Song</work-title></work>
<identification><creator type="composer">Someone</creator></identification>
<part-list>
<score-part id="P1"><part-name>Tone A</part-name></score-part>
<score-part id="P2"><part-name>Drums</part-name>
<score-instrument id="P2-I36"><instrument-name>Kick</instrument-name></score-instrument>
<score-instrument id="P2-I39"><instrument-name>Snare</instrument-name></score-instrument>
<midi-instrument id="P2-I36"><midi-channel>10</midi-channel><midi-unpitched>36</midi-unpitched></midi-instrument>
<midi-instrument id="P2-I39"><midi-channel>10</midi-channel><midi-unpitched>39</midi-unpitched></midi-instrument>
</score-part>
</part-list>
"""


def note(step, octave, dur, alter=0, extra="", notations="", staff=None, voice=None, acc=None):
    """A note; extra holds the words chord, start (a tie to the next) and stop (tied from the last)."""
    x = "<note>" + ("<chord/>" if "chord" in extra else "")
    x += "<pitch><step>%s</step>%s<octave>%d</octave></pitch>" % (
        step, "<alter>%d</alter>" % alter if alter else "", octave)
    x += "<duration>%d</duration>" % dur
    x += '<tie type="stop"/>' if "stop" in extra else ""
    x += '<tie type="start"/>' if "start" in extra else ""
    x += "<voice>%s</voice>" % voice if voice else ""
    x += "<accidental>%s</accidental>" % acc if acc else ""
    x += "<staff>%d</staff>" % staff if staff else ""
    x += "<notations>%s</notations>" % notations if notations else ""
    return x + "</note>"


def rest(dur):
    return "<note><rest/><duration>%d</duration></note>" % dur


def attrs(divisions=4, fifths=0, beats=4, beattype=4, clef=("G", 2, 0)):
    change = "<clef-octave-change>%d</clef-octave-change>" % clef[2] if clef[2] else ""
    return ("<attributes><divisions>%d</divisions><key><fifths>%d</fifths></key><time><beats>%d</beats>"
            "<beat-type>%d</beat-type></time><clef><sign>%s</sign><line>%d</line>%s</clef></attributes>") % (
        divisions, fifths, beats, beattype, clef[0], clef[1], change)


def score(*measures, drums=None):
    body = '<part id="P1">' + "".join('<measure number="%d">%s</measure>' % (i + 1, m)
                                      for i, m in enumerate(measures)) + "</part>"
    if drums is not None:
        body += '<part id="P2">' + "".join('<measure number="%d">%s</measure>' % (i + 1, m)
                                           for i, m in enumerate(drums)) + "</part>"
    return HEAD + body + "</score-partwise>\n"


def read(text):
    with tempfile.NamedTemporaryFile("w", suffix=".musicxml", delete=False) as f:
        f.write(text)
    try:
        return musicxmlread.read(f.name)
    finally:
        os.remove(f.name)


def notes(s):
    return sorted((n.key, n.onset, n.length) for n in s.notes)


class Measures(unittest.TestCase):
    def test_a_pickup_and_full_bars_add_up(self):
        s = read(score(attrs() + note("G", 4, 4), note("C", 5, 16), note("E", 5, 8) + rest(8)))
        self.assertEqual(s.incomplete, [])
        self.assertEqual(notes(s), [(67, 0, 1), (72, 1, 4), (76, 5, 2)])
        self.assertEqual((s.title, s.composer, s.measures), ("Song", "Someone", 3))

    def test_what_does_not_add_up(self):
        cases = [
            ("a bar an eighth short", [attrs(divisions=8) + note("C", 5, 32), note("C", 5, 28)], "2"),
            ("a short bar after the first", [attrs() + note("C", 5, 16), note("C", 5, 12), note("C", 5, 16)], "2"),
            ("a bar too long", [attrs() + note("C", 5, 16) + note("D", 5, 4)], "1"),
            ("the second voice overlaps itself",
             [attrs() + note("C", 5, 16) + "<backup><duration>16</duration></backup>" + note("E", 4, 12, voice="2")
              + "<backup><duration>4</duration></backup>" + note("F", 4, 8, voice="2")], "1"),
        ]
        for what, measures, bad in cases:
            with self.subTest(what):
                s = read(score(*measures))
                self.assertEqual({m for _, m, _ in s.incomplete}, {bad}, s.incomplete)

    def test_a_bar_split_over_a_line_break(self):
        dashed = '<barline location="right"><bar-style>dashed</bar-style></barline>'

        def split(*measures):
            # (number, implicit, dashed, body)
            return HEAD + '<part id="P1">' + "".join(
                '<measure number="%s"%s>%s%s</measure>' % (n, ' implicit="yes"' if imp else "", body,
                                                           dashed if d else "")
                for n, imp, d, body in measures) + "</part></score-partwise>\n"
        halves = split(("1", False, True, attrs() + note("C", 5, 8, extra="start")),
                       ("1a", True, False, '<print new-system="yes"/>' + note("C", 5, 4, extra="stop") + rest(4)),
                       ("2", False, False, note("D", 5, 16)))
        s = read(halves)
        self.assertEqual(s.incomplete, [])
        self.assertEqual(notes(s), [(72, 0, 3), (74, 4, 4)])
        self.assertEqual((s.starts, s.pieces), ([0, 2, 4], {2}))
        cases = [
            ("the pieces short of the bar",
             [("1", False, False, attrs() + note("D", 5, 16)), ("2", False, True, note("C", 5, 8)),
              ("2a", True, False, note("C", 5, 4)), ("3", False, False, note("D", 5, 16))], {"2a"}),
            ("a piece that is not implicit",
             [("1", False, True, attrs() + note("C", 5, 8)), ("2", False, False, note("C", 5, 8)),
              ("3", False, False, note("D", 5, 16))], {"2"}),
            ("a short bar without the dashed line",
             [("1", False, False, attrs() + note("C", 5, 16)), ("2", False, False, note("C", 5, 8)),
              ("2a", True, False, note("C", 5, 8))], {"2", "2a"}),
            ("the last measure dashed",
             [("1", False, False, attrs() + note("C", 5, 16)), ("2", False, True, note("C", 5, 16))], {"2"}),
        ]
        for what, measures, bad in cases:
            with self.subTest(what):
                s = read(split(*measures))
                self.assertEqual({m for _, m, _ in s.incomplete}, bad, s.incomplete)

    def test_two_voices_and_a_gap_filled_by_forward(self):
        s = read(score(attrs() + note("C", 5, 16) + "<backup><duration>16</duration></backup>"
                       + note("E", 4, 8, voice="2") + "<forward><duration>8</duration><voice>2</voice></forward>"))
        self.assertEqual(s.incomplete, [])
        self.assertEqual(notes(s), [(64, 0, 2), (72, 0, 4)])


class Notes(unittest.TestCase):
    def test_ties_joined_across_a_bar_line_and_a_chord(self):
        s = read(score(attrs() + rest(8) + note("C", 5, 8, extra="start") + note("E", 5, 8, extra="chord start"),
                       note("C", 5, 4, extra="stop") + note("E", 5, 4, extra="chord stop") + rest(12)))
        self.assertEqual(notes(s), [(72, 2, 3), (76, 2, 3)])
        self.assertEqual(s.ties, [])

    def test_a_tie_to_another_key_joins_nothing(self):
        s = read(score(attrs() + note("C", 5, 8, extra="start") + note("D", 5, 8, extra="stop")))
        self.assertEqual(notes(s), [(72, 0, 2), (74, 2, 2)])
        self.assertEqual(len(s.ties), 2)

    def test_a_tremolo_is_the_strokes_it_stands_for(self):
        trem = "<ornaments><tremolo type=\"single\">2</tremolo></ornaments>"
        s = read(score(attrs() + note("C", 4, 8, notations=trem) + note("G", 4, 8, extra="chord") + rest(8)))
        self.assertEqual(notes(s), [(60, F(k, 4), F(1, 4)) for k in range(8)] +
                         [(67, F(k, 4), F(1, 4)) for k in range(8)])
        eighths = "<ornaments><tremolo type=\"single\">1</tremolo></ornaments>"
        s = read(score(attrs() + note("C", 4, 5, notations=eighths) + rest(11)))
        self.assertEqual(len(s.tremolos), 1)  # 5/4 quarters in eighths: not whole strokes

    def test_a_two_note_tremolo_alternates(self):
        s = read(score(attrs() + note("C", 4, 4, notations="<ornaments><tremolo type=\"start\">1</tremolo></ornaments>")
                       + note("E", 4, 4, notations="<ornaments><tremolo type=\"stop\">1</tremolo></ornaments>")
                       + rest(8)))
        self.assertEqual(notes(s), [(60, 0, F(1, 2)), (60, 1, F(1, 2)), (64, F(1, 2), F(1, 2)),
                                    (64, F(3, 2), F(1, 2))])

    def test_swing_plays_each_pair_long_and_short_in_every_part(self):
        swing = ("<direction><direction-type><words>Swing</words></direction-type><sound><swing><first>7</first>"
                 "<second>3</second><swing-type>%s</swing-type></swing></sound></direction>")
        straight = "<direction><direction-type><words>Straight</words></direction-type><sound><swing><straight/></swing></sound></direction>"
        s = read(score(attrs() + note("C", 4, 4) + swing % "eighth" + note("D", 4, 2) + note("E", 4, 2)
                       + note("F", 4, 4) + note("G", 4, 1) + note("A", 4, 3),
                       straight + note("C", 5, 2) + note("D", 5, 2) + rest(12),
                       swing % "16th" + note("E", 5, 1) + note("F", 5, 1) + rest(14)))
        self.assertEqual(notes(s)[:6], [(60, 0, 1), (62, 1, F(7, 10)), (64, F(17, 10), F(3, 10)), (65, 2, 1),
                                        (67, 3, F(7, 20)), (69, F(67, 20), F(13, 20))])
        self.assertEqual(notes(s)[6:], [(72, 4, F(1, 2)), (74, F(9, 2), F(1, 2)), (76, 8, F(7, 20)),
                                        (77, F(167, 20), F(3, 20))])

    def test_drums_take_their_instruments_keys(self):
        drum = ("<note><unpitched><display-step>F</display-step><display-octave>4</display-octave></unpitched>"
                "<duration>8</duration><instrument id=\"%s\"/></note>")
        s = read(score(attrs() + rest(16), drums=[attrs() + drum % "P2-I36" + drum % "P2-I39"]))
        self.assertEqual(sorted((n.drum, n.key, n.onset) for n in s.notes), [(True, 35, 0), (True, 38, 2)])
        self.assertEqual(s.heads, 0)

    def test_against_the_midi_notes(self):
        s = read(score(attrs() + note("C", 4, 16)))
        self.assertEqual(musicxmlread.compare(s, [(False, 60, F(0), F(4))]), ({}, {}))
        midi, written = musicxmlread.compare(s, [(False, 60, F(0), F(2))])
        self.assertEqual((list(midi), list(written)), ([(False, 60, 0, 2)], [(False, 60, 0, 4)]))


class Meta(unittest.TestCase):
    def midi(self):
        import mido
        mid = mido.MidiFile(ticks_per_beat=32)
        track = mido.MidiTrack([mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0),
                                mido.MetaMessage("set_tempo", tempo=500000, time=0),
                                mido.Message("note_on", note=60, velocity=64, time=0),
                                mido.MetaMessage("set_tempo", tempo=600000, time=128),
                                mido.Message("note_on", note=60, velocity=0, time=128)])
        mid.tracks.append(track)
        f = tempfile.NamedTemporaryFile(suffix=".mid", delete=False)
        f.close()
        mid.save(f.name)
        self.addCleanup(os.remove, f.name)
        return f.name

    def test_bars_and_tempo_marks_against_the_midi_file(self):
        tempo = '<direction><direction-type><words>q</words></direction-type><sound tempo="%s"/></direction>'
        cases = [  # the score's measures, its bar lines and tempos off
            ([attrs() + tempo % "120" + note("C", 4, 16, extra="start"),
              tempo % "100" + note("C", 4, 16, extra="stop")], 0, 0, 0),
            ([attrs() + tempo % "120" + note("C", 4, 16, extra="start"),
              note("C", 4, 16, extra="stop")], 0, 0, 1),
            ([attrs(beats=3) + tempo % "120" + note("C", 4, 12, extra="start"),
              tempo % "100" + note("C", 4, 12, extra="start"), note("C", 4, 8, extra="stop") + rest(4)], 1, 2, 2),
        ]
        for measures, midionly, scoreonly, tempos in cases:
            with self.subTest(measures=len(measures), tempos=tempos):
                a, b, c = musicxmlread.meta(read(score(*measures)), self.midi())
                self.assertEqual((len(a), len(b), len(c)), (midionly, scoreonly, tempos), (a, b, c))


    def test_a_bar_split_over_a_line_break_has_one_bar_line(self):
        dashed = '<barline location="right"><bar-style>dashed</bar-style></barline>'
        text = score(attrs() + note("C", 4, 8, extra="start"), note("C", 4, 16, extra="stop"))
        text = text.replace('<measure number="2">', '<measure number="1a" implicit="yes">' + note("C", 4, 8, extra="stop start") + '</measure><measure number="2">', 1)
        text = text.replace('</measure><measure number="1a"', dashed + '</measure><measure number="1a"', 1)
        a, b, c = musicxmlread.meta(read(text), self.midi())
        self.assertEqual((a, b), ([], []))


class Page(unittest.TestCase):
    def test_bars_under_a_repeat_sign_play_but_show_no_heads(self):
        style = "<attributes><measure-style><measure-repeat type=\"%s\">1</measure-repeat></measure-style></attributes>"
        bar = note("C", 2, 16)
        s = read(score(attrs() + bar, style % "start" + bar, bar, style % "stop" + bar))
        self.assertEqual(len(s.notes), 4)
        self.assertEqual((s.heads, s.ledger), (2, 2))

    def test_accidentals_hold_to_the_bar_end_on_their_line(self):
        # G major: F sharp is in the key, F natural needs one, once a bar and line.
        s = read(score(attrs(fifths=1) + note("F", 4, 4, alter=1) + note("F", 4, 4, acc="natural")
                       + note("F", 4, 4) + note("F", 5, 4),
                       note("F", 4, 4, extra="start", acc="natural") + rest(12),
                       note("F", 4, 4, extra="stop") + note("F", 4, 4, alter=1) + rest(8)))
        # Needed: bar 1 F4 natural and F5 natural, bar 2 F4 natural; the tied F and the F sharp after it
        # in bar 3 none (the tie carries no accidental into the bar).
        self.assertEqual(s.accidental, 3)
        self.assertEqual(s.heads, 7)
        self.assertEqual([m for _, m, _ in s.missing], ["1"])
        self.assertEqual(s.wrong, [])

    def test_an_accidental_holds_from_its_time_in_every_voice(self):
        # Voice 1 plays C sharp on beat 3; voice 2, written after it, C on beats 1 and 4.
        s = read(score(attrs() + note("C", 4, 8) + note("C", 4, 4, alter=1, acc="sharp") + note("D", 4, 4)
                       + "<backup><duration>16</duration></backup>"
                       + note("C", 4, 12, voice="2") + note("C", 4, 4, voice="2", acc="natural")))
        self.assertEqual((s.accidental, s.missing), (2, []))

    def test_two_heads_on_one_line_and_a_tie_out_of_an_octave_line(self):
        line = '<direction><direction-type><octave-shift type="%s" size="8"/></direction-type></direction>'
        s = read(score(attrs() + line % "down" + note("A", 6, 8, alter=-1) + note("A", 6, 8, extra="chord")
                       + note("C", 7, 8, extra="start") + line % "stop",
                       note("C", 7, 4, extra="stop") + rest(12)))
        self.assertEqual([m for _, m, _ in s.sameline], ["1"])
        self.assertEqual([m for _, m, _ in s.shiftties], ["2"])
        self.assertIn((96, 2, 3), notes(s))

    def test_beams_begin_go_on_and_end_in_the_bar(self):
        def n8(kind, dur=2, typ="eighth"):
            return note("C", 5, dur).replace("</note>", "<type>%s</type><beam number=\"1\">%s</beam></note>" % (typ, kind))
        good = attrs() + n8("begin") + n8("end") + n8("begin") + n8("continue") + n8("end") + rest(6)
        self.assertEqual(read(score(good)).beams, [])
        cases = [
            ("an end without its begin", attrs() + n8("end") + rest(14)),
            ("a begin inside a beam", attrs() + n8("begin") + n8("begin") + n8("end") + rest(10)),
            ("past the bar", attrs() + rest(14) + n8("begin")),
            ("a quarter beamed", attrs() + n8("begin", 4, "quarter") + n8("end") + rest(10)),
        ]
        for what, bar in cases:
            with self.subTest(what):
                self.assertEqual(len(read(score(bar)).beams), 1)

    def test_a_flat_key_and_a_wrong_written_accidental(self):
        s = read(score(attrs(fifths=-3) + note("E", 4, 4, alter=-1) + note("A", 4, 4, alter=-1)
                       + note("B", 4, 4, alter=-1) + note("E", 4, 4, acc="sharp")))
        self.assertEqual(s.accidental, 1)
        self.assertEqual(len(s.wrong), 1)

    def test_ledger_lines_by_clef_and_octave_line(self):
        cases = [  # clef, note, octave line, four or more ledger lines
            (("G", 2, 0), ("C", 2), None, True),   # a bass note under the treble clef: 8 lines
            (("G", 2, 0), ("D", 3), None, True),   # 4 lines below
            (("G", 2, 0), ("E", 3), None, False),  # 3 lines below
            (("G", 2, 0), ("G", 6), None, True),   # 4 lines above
            (("G", 2, 0), ("F", 6), None, False),  # 3 lines above
            (("F", 4, -1), ("C", 2), None, False),
            (("F", 4, 0), ("C", 1), None, True),
            (("F", 4, 0), ("C", 1), "up", False),  # 8vb
            (("G", 2, 0), ("C", 7), None, True),
            (("G", 2, 0), ("C", 7), "down", False),  # 8va
            (("G", 2, 0), ("A", 5), None, False),  # 1 line above
        ]
        for clef, (step, octave), shift, off in cases:
            with self.subTest(clef=clef, note=(step, octave), shift=shift):
                line = ('<direction><direction-type><octave-shift type="%s" size="8"/></direction-type></direction>'
                        % shift if shift else "")
                s = read(score(attrs(clef=clef) + line + note(step, octave, 16)))
                self.assertEqual(s.ledger, int(off))


    def test_two_staves_each_with_its_clef_octave_line_and_voice(self):
        two = ('<attributes><divisions>4</divisions><key><fifths>0</fifths></key><time><beats>4</beats>'
               '<beat-type>4</beat-type></time><staves>2</staves><clef number="1"><sign>G</sign><line>2</line>'
               '</clef><clef number="2"><sign>F</sign><line>4</line></clef></attributes>')
        line = ('<direction><direction-type><octave-shift type="up" size="8" number="2"/></direction-type>'
                '<staff>2</staff></direction>')
        back = "<backup><duration>16</duration></backup>"
        # C6 two lines over the treble staff, C1 two under the bass staff's 8vb line.
        s = read(score(two + note("C", 6, 16, staff=1) + back + line + note("C", 1, 16, staff=2, voice="5")))
        self.assertEqual(s.incomplete, [])
        self.assertEqual((s.heads, s.ledger), (2, 0))
        self.assertEqual(notes(s), [(24, 0, 4), (84, 0, 4)])
        # The lower staff's line leaves the upper's notes where they are: C3
        # is off the treble staff; under the 8vb on the bass staff it isn't.
        s = read(score(two + line + note("C", 3, 16, staff=1) + back + note("C", 3, 16, staff=2, voice="5")))
        self.assertEqual(s.ledger, 1)
        self.assertEqual(s.ledgerat, [("P1", "1", 4)])
        # Each staff needs a voice that fills the bar.
        s = read(score(two + note("C", 5, 16, staff=1)))
        self.assertEqual([why for _, _, why in s.incomplete], ["no voice of staff 2 fills the bar"])


if __name__ == "__main__":
    unittest.main()
