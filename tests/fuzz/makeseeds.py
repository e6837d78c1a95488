#!/usr/bin/python3
"""Writes seed cases for the fuzz target of the public interface into a folder.

A case is a head of 16 bytes that gives the options (see fuzzcase.h), then
the input: "YM3!" and fourteen register streams, a YM5!/YM6! file, a bare
dump, or an LHA archive of one.

  makeseeds.py DIR             the small cases (kept in tests/fuzz/seeds)
  makeseeds.py --large DIR     two cases of a full 1,000,000-byte image
  makeseeds.py --head [K=V..]  the head of a case with those fields, on
                               standard output (K: the names of head();
                               programs=A,B,C or one for all three)
"""
import os
import struct
import sys

# The values of a field byte from 0xE0 on (fuzzcase.cpp).
EXTREMES = [0, 1, -1, 2, 3, 4, 5, 6, 12, 16, 100, 127, 128, 254, 255, 256,
            1023, 1024, 1025, 4095, 4096, 32767, 32768, 65535, 65536, 199000, 1198372, 1198373,
            0x7FFFFFFF, -0x80000000, -128, 0x180]
OPTIONS_SIZE = 56  # sizeof(ymscore_options) on a 64-bit system

NOTES = {"keys": 0, "sound": 1, "score": 2}
DRUMS = {"none": 0, "classic": 1, "noise": 2}
TEMPO = {"classic": 0, "frames": 1, "beat": 2}


def field(value, modulo=0, plus=0):
    """The byte that gives value: itself (or value - plus for a field read
    modulo) when it is an ordinary one, else its place among the extremes."""
    ordinary = value - plus
    if modulo == 0 and 0 <= value < 0xE0:
        return value
    if modulo > 0 and 0 <= ordinary < modulo:
        return ordinary
    return 0xE0 + EXTREMES.index(value)


def head(mode=0, size=0, programs=(80, 80, 80), notes="sound", drums="none", tempo="beat", release=1, loops=1,
         voices=7, beat=0, meter=0, output=0, bare=0, info=0, nullinput=False, freshfirst=False):
    """The 16 bytes of a case's head. mode: 0 the defaults and these fields,
    1 no options (NULL), 2 these fields with size, 3 the classic options as
    they are with size."""
    notes = NOTES.get(notes, notes)
    drums = DRUMS.get(drums, drums)
    tempo = TEMPO.get(tempo, tempo)
    first = mode | (4 if nullinput else 0) | (8 if freshfirst else 0)
    return bytes([first, size] + [field(p) for p in programs] +
                 [field(notes, 3), field(drums, 3), field(tempo, 3), field(release), field(loops, 4, 1),
                  field(voices), field(beat), field(meter), field(output, 2), field(bare, 2), info])


# The old rule keys of the cases: the dialogue's rules with drums, the
# sound rules with or without the noise drums, the key rules with the noise
# drums, release and two loops, the dialogue's rules as they are.
def rules(key, programs):
    if key in (b"y", b"Y"):
        return head(programs=programs, notes="keys", drums="classic", tempo="classic", release=0)
    if key == b"s":
        return head(programs=programs, drums="noise")
    if key == b"S":
        return head(programs=programs)
    if key == b"n":
        return head(programs=programs, notes="keys", drums="noise", tempo="classic", loops=2)
    return head(mode=3, size=OPTIONS_SIZE)


def case(programs, key, regs, tail=b""):
    n = len(regs[0])
    assert len(regs) == 14 and all(len(r) == n for r in regs)
    return rules(key, programs) + ym3(regs, tail)


def ym3(regs, tail=b""):
    return b"YM3!" + b"".join(bytes(r) for r in regs) + tail


