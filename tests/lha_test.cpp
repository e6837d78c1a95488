// LHA archives: recognised by their bytes, the first regular file member
// unpacked, and every kind of damage refused.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "archive.h"
#include "dump.h"

namespace {

// The room the member goes to, kept from one case to the next as a
// context keeps it.
buffer<unsigned char> out;

// The fault and a copy of the unpacked bytes. The copy matters because the next call writes into
// the same shared room.
struct result {
  fault f;
  std::string content;
};

// Runs unpack and checks what must hold after any call, so the tests below compare only fault and
// content. The shared room may still have the size an earlier call gave it; the bound on its
// capacity fits because the tests here leave the capacity at ymcap.
result unpackof(const std::string &a, int32_t capacity = ymcap) {
  // Starts at a value no call may leave behind: an unpack that returned without setting the length
  // would fail the check for zero or more.
  int32_t length = -1;
  fault f = unpack(reinterpret_cast<const unsigned char *>(a.data()), int32_t(a.size()), out, capacity, &length);
  EXPECT_LE(out.cap, std::size_t(capacity) + 1) << "room beyond the claimed length and a byte";
  EXPECT_GE(length, 0);
  EXPECT_LE(length, capacity);
  if (f != fault::none) {
    EXPECT_EQ(length, 0);
  }
  // A negative length has already failed a check above, but that check does not stop the function.
  // Without the max it would become a huge size_t here and the string would read far past the
  // room.
  return {f, std::string(reinterpret_cast<char *>(out.data), std::size_t(std::max(length, 0)))};
}

// The tests compare these results with EXPECT_EQ, which on const char pointers compares addresses,
// not text. That works because both sides come from this function, so the same fault gives the
// same literal; do not compare with a literal written in a test. Faults without a case of their
// own all become "other" and cannot be told apart, so a newly expected fault needs its own line.
const char *nameof(fault f) {
  switch (f) {
    case fault::none: return "none";
    case fault::unpackslarge: return "unpackslarge";
    case fault::damagedarchive: return "damagedarchive";
    default: return "other";
  }
}

// Both the data packed into the members and the content expected back. It is also used as an input
// that is no archive.
const std::string fixture = tinydump().image();

TEST(isarchive, bytestwotosix) {
  // The first two bytes may hold anything, zeros included, so a string that starts with zeros is
  // given its length of 7; without it the string would end at the first zero and be empty. Seven
  // bytes are the least that can match: "xx-lh5" has six. Matching says nothing about whether the
  // member can be unpacked: -lh9- and -lzX- count as archives here, yet unpack refuses them in the
  // damaged test.
  const struct {
    std::string image;
    bool archive;
  } cases[] = {
      {"\x1f\xa2-lh5-", true},  {std::string("\0\0-lh0-", 7), true},  {"xx-lz5-", true},  {"xx-lzs-tail", true},
      {"xx-lh9-", true},        {"xx-lzX-", true},      {"xx-lhd-", true},  {"xx-pm0-", false},
      {"xx-lh5", false},        {"x-lh5-", false},      {"xx-LH5-", false}, {"xx_lh5-", false},
      {"xx-lh5_", false},       {fixture, false},       {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(isarchive(reinterpret_cast<const unsigned char *>(c.image.data()), int32_t(c.image.size())),
              c.archive)
        << '"' << c.image << '"';
  }
}

// A member stored as it is, at each header level, gives the fixture back
// byte for byte, as do the other shapes an archive can take.
TEST(unpack, storedatlevels012) {
  for (int level = 0; level <= 2; ++level) {
    std::string a = archive({stored(fixture)}, level);
    // The method stands at bytes 2 to 6 at each of the three levels, so one check recognises them
    // all.
    ASSERT_TRUE(isarchive(reinterpret_cast<const unsigned char *>(a.data()), int32_t(a.size())));
    result r = unpackof(a);
    EXPECT_EQ(nameof(r.f), nameof(fault::none)) << "level " << level;
    EXPECT_EQ(r.content, fixture) << "level " << level;
  }
}

// Level 1 with an extension header (a Unix time) between the base header
// and the data; the packed size counts it.
std::string withextension(const member &m) {
  // One type byte and four of time, 5 bytes in all. The size that announces it also counts the two
  // bytes of the size field that follows it, so 7 is written at the end of the base header.
  std::string ext = std::string(1, '\x54') + le32(0x3A2B1C00u);
  // The packed size takes in the extension and its closing size field: with 100 data bytes it is 5
  // + 2 + 100 = 107. A reader has to take those 7 off again to know how much data there is.
  std::string h = m.method + le32(uint32_t(ext.size() + 2 + m.data.size())) + le32(m.length) + le32(0x2A6E8C00u) +
                  char(0x20) + char(1) + char(m.name.size()) + m.name + le16(m.crc) + "U" +
                  le16(unsigned(ext.size()) + 2);
  // The checksum is the sum of the header bytes after the first two, cut to its low eight bits: a
  // sum of 0x5A3 is stored as 0xA3.
  unsigned sum = 0;
  for (unsigned char b : h) sum += b;
  // The size byte counts h alone, which is 25 bytes plus the name, so a name of more than 230
  // bytes would not fit. The zero size after the extension ends the chain, and the data follows at
  // once. No end byte is added, so that members can be joined; the caller appends it.
  return std::string(1, char(h.size())) + char(sum & 0xFF) + h + ext + le16(0) + m.data;
}

// Level 0 with a Unix extension area after the CRC: time, mode, owner.
std::string witharea(const member &m) {
  // The area is the "U" and the ten bytes after it, 11 in all. The header size and checksum cover
  // it, which makes h 33 bytes plus the name, while the packed size counts the data alone, unlike
  // at level 1.
  std::string h = m.method + le32(uint32_t(m.data.size())) + le32(m.length) + le32(0x2A6E8C00u) + char(0x20) +
                  char(0) + char(m.name.size()) + m.name + le16(m.crc) + "U" + le32(0x3A2B1C00u) + le16(0644) +
                  le16(1000) + le16(1000);
  unsigned sum = 0;
  for (unsigned char b : h) sum += b;
  return std::string(1, char(h.size())) + char(sum & 0xFF) + h + m.data;
}

// A level-2 archive of one member as made on a Mac (OS id 'm'), its
// header CRC made again; the library may strip a MacBinary header from
// what such a member holds, so its reader decodes it.
std::string frommac(const member &m) {
  std::string a = archive({m}, 2);
  // The header size is the first two bytes, low byte first. The casts are needed because a byte
  // such as 0x90 is negative where char is signed, and would set all the higher bits of the size.
  std::size_t size = (unsigned char)a[0] | (unsigned char)a[1] << 8;
  a[23] = 'm';
  // The header CRC lies inside the bytes it covers and is worked out with its own two bytes at
  // zero. They are cleared after the OS id is changed and filled in last; any other order gives a
  // CRC that does not match.
  a[27] = a[28] = '\0';
  std::string crc = le16(arccrc(a.substr(0, size)));
  a[27] = crc[0];
  a[28] = crc[1];
  return a;
}

TEST(unpack, membershapes) {
  // Its content differs from the fixture, so a reader that took the last file instead of the first
  // would be caught.
  member second = stored("YM3!second");
  second.name = "other.ym";
  // Shapes that must unpack without a fault. The members made by withextension and witharea get
  // their end byte by hand, as those helpers write only the member. For the empty member the
  // content is "" as it would be after a failure, so there the fault is what tells the two apart.
  const struct {
    const char *what;
    std::string archive;
    std::string content;
  } cases[] = {
      {"directories before the file, level 0", archive({directory("dir"), directory("dir/sub"), stored(fixture)}, 0),
       fixture},
      {"a directory before the file, level 2", archive({directory("music"), stored(fixture)}, 2), fixture},
      {"the first of two files", archive({stored(fixture), second}, 0), fixture},
      {"the first of two files, level 2", archive({stored(fixture), second}, 2), fixture},
      {"no end byte after the member", header(stored(fixture), 0), fixture},
      {"bytes after the end byte", archive({stored(fixture)}, 0) + "trailing", fixture},
      {"an empty member", archive({stored("")}, 0), ""},
      {"an extension header before the data, level 1", withextension(stored(fixture)) + '\0', fixture},
      {"directories with extension headers before the file, level 1",
       withextension(directory("dir")) + withextension(directory("dir/sub")) + withextension(stored(fixture)) +
           withextension(second) + '\0',
       fixture},
      {"an extension area after the CRC, level 0", witharea(stored(fixture)) + '\0', fixture},
      {"a directory with an extension area before the file, level 0",
       witharea(directory("dir")) + witharea(stored(fixture)) + '\0', fixture},
      {"made on a Mac, level 2", frommac(stored(fixture)), fixture},
  };
  for (const auto &c : cases) {
    result r = unpackof(c.archive);
    EXPECT_EQ(nameof(r.f), nameof(fault::none)) << c.what;
    EXPECT_EQ(r.content, c.content) << c.what;
  }
}

// Only the claimed length changes; the data and its CRC stay those of the fixture. A claim of
// ymcap passes the limit and fails later for want of data, as damagedarchive, while ymcap + 1 is
// refused as unpackslarge.
member claiming(uint32_t length) {
  member m = stored(fixture);
  m.length = length;
  return m;
}

member withmethod(const char *method) {
  member m = stored(fixture);
  m.method = method;
  return m;
}

// Turns over one bit, so the byte is sure to differ: 0x59 becomes 0x49. The archive is taken by
// value and the caller's copy stays whole for the next case. The position must lie within the
// string, as it is not checked.
std::string flipped(std::string a, std::size_t at) {
  a[at] = char(a[at] ^ 0x10);
  return a;
}

// Every kind of damage, and every claim past the limit.
TEST(unpack, damaged) {
  const std::string a0 = archive({stored(fixture)}, 0);
  const std::string a2 = archive({stored(fixture)}, 2);
  // Counted from the end: one end byte, then the stored data, whose packed size is that of the
  // fixture. This way the start does not depend on the length of the name or the header.
  const std::size_t data0 = a0.size() - 1 - fixture.size();  // where the stored bytes start
  const std::size_t data2 = a2.size() - 1 - fixture.size();
  // Changed in the member before an archive is made from it, so the header is built around the
  // wrong value and the data itself is intact.
  member wrongcrc = stored(fixture);
  wrongcrc.crc ^= 1;
  // With no data there is nothing to decode and nothing to fall short, so only the check of the
  // method can refuse it.
  member emptyunknown = stored("");
  emptyunknown.method = "-lh9-";
  // Fixed positions follow the header layout: byte 1 is the level-0 checksum, 2 to 6 the method, 7
  // to 14 the two sizes, and the level-0 name starts at 22. A cut at 12 therefore ends inside the
  // second size, and one at 25 after three bytes of the name. The other positions are counted from
  // where the data starts or ends.
  const struct {
    const char *what;
    std::string archive;
    fault f;
  } cases[] = {
      {"a data byte flipped", flipped(a0, data0 + 5), fault::damagedarchive},
      {"a data byte flipped, level 2", flipped(a2, data2 + 20), fault::damagedarchive},
      {"the header's CRC-16 wrong", archive({wrongcrc}, 0), fault::damagedarchive},
      {"level-0 header checksum wrong", flipped(a0, 1), fault::damagedarchive},
      {"level-0 name byte flipped", flipped(a0, 24), fault::damagedarchive},
      {"level-2 header CRC wrong", flipped(a2, 28), fault::damagedarchive},
      {"level-2 name byte flipped", flipped(a2, 32), fault::damagedarchive},
      {"cut after the method", a0.substr(0, 7), fault::damagedarchive},
      {"cut inside the sizes", a0.substr(0, 12), fault::damagedarchive},
      {"cut inside the name", a0.substr(0, 25), fault::damagedarchive},
      {"cut inside the CRC", a0.substr(0, data0 - 1), fault::damagedarchive},
      {"cut at the data", a0.substr(0, data0), fault::damagedarchive},
      {"cut after one data byte", a0.substr(0, data0 + 1), fault::damagedarchive},
      {"cut inside the data", a0.substr(0, data0 + fixture.size() / 2), fault::damagedarchive},
      {"last data byte missing", a0.substr(0, a0.size() - 2), fault::damagedarchive},
      {"level 2 cut inside the extensions", a2.substr(0, 30), fault::damagedarchive},
      {"level 2 cut inside the data", a2.substr(0, data2 + 10), fault::damagedarchive},
      {"unknown method -lh9-", archive({withmethod("-lh9-")}, 0), fault::damagedarchive},
      {"unknown method -lzX-", archive({withmethod("-lzX-")}, 0), fault::damagedarchive},
      {"unknown method -lh9-, level 2", archive({withmethod("-lh9-")}, 2), fault::damagedarchive},
      {"a file after an unknown method", archive({withmethod("-lzX-")}, 0) + a0, fault::damagedarchive},
      {"a file after a damaged header", flipped(a0, 1) + a0, fault::damagedarchive},
      {"an empty member of unknown method after a directory", archive({directory("dir"), emptyunknown}, 0),
       fault::damagedarchive},
      {"directories only", archive({directory("dir"), directory("dir/sub")}, 0), fault::damagedarchive},
      {"a directory only, level 2", archive({directory("dir")}, 2), fault::damagedarchive},
      {"no member at all", std::string("\0\0-lh0-", 7), fault::damagedarchive},
      {"claims a byte more than stored", archive({claiming(uint32_t(fixture.size()) + 1)}, 0), fault::damagedarchive},
      {"claims the limit exactly", archive({claiming(uint32_t(ymcap))}, 0), fault::damagedarchive},
      {"claims a byte past the limit", archive({claiming(uint32_t(ymcap) + 1)}, 0), fault::unpackslarge},
      {"claims 4 GiB", archive({claiming(0xFFFFFFFFu)}, 0), fault::unpackslarge},
      {"claims 4 GiB, level 2", archive({claiming(0xFFFFFFFFu)}, 2), fault::unpackslarge},
      {"not an archive", fixture, fault::damagedarchive},
      {"level 1 with an extension header, cut inside the data",
       withextension(stored(fixture)).substr(0, withextension(stored(fixture)).size() - 3), fault::damagedarchive},
      {"level 1 with an extension header, a data byte flipped",
       flipped(withextension(stored(fixture)) + '\0', withextension(stored(fixture)).size() - 3),
       fault::damagedarchive},
      {"level 0 with an extension area, cut inside the data",
       witharea(stored(fixture)).substr(0, witharea(stored(fixture)).size() - 3), fault::damagedarchive},
      {"made on a Mac, a data byte flipped", flipped(frommac(stored(fixture)), a2.size() - 5),
       fault::damagedarchive},
      {"made on a Mac, cut inside the data", frommac(stored(fixture)).substr(0, data2 + 10), fault::damagedarchive},
      {"made on a Mac, the header's CRC-16 wrong", frommac(wrongcrc), fault::damagedarchive},
      {"made on a Mac, claims a byte past the limit", frommac(claiming(uint32_t(ymcap) + 1)),
       fault::unpackslarge},
  };
  for (const auto &c : cases) EXPECT_EQ(nameof(unpackof(c.archive).f), nameof(c.f)) << c.what;
}

// The limit is the capacity given: a member of exactly that size fits, one
// byte more is refused before anything is written past it.
TEST(unpack, capacity) {
  std::string a = archive({stored(fixture)}, 0);
  const int32_t size = int32_t(fixture.size());
  buffer<unsigned char> room;  // grown to the capacity at most: a write past it is caught
  int32_t length = -1;
  EXPECT_EQ(unpack(reinterpret_cast<const unsigned char *>(a.data()), int32_t(a.size()), room, size, &length),
            fault::none);
  EXPECT_EQ(std::string(room.data, room.data + length), fixture);
  EXPECT_EQ(length, size);
  // A second fresh buffer, since the first has already grown to the full size and would hide a
  // write of one byte too many.
  buffer<unsigned char> less;
  EXPECT_EQ(unpack(reinterpret_cast<const unsigned char *>(a.data()), int32_t(a.size()), less, size - 1, &length),
            fault::unpackslarge);
  // The length still held the full size from the call before, so zero shows that the refused call
  // set it.
  EXPECT_EQ(length, 0);
}

// The corpus: every archive is level 0, -lh5-.

std::string slurp(const std::string &path) {
  // A file that cannot be opened gives an empty string, not an error; the corpus tests rely on
  // this to notice a missing twin.
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::vector<std::string> filesin(const std::string &dir) {
  std::vector<std::string> names;
  // A directory that is not there gives an empty list, which lets the tests skip when there is no
  // corpus.
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  // readdir promises no order. Sorting makes names[0] the same file on each run over the same
  // corpus.
  std::sort(names.begin(), names.end());
  return names;
}

const std::string corpus = YMSCORE_CORPUS;

// Every packed YM2, YM3 and YM3b file gives exactly its unpacked twin.
TEST(unpackcorpus, twins) {
  int count = 0;
  for (const char *kind : {"ym2", "ym3", "ym3b"}) {
    for (const std::string &name : filesin(corpus + "/" + kind)) {
      std::string twin = slurp(corpus + "/unpacked/" + kind + "/" + name);
      // No twin, or an empty one, leaves nothing to compare with; the file is passed over and not
      // counted.
      if (twin.empty()) continue;
      result r = unpackof(slurp(corpus + "/" + kind + "/" + name));
      EXPECT_EQ(nameof(r.f), nameof(fault::none)) << kind << "/" << name;
      // Compared inside EXPECT_TRUE so that a failure prints the two sizes and not both binary
      // images.
      EXPECT_TRUE(r.content == twin) << kind << "/" << name << ": " << r.content.size() << " bytes, twin "
                                     << twin.size();
      ++count;
    }
  }
  // GTEST_SKIP returns from the test, so a run that compared nothing is reported as skipped and
  // not as passed.
  if (count == 0) GTEST_SKIP() << "skipped: no corpus archives with twins under " << corpus;
  std::printf("%d corpus archives unpacked to their twins\n", count);
}

// A -lh5- payload of the corpus under a level-2 header, and damaged on the
// way.
TEST(unpackcorpus, lh5) {
  std::vector<std::string> names = filesin(corpus + "/ym3");
  if (names.empty()) GTEST_SKIP() << "skipped: no corpus under " << corpus;
  std::string a = slurp(corpus + "/ym3/" + names[0]);
  std::string twin = slurp(corpus + "/unpacked/ym3/" + names[0]);
  ASSERT_FALSE(twin.empty()) << names[0];
  member m = firstmember(a);
  ASSERT_EQ(m.method, "-lh5-");
  // The damage below is done at fixed distances, up to 15 bytes from the start of the data and 20
  // from the end of the file. More than 100 bytes of data keep those places inside the payload.
  ASSERT_GT(m.data.size(), 100u);

  // The packed bytes are moved unchanged under a new header, so the twin of the original file is
  // still the right answer.
  result r = unpackof(archive({m}, 2));
  EXPECT_EQ(nameof(r.f), nameof(fault::none));
  EXPECT_TRUE(r.content == twin) << r.content.size() << " bytes, twin " << twin.size();
  r = unpackof(archive({directory("dir"), m}, 2));
  EXPECT_TRUE(r.content == twin) << "after a directory";

  // Holds for an archive of one member followed by a single end byte.
  const std::size_t data = a.size() - 1 - m.data.size();
  const struct {
    const char *what;
    std::string archive;
  } cases[] = {
      {"a byte flipped early in the data", flipped(a, data + 10)},
      {"a byte flipped late in the data", flipped(a, a.size() - 20)},
      {"cut a few bytes into the data", a.substr(0, data + 15)},
      {"cut halfway", a.substr(0, data + m.data.size() / 2)},
      {"last data byte missing", a.substr(0, a.size() - 2)},
      {"a byte flipped, level 2", flipped(archive({m}, 2), 60)},
  };
  // Each must come back as damagedarchive, wherever the decoder notices it. Byte 60 of the level-2
  // archive may fall in the header or in the data, depending on the length of the name, and either
  // has to be refused.
  for (const auto &c : cases) EXPECT_EQ(nameof(unpackof(c.archive).f), nameof(fault::damagedarchive)) << c.what;
}

}  // namespace
