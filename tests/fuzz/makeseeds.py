#!/usr/bin/python3
"""Writes seed cases for the conversion fuzz target into a folder.

A case is three program numbers (little-endian, four bytes each), the rules
byte (the drum key: see fuzzcase.h), then the file: "YM3!" and fourteen
register streams, a YM5!/YM6! file, or an LHA archive of either.

  makeseeds.py DIR           the small cases (kept in tests/fuzz/seeds)
  makeseeds.py --large DIR   two cases of a full 1,000,000-byte image
"""
import os
import struct
import sys


def case(programs, key, regs, tail=b""):
    n = len(regs[0])
    assert len(regs) == 14 and all(len(r) == n for r in regs)
    head = struct.pack("<iii", *programs) + key
    return head + b"YM3!" + b"".join(bytes(r) for r in regs) + tail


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


def lh0(content, name=b"tune.ym"):
    """A level-0 LHA archive holding content stored (-lh0-)."""
    rest = b"-lh0-" + struct.pack("<IIIBBB", len(content), len(content), 0, 0x20, 0, len(name)) + name
    rest += struct.pack("<H", crc16(content))
    return bytes([len(rest), sum(rest) & 0xFF]) + rest + content + b"\0"


def frames(n):
    return [[0] * n for _ in range(14)]


def small():
    seeds = {}
    seeds["empty"] = struct.pack("<iii", 0, 0, 0) + b"n"

    r = frames(2)
    r[0], r[1], r[8] = [0x1C, 0x1C], [1, 1], [15, 15]
    seeds["tiny"] = case((0, 0, 0), b"n", r)

    r[7] = [0x00, 0x08]
    seeds["onehit"] = case((300, -5, 200), b"y", r)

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

    seeds["noframe"] = struct.pack("<iii", 5, 6, 7) + b"y" + b"YM3!" + bytes(13)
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
    head = struct.pack("<iii", 81, 33, 5)
    seeds["ym5"] = head + b"s" + ym5(r)
    seeds["ym6frames"] = head + b"S" + ym5(r, ym6=True, interleaved=False, rate=60, clock=1000000, loop=7)
    seeds["ym5keys"] = head + b"n" + ym5(r, names=(b"", b"", b"x" * 200), drums=(), loop=39)
    seeds["packedym3"] = head + b"y" + lh0(case((0, 0, 0), b"", r)[13:])
    seeds["packedym6"] = head + b"s" + lh0(ym5(r, ym6=True))
    return seeds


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
    seeds = large() if args[:1] == ["--large"] else small()
    folder = args[-1]
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