def ym5(regs, ym6=False, interleaved=True, names=(b"Song", b"Author", b""), drums=(b"\x01\x02",), rate=50,
        clock=2000000, loop=0):
    n = len(regs[0])
    regs = regs + [[0xA5] * n, [0x5A] * n]
    head = (b"YM6!" if ym6 else b"YM5!") + b"LeOnArD!" + struct.pack(
        ">IIHIHIH", n, 1 if interleaved else 0, len(drums), clock, rate, loop, 0)
    head += b"".join(struct.pack(">I", len(d)) + d for d in drums)
    head += b"".join(s + b"\0" for s in names)
    if interleaved:
        data = b"".join(bytes(r) for r in regs)
    else:
        data = bytes(regs[k][i] for i in range(n) for k in range(16))
    return head + data + b"End!"


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def member(content, name=b"tune.ym", method=b"-lh0-", level=0, crc=None, os=b"U", extension=False):
    """One stored member's header and data, at header level 0, 1 or 2; with
    extension, a Unix extension area after the CRC (level 0) or a time
    extension header before the data (level 1)."""
    crc = crc16(content) if crc is None else crc
    if level < 2:
        ext = b"\x54" + struct.pack("<I", 0x3A2B1C00) if level == 1 and extension else b""
        rest = method + struct.pack("<IIIBBB", len(content) + (len(ext) + 2 if ext else 0), len(content), 0x2A6E8C00,
                                    0x20, level, len(name)) + name + struct.pack("<H", crc)
        if level == 1:
            rest += os + struct.pack("<H", len(ext) + 2 if ext else 0)
        elif extension:
            rest += b"U" + struct.pack("<IHHH", 0x3A2B1C00, 0o644, 1000, 1000)
        return bytes([len(rest), sum(rest) & 0xFF]) + rest + (ext + b"\0\0" if ext else b"") + content
    # Level 2: the common extension (the header's CRC), the file name and
    # the folder (its parts apart by 0xFF).
    folder, _, file = name.rpartition(b"/")
    exts = [b"\0" + struct.pack("<H", 0)]
    if file:
        exts.append(b"\1" + file)
    if folder:
        exts.append(b"\2" + folder.replace(b"/", b"\xff") + b"\xff")
    ext = b"".join(e + struct.pack("<H", len(exts[i + 1]) + 2 if i + 1 < len(exts) else 0) for i, e in enumerate(exts))
    rest = method + struct.pack("<IIIBBH", len(content), len(content), 0x3A2B1C00, 0x20, 2, crc) + os + \
        struct.pack("<H", len(exts[0]) + 2) + ext
    h = bytearray(struct.pack("<H", len(rest) + 2) + rest)
    h[27:29] = struct.pack("<H", crc16(bytes(h)))
    return bytes(h) + content


def directory(name=b"dir/", level=0, extension=False):
    return member(b"", name=name, method=b"-lhd-", level=level, crc=0, extension=extension)


def lh0(content, name=b"tune.ym"):
    """A level-0 LHA archive holding content stored (-lh0-)."""
    return member(content, name) + b"\0"


def frames(n):
    return [[0] * n for _ in range(14)]


