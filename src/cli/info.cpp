// --info: what a file holds, as "key: value" lines a script can read.
//
//   file: PATH
//   format: YM2 | YM3 | YM3b | YM5 | YM6 | unknown (read as YM3)
//   packed: yes | no
//   frames: N
//   rate: HZ
//   duration: SECONDS (two decimals; N / rate, a rate of 0 counted as 50)
//   clock: HZ
//   loop: FRAME
//   digidrums: N
//   name: TEXT
//   author: TEXT
//   comment: TEXT
//   envelope: PERCENT (of the frames: a channel sounds through the envelope with its tone on)
//   buzzers: PERCENT (a channel plays a pure buzzer: tone off, the envelope repeating at 30 Hz or more)
//   samples: PERCENT (a voice plays a sample drum: a digidrum, or a YM2 built-in drum)
//   drums: N kick N snare N hat N open N crash (the hits of --drums by kind,
//          sample drums included, over the dump's own frames)
//   beat: FRAMES | none (frames a quarter note; nothing more when none)
//   bpm: BPM (two decimals: 60 x rate / FRAMES)
//   rows: N (rows a beat), or N shuffled LONG+SHORT
//   meter: N (quarter notes a bar)
//   downbeat: FRAME (the first bar line)
//   changes: N
//   change: FRAME beat FRAMES bpm BPM meter N (one line per change)
//
// PERCENT is a share of the dump's frames with two decimals and a percent
// sign ("12.50%").
//
// TEXT is the string's bytes as stored, except that a backslash is written
// "\\", a line feed "\n", a carriage return "\r", a tab "\t" and any other
// byte below 32 or 127 as "\xHH": every value stays on its line.
#include "cli.h"

namespace {

void text(const char *key, const char *s) {
  std::fputs(key, stdout);
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(s); *p != '\0'; ++p) {
    switch (*p) {
      case '\\': std::fputs("\\\\", stdout); break;
      case '\n': std::fputs("\\n", stdout); break;
      case '\r': std::fputs("\\r", stdout); break;
      case '\t': std::fputs("\\t", stdout); break;
      default:
        if (*p < 32 || *p == 127) std::printf("\\x%02X", *p);
        else std::putchar(*p);
    }
  }
  std::putchar('\n');
}

}  // namespace

void printinfo(const char *path, const ymscore_info &rs) {
  text("file: ", path);
  std::printf("format: %s\n", rs.format == YMSCORE_FORMAT_BARE ? "unknown (read as YM3)" : ymscore_formatname(rs.format));
  std::printf("packed: %s\n", rs.packed ? "yes" : "no");
  std::printf("frames: %ld\n", long(rs.frames));
  std::printf("rate: %lu\n", static_cast<unsigned long>(rs.rate));
  // Hundredths of a second, the nearest with a half rounding up.
  const uint64_t rate = rs.rate == 0 ? 50 : rs.rate;
  const uint64_t cents = (uint64_t(rs.frames) * 200 + rate) / (2 * rate);
  std::printf("duration: %llu.%02llu\n", static_cast<unsigned long long>(cents / 100),
              static_cast<unsigned long long>(cents % 100));
  std::printf("clock: %lu\n", static_cast<unsigned long>(rs.clock));
  std::printf("loop: %ld\n", long(rs.loop));
  std::printf("digidrums: %ld\n", long(rs.digidrums));
  text("name: ", rs.name);
  text("author: ", rs.author);
  text("comment: ", rs.comment);
  std::printf("envelope: %.2f%%\n", 100 * rs.envelope);
  std::printf("buzzers: %.2f%%\n", 100 * rs.buzzers);
  std::printf("samples: %.2f%%\n", 100 * rs.samples);
  std::printf("drums: %ld kick %ld snare %ld hat %ld open %ld crash\n", long(rs.kicks), long(rs.snares),
              long(rs.hihats), long(rs.openhats), long(rs.cymbals));
  if (rs.beat <= 0) {
    std::printf("beat: none\n");
    return;
  }
  const ymscore_section *s = rs.section;
  const uint64_t parts = rs.parts > 1 ? uint64_t(rs.parts) : 1;
  auto bpm = [&](int32_t beat) {
    // Hundredths of a beat a minute, the nearest with a half rounding up.
    const uint64_t cents = (uint64_t(rate) * parts * 12000 + uint64_t(beat)) / (2 * uint64_t(beat));
    std::printf("%llu.%02llu", static_cast<unsigned long long>(cents / 100), static_cast<unsigned long long>(cents % 100));
  };
  // Frames, or where the rows are not whole frames, the fraction of them.
  auto frames = [&](int32_t x) {
    uint64_t a = uint64_t(x < 0 ? 0 : x), b = parts, p = a, q = b;
    while (q != 0) {  // their greatest common divisor, p
      const uint64_t r = p % q;
      p = q, q = r;
    }
    a /= p, b /= p;
    if (b > 1) std::printf("%llu/%llu", static_cast<unsigned long long>(a), static_cast<unsigned long long>(b));
    else std::printf("%llu", static_cast<unsigned long long>(a));
  };
  std::printf("beat: ");
  frames(rs.beat);
  std::printf("\nbpm: ");
  bpm(rs.beat);
  if (s[0].swing > 0)
    std::printf("\nrows: %ld shuffled %ld+%ld\n", long(rs.rows), long(s[0].swing),
                long(2 * rs.beat / rs.rows - s[0].swing));
  else
    std::printf("\nrows: %ld\n", long(rs.rows));
  std::printf("meter: %ld\ndownbeat: ", long(rs.meter));
  frames(rs.downbeat);
  std::printf("\nchanges: %ld\n", long(rs.sections - 1));
  for (int32_t k = 1; k < rs.sections; ++k) {
    std::printf("change: %ld beat %ld bpm ", long(s[k].frame), long(s[k].beat));
    bpm(s[k].beat);
    std::printf(" meter %ld\n", long(s[k].meter));
  }
}
