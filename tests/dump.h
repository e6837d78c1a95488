// Small register dumps and expected bytes for the tests.
#pragma once

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "core.h"

using namespace ymscore;

// The workspace of the in-process tests, which use it one at a time, and
// the image that dump::load() leaves for the reader.
inline workspace &testws() {
  static workspace *ws = new workspace;
  return *ws;
}
inline std::string loadedimage;

// A run state over the test workspace, with room for size bytes of output
// and the loaded image as its input.
inline runstate freshstate(std::size_t size = std::size_t(1) << 20) {
  runstate rs;
  rs.ws = &testws();
  startoutput(rs, size);
  rs.image = reinterpret_cast<const unsigned char *>(loadedimage.data());
  rs.len = int32_t(loadedimage.size());
  return rs;
}

// The bytes written so far.
inline std::vector<unsigned char> written(const runstate &rs) { return std::vector<unsigned char>(rs.base, rs.cur); }

using bytes = std::vector<unsigned char>;

inline bytes hexbytes(std::initializer_list<int> list) { return bytes(list.begin(), list.end()); }

inline bytes operator+(bytes a, const bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fourteen register streams of n frames, all zero until set.
struct dump {
  int n;
  std::vector<bytes> reg;
  explicit dump(int frames) : n(frames), reg(14, bytes(std::size_t(frames))) {}
  dump &set(int k, const bytes &values) {
    for (std::size_t i = 0; i < values.size(); ++i) reg[std::size_t(k)][i] = values[i];
    return *this;
  }
  std::string image() const {
    std::string s = "YM3!";
    for (const bytes &r : reg) s.append(r.begin(), r.end());
    return s;
  }
  // As a load would leave it, for freshstate().
  void load() const { loadedimage = image(); }
};

// Sixteen bars of 4/4 in rows of six frames on channel A, a note a row
// one frame shorter than it: the bar's first loud on a key that changes
// each bar, the beats louder than the rows between. Its beat is 24 frames.
inline dump beatdump() {
  const int periods[5] = {284, 253, 239, 213, 190};
  dump d(16 * 96);
  for (int32_t i = 0; i < d.n; ++i) {
    d.reg[7][std::size_t(i)] = 0x38;
    const int32_t row = i / 6, bar = i / 96;
    const bool down = row % 16 == 0, beat = row % 4 == 0;
    const int p = down ? periods[bar % 4] : periods[4 - row % 2];
    d.reg[0][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
    d.reg[1][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
    d.reg[8][std::size_t(i)] = static_cast<unsigned char>(i % 6 == 5 ? 0 : down ? 15 : beat ? 12 : 8);
  }
  return d;
}

// The same song by a player timed by its own clock: row k starts at frame
// ceil(12.25 k), 49 frames holding four rows, 256 rows.
inline dump timeddump() {
  const int periods[5] = {284, 253, 239, 213, 190};
  auto frameof = [](int k) { return (49 * k + 3) / 4; };
  dump d(frameof(256));
  for (int k = 0; k < 256; ++k)
    for (int32_t i = frameof(k); i < frameof(k + 1); ++i) {
      d.reg[7][std::size_t(i)] = 0x38;
      const bool down = k % 16 == 0, beat = k % 4 == 0;
      const int p = down ? periods[k / 16 % 4] : periods[4 - k % 2];
      d.reg[0][std::size_t(i)] = static_cast<unsigned char>(p & 0xFF);
      d.reg[1][std::size_t(i)] = static_cast<unsigned char>(p >> 8);
      d.reg[8][std::size_t(i)] = static_cast<unsigned char>(i == frameof(k + 1) - 1 ? 0 : down ? 15 : beat ? 12 : 9);
    }
  return d;
}

// The run state of d's planes at 2 MHz, with the sound rules' planes made
// for them.
inline runstate planesof(const dump &d) {
  runstate rs = freshstate();
  for (int k = 0; k < 14; ++k) rs.reg[k] = d.reg[std::size_t(k)].data();
  rs.n = rs.frames = d.n;
  rs.clock = 2000000;
  buildtable(testws(), rs.clock);
  soundroom(rs);
  return rs;
}

// A dump of two frames: period 0x011C at amplitude 15 on channel A.
inline dump tinydump() { return dump(2).set(0, {0x1C, 0x1C}).set(1, {0x01, 0x01}).set(8, {0x0F, 0x0F}); }

inline bytes headerandtempo() {
  return hexbytes({'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 5, 0, 0x20, 'M', 'T', 'r', 'k', 0, 0, 0, 0x13,
                   0, 0xFF, 0x58, 4, 3, 2, 0x18, 8, 0, 0xFF, 0x51, 3, 0x09, 0x27, 0xC0, 0, 0xFF, 0x2F, 0});
}

// A voice track chunk on channel ch with program byte p around the given events.
inline bytes voicechunk(int ch, int p, const bytes &events) {
  bytes body = hexbytes({0, 0xFF, 3, 1, 'A', 0, 0xC0 + ch, p, 0, 0x90 + ch, 0, 0}) + events +
               hexbytes({0, 0xFF, 0x2F, 0});
  std::size_t n = body.size();
  return hexbytes({'M', 'T', 'r', 'k', int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}

inline bytes drumchunk(const bytes &events) {
  bytes body = hexbytes({0, 0xFF, 3, 1, 'A', 0, 0x99, 0, 0}) + events + hexbytes({0, 0xFF, 0x2F, 0});
  std::size_t n = body.size();
  return hexbytes({'M', 'T', 'r', 'k', int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}

// The 140-byte file of tinydump() with programs 0, 0, 0.
inline bytes tinyfile() {
  return headerandtempo() + voicechunk(0, 0, hexbytes({0, 0, 0, 0, 0x45, 0x78})) + voicechunk(1, 0, {}) +
         voicechunk(2, 0, {}) + drumchunk({});
}

// tinydump() with channel A's noise on from frame 1: drums on give
// one hit (key 38, in frame 1); drums off give tinyfile() exactly.
inline dump drumdump() { return tinydump().set(7, {0, 0x08}).set(6, {3, 3}); }

inline bytes drumfile() {
  return headerandtempo() + voicechunk(0, 0, hexbytes({0, 0, 0, 0, 69, 120})) + voicechunk(1, 0, {}) +
         voicechunk(2, 0, {}) + drumchunk(hexbytes({1, 0, 0, 0, 38, 120}));
}

// The 134-byte file of a dump without a complete frame.
inline bytes emptyfile() {
  return headerandtempo() + voicechunk(0, 0, {}) + voicechunk(1, 0, {}) + voicechunk(2, 0, {}) + drumchunk({});
}

inline std::string str(const bytes &b) { return std::string(b.begin(), b.end()); }

// The image converted in process as the dialogue converts it, or with the
// options given; what the reader or the conversion refuses gives no bytes.
inline bytes convertwith(const std::string &image, const options &opt, fault *why = nullptr) {
  loadedimage = image;
  runstate rs = freshstate();
  fault f = readdump(rs);
  int32_t n = 0;
  if (f == fault::none) n = convert(rs, opt, &f);
  if (why != nullptr) *why = f;
  if (f != fault::none) return {};
  return bytes(rs.base, rs.base + n);
}

inline bytes convertclassic(const std::string &image, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
                            bool drums = false) {
  options opt = classicoptions();
  opt.program[0] = p1, opt.program[1] = p2, opt.program[2] = p3;
  if (drums) opt.drums = drumrule::classic;
  return convertwith(image, opt);
}

// The largest output an accepted input can give: 1,198,372 frames, a key
// change on every voice in every frame, and every drum source striking
// every other frame.
inline dump worstcase() {
  const int n = maxframes;
  dump d(n);
  for (int i = 0; i < n; ++i) {
    for (int ch = 0; ch < 3; ++ch) {
      d.reg[std::size_t(2 * ch)][std::size_t(i)] = i % 2 ? 0x1C : 0x10;  // keys 69 and 70
      d.reg[std::size_t(2 * ch + 1)][std::size_t(i)] = 1;
      d.reg[std::size_t(8 + ch)][std::size_t(i)] = 15;
    }
    d.reg[6][std::size_t(i)] = 31;
    d.reg[7][std::size_t(i)] = i % 2 ? 0x38 : 0;
  }
  return d;
}

// A YM5! or YM6! image of the dump's registers, with its own header
// fields. Registers 14 and 15 hold extra, and the effect bits of extra
// are ORed into each frame's registers (the reader must drop them).
struct ym5file {
  bool ym6 = false;
  bool interleaved = true;
  uint32_t clock = 2000000;
  uint32_t rate = 50;
  uint32_t loop = 0;
  std::string name, author, comment;
  std::vector<std::string> digidrums;
  std::string extra;                   // the extra data the header's size skips
  unsigned char effects[14] = {};      // bits ORed into every frame of register k
  int32_t frames = -1;                 // the header's frame count; -1: the dump's
  bytes r14, r15;                      // registers 14 and 15 of each frame, where given
  std::string end = "End!";

  static void be(std::string &s, uint32_t v, int size) {
    for (int i = size - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  }

  std::string image(const dump &d) const {
    std::string s = ym6 ? "YM6!" : "YM5!";
    s += "LeOnArD!";
    be(s, frames < 0 ? uint32_t(d.n) : uint32_t(frames), 4);
    be(s, interleaved ? 1 : 0, 4);
    be(s, uint32_t(digidrums.size()), 2);
    be(s, clock, 4);
    be(s, rate, 2);
    be(s, loop, 4);
    be(s, uint32_t(extra.size()), 2);
    s += extra;
    for (const std::string &drum : digidrums) {
      be(s, uint32_t(drum.size()), 4);
      s += drum;
    }
    s += name + '\0' + author + '\0' + comment + '\0';
    auto value = [&](int k, int i) -> char {
      const bytes &given = k == 14 ? r14 : r15;
      if (k >= 14 && std::size_t(i) < given.size()) return static_cast<char>(given[std::size_t(i)]);
      if (k >= 14) return static_cast<char>(0xA5 ^ k ^ i);
      return static_cast<char>(d.reg[std::size_t(k)][std::size_t(i)] | effects[k]);
    };
    if (interleaved) {
      for (int k = 0; k < 16; ++k)
        for (int i = 0; i < d.n; ++i) s += value(k, i);
    } else {
      for (int i = 0; i < d.n; ++i)
        for (int k = 0; k < 16; ++k) s += value(k, i);
    }
    return s + end;
  }
};

// The tempo track with the song's names before the time signature.
inline bytes tempochunk(uint32_t tempo, const std::string &name = "", const std::string &author = "",
                        const std::string &comment = "") {
  bytes body;
  auto text = [&](int type, const std::string &s) {
    if (s.empty()) return;
    body = body + hexbytes({0, 0xFF, type});
    std::size_t n = s.size();
    bytes size;
    for (int shift = 21; shift > 0; shift -= 7)
      if (n >> shift) size.push_back(static_cast<unsigned char>((n >> shift & 0x7F) | 0x80));
    size.push_back(static_cast<unsigned char>(n & 0x7F));
    body = body + size + bytes(s.begin(), s.end());
  };
  text(3, name);
  text(1, author);
  text(1, comment);
  body = body + hexbytes({0, 0xFF, 0x58, 4, 3, 2, 0x18, 8, 0, 0xFF, 0x51, 3, int(tempo >> 16 & 0xFF),
                          int(tempo >> 8 & 0xFF), int(tempo & 0xFF), 0, 0xFF, 0x2F, 0});
  std::size_t n = body.size();
  return hexbytes({'M', 'T', 'r', 'k', int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}