def small():
    seeds = {}
    seeds["empty"] = rules(b"n", (0, 0, 0))

    r = frames(2)
    r[0], r[1], r[8] = [0x1C, 0x1C], [1, 1], [15, 15]
    seeds["tiny"] = case((0, 0, 0), b"n", r)

    r[7] = [0x00, 0x08]
    seeds["onehit"] = case((0x180, -128, 200), b"y", r)

    r = frames(2)
    r[7], r[8], r[9], r[10] = [0, 0x38], [0, 15], [0, 8], [0, 1]
    seeds["threehits"] = case((1, 2, 3), b"Y", r)

    # Values beyond what the chip's registers hold.
    r = frames(4)
    r[1], r[3], r[5] = [0x10, 0xFF, 0x0F, 0x1F], [0x20, 0x00, 0xF0, 0x0F], [0xFF] * 4
    r[6] = [93, 255, 92, 0]
    r[7] = [0x00, 0x38, 0x00, 0xFF]
    r[8], r[9], r[10] = [16, 255, 31, 15], [0, 1, 0, 1], [255, 255, 0, 255]
    seeds["wide"] = case((127, 128, -1), b"y", r)

    seeds["noframe"] = rules(b"y", (5, 6, 7)) + b"YM3!" + bytes(13)
    r = frames(3)
    r[0], r[2], r[4] = [1, 2, 3], [100, 0, 100], [0x1C, 0x1D, 0x1C]
    seeds["trailing"] = case((0, 0, 0), b"n", r, tail=b"\x01\x02\x03\x04\x05")

    # Forty frames that sweep the three voices and the noise.
    n = 40
    r = frames(n)
    for i in range(n):
        r[0][i], r[1][i] = (i * 37) & 0xFF, i % 16
        r[2][i], r[3][i] = (i * 11) & 0xFF, (i // 3) % 16
        r[4][i], r[5][i] = 255 - i, 0
        r[6][i] = i % 32
        r[7][i] = (0x08, 0x38, 0x10, 0x00, 0x20)[i % 5]
        r[8][i], r[9][i], r[10][i] = i % 17, (i * 3) % 16, 15 if i % 2 else 0
    seeds["sweep"] = case((42, 0, 81), b"y", r)

    # The other formats, under the sound rules too.
    p = (81, 33, 5)
    seeds["ym5"] = rules(b"s", p) + ym5(r)
    seeds["ym6frames"] = rules(b"S", p) + ym5(r, ym6=True, interleaved=False, rate=60, clock=1000000, loop=7)
    seeds["ym5keys"] = rules(b"n", p) + ym5(r, names=(b"", b"", b"x" * 200), drums=(), loop=39)
    seeds["packedym3"] = rules(b"y", p) + lh0(ym3(r))
    seeds["packedym6"] = rules(b"s", p) + lh0(ym5(r, ym6=True))

    # Every option: the score rules, the song's beat found and forced, the
    # frames tempo, voices left out, MusicXML, a bare dump read as one, the
    # loops, short and long option structs, none at all, short info structs.
    song = rhythm(64)
    seeds["score"] = head(notes="score", drums="noise") + ym3(song)
    seeds["scorebeat"] = head(notes="score", beat=12, meter=3) + ym3(song)
    seeds["forcedlong"] = head(beat=32767, meter=254, loops=65536) + ym3(song)
    seeds["forcedshort"] = head(notes="score", beat=1, meter=255, loops=16) + ym3(song)
    seeds["frames"] = head(tempo="frames", voices=5, drums="classic", release=0) + ym3(song)
    seeds["keysbeat"] = head(notes="keys", drums="noise", loops=3) + ym3(song)
    seeds["musicxml"] = head(notes="score", output=1) + ym3(song)
    # Scores with names to escape and to turn into UTF-8 from code page 437.
    names = (b"  Song <&> \"quoted\" 'x'", b"\x80\x81\xe1\xff Auth\x01or", b"comment \x7f\x9b")
    seeds["musicxmlnames"] = head(output=1, drums="noise") + ym5(song, names=names)
    seeds["musicxmlym6"] = head(output=1, beat=12, meter=3, loops=2) + ym5(song, ym6=True, names=(b"A & B", b"", b""))
    seeds["bare"] = head(bare=1, loops=4) + b"".join(bytes(x) for x in song)
    seeds["nooptions"] = head(mode=1, nullinput=True)
    seeds["nooptionsfile"] = head(mode=1, freshfirst=True) + ym5(song, clock=1000000000)
    seeds["shortoptions"] = head(mode=2, size=28, notes="keys", drums="classic") + ym3(song)
    seeds["longoptions"] = head(mode=2, size=OPTIONS_SIZE + 40, notes="score", output=1) + ym3(song)
    seeds["classicshort"] = head(mode=3, size=8) + ym3(song)
    seeds["badloops"] = head(loops=0) + ym3(song)
    seeds["badbeat"] = head(beat=32768) + ym3(song)
    seeds["badmeter"] = head(meter=256) + ym3(song)
    seeds["badnotes"] = head(notes=-1) + ym3(song)
    seeds["badoutput"] = head(output=2) + ym3(song)
    seeds["badsize"] = head(mode=2, size=4) + ym3(song)
    seeds["shortinfo"] = head(info=0x80 | 40) + ym3(song)
    seeds["noinfo"] = head(info=0x80 | 3) + ym3(song)
    seeds["toolong"] = head(loops=1198372) + ym3(song)

    # The archive reader's paths: several members, a member after a folder
    # (at each header level), extension headers and areas, a CRC that does
    # not match, a member from a Macintosh, a method it has no decoder for,
    # data cut short, a folder alone, a member larger than the limit.
    dump = ym3(song)
    s = head()
    seeds["lhatwo"] = s + member(dump) + member(ym5(song), name=b"second.ym") + b"\0"
    for level in (0, 1, 2):
        seeds["lhafolder%d" % level] = s + directory(level=level) + member(dump, b"dir/tune.ym", level=level) + b"\0"
    seeds["lhaextension1"] = s + directory(level=1, extension=True) + member(dump, level=1, extension=True) + b"\0"
    seeds["lhaextension0"] = s + directory(extension=True) + member(dump, extension=True) + b"\0"
    seeds["lhacrc"] = s + member(dump, crc=crc16(dump) ^ 0x8001) + b"\0"
    seeds["lhamac"] = s + member(dump, level=2, os=b"m") + b"\0"
    seeds["lhamethod"] = s + member(dump, method=b"-lhx-") + b"\0"
    seeds["lhacut"] = s + member(dump)[:-7]
    seeds["lhafolderonly"] = s + directory() + b"\0"
    huge = bytearray(member(dump))  # a header that claims more than the input limit
    huge[11:15] = struct.pack("<I", 16777217)
    huge[1] = sum(huge[2:2 + huge[0]]) & 0xFF
    seeds["lhahuge"] = s + bytes(huge) + b"\0"
    return seeds


def rhythm(n):
    """n frames of a tune on a row of three frames: a bass on A every
    twelve, a melody on B every six, a hit every twelve off the bass."""
    r = frames(n)
    for i in range(n):
        r[0][i], r[1][i] = (0x1C, 1) if (i // 12) % 2 else (0x38, 2)
        r[2][i], r[3][i] = (0x50 + 16 * ((i // 6) % 4)) & 0xFF, 0
        r[7][i] = 0x38 if i % 12 != 6 else 0x30
        r[8][i] = 15 - (i % 12)
        r[9][i] = 12 - (i % 6) * 2
        r[10][i] = 15 if i % 12 == 6 else 0
    return r


def large():
    n = 71428  # (1,000,000 - 4) / 14
    seeds = {}
    # Worst case: every voice changes key in every frame, and every drum
    # source strikes every other frame.
    r = frames(n)
    for i in range(n):
        r[0][i] = r[2][i] = r[4][i] = 0x1C if i % 2 else 0x0C  # keys 69 and 70
        r[1][i] = r[3][i] = r[5][i] = 1
        r[7][i] = 0x38
        r[8][i] = r[9][i] = r[10][i] = 15 if i % 2 else 0
    seeds["worst"] = case((0, 0, 0), b"y", r, tail=bytes(4))
    # One change in the last frame: the longest delta there is.
    r = frames(n)
    r[0][n - 1], r[1][n - 1], r[8][n - 1] = 0x1C, 1, 15
    seeds["longdelta"] = case((0, 0, 0), b"n", r, tail=bytes(4))
    return seeds


def main():
    args = sys.argv[1:]
    if args[:1] == ["--head"]:
        kw = {}
        for a in args[1:]:
            k, v = a.split("=", 1)
            if k == "programs":
                values = [int(x, 0) for x in v.split(",")]
                kw[k] = tuple(values * 3 if len(values) == 1 else values)
            else:
                kw[k] = v if k in ("notes", "drums", "tempo") and not v.lstrip("-").isdigit() else int(v, 0)
        sys.stdout.buffer.write(head(**kw))
        return
    seeds = large() if args[:1] == ["--large"] else small()
    folder = args[-1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
