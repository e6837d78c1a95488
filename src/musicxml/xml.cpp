// The XML writer: elements, text and numbers appended to a buffer of the
// context's workspace, which doubles as it fills, up to the output's limit.
#include "musicxml.h"

namespace ymscore {
namespace musicxml {

// Builds an XML document in a growing buffer, written at x.cur and bounded by x.end. startxml
// comes first, since it ties the writer to its buffer and limit; elements, text and numbers are
// then appended. x.depth is shared by open, close and line, so opens and closes must pair up for
// the indentation to hold. Running out of room sets x.full, after which writing goes on over the
// buffer's start, and the bytes are no document.
bool startxml(xmlout &x, buffer<unsigned char> &buf, std::size_t limit) {
  x = xmlout();
  x.buf = &buf;
  x.limit = limit;
  const std::size_t first = limit < (std::size_t(1) << 20) ? limit : std::size_t(1) << 20;
  if (buf.cap < first && !buf.reserve(first)) return false;
  x.cur = buf.data;
  // A buffer kept from earlier use may be larger than the limit, so the end is the smaller of the
  // two.
  x.end = buf.data + (buf.cap < limit ? buf.cap : limit);
  return true;
}

std::size_t xmlsize(const xmlout &x) { return x.buf == nullptr ? 0 : std::size_t(x.cur - x.buf->data); }

// Makes room for count more bytes. After a refusal it still returns true if count fits the whole
// buffer, so callers can carry on without checking; x.full tells whether the output counts.
bool roomforxml(xmlout &x, std::size_t count) {
  if (x.full) {
    x.cur = x.buf->data;  // nothing more is kept: the document is refused
    return std::size_t(x.end - x.cur) >= count;
  }
  const std::size_t used = xmlsize(x);
  if (used + count > x.limit) {
    // overlimit is set only here, which tells a document that is too long from a failed allocation
    // below.
    x.full = x.overlimit = true;
    x.cur = x.buf->data;
    return std::size_t(x.end - x.cur) >= count;
  }
  // Doubling keeps copying rare; a single piece larger than that gets exactly what it needs. The
  // cap at the limit still leaves room for used + count, as checked above.
  std::size_t want = x.buf->cap * 2;
  if (want < used + count) want = used + count;
  if (want > x.limit) want = x.limit;
  if (!x.buf->grow(want)) {
    x.full = true;
    x.cur = x.buf->data;
    return std::size_t(x.end - x.cur) >= count;
  }
  // Both pointers are rebuilt from the saved offset, as growing can move the data.
  x.cur = x.buf->data + used;
  x.end = x.buf->data + x.buf->cap;
  return true;
}

void number(xmlout &x, int64_t v) {
  if (v >= 0 && v < 10000) {  // nearly every number of a score
    char out[4];
    const int n = v < 10 ? 1 : v < 100 ? 2 : v < 1000 ? 3 : 4;
    int64_t u = v;
    for (int k = n - 1; k >= 0; --k, u /= 10) out[k] = char('0' + u % 10);
    raw(x, out, std::size_t(n));
    return;
  }
  char digits[24];
  int n = 0;
  const bool negative = v < 0;
  // Negating as unsigned also holds for the lowest int64_t, whose magnitude has no signed
  // counterpart.
  uint64_t u = negative ? uint64_t(0) - uint64_t(v) : uint64_t(v);
  do {
    digits[n++] = char('0' + u % 10);
    u /= 10;
  } while (u != 0);
  char out[24];
  int k = 0;
  if (negative) out[k++] = '-';
  while (n > 0) out[k++] = digits[--n];
  raw(x, out, std::size_t(k));
}

// Writes v / 100 without trailing zeros: 1200 gives 12, 1250 gives 12.5 and 1205 gives 12.05.
void hundredths(xmlout &x, int64_t v) {
  if (v < 0) {
    // The sign goes out on its own, because -50 / 100 is 0 and would lose it.
    lit(x, "-");
    v = -v;
  }
  number(x, v / 100);
  const int frac = int(v % 100);
  if (frac == 0) return;
  char out[3] = {'.', char('0' + frac / 10), char('0' + frac % 10)};
  raw(x, out, frac % 10 == 0 ? 2 : 3);
}

void line(xmlout &x) {
  static const char spaces[] = "\n                                                                ";
  const std::size_t n = std::size_t(x.depth) * 2 + 1;
  // Depth 3 takes seven characters, the newline and six blanks; deeper levels than the literal
  // holds share its full width.
  raw(x, spaces, n < sizeof spaces - 1 ? n : sizeof spaces - 1);
}

void open(xmlout &x, const char *name) {
  line(x);
  lit(x, "<");
  raw(x, name, std::strlen(name));
  lit(x, ">");
  ++x.depth;
}

void close(xmlout &x, const char *name) {
  --x.depth;
  line(x);
  lit(x, "</");
  raw(x, name, std::strlen(name));
  lit(x, ">");
}

// Copies the stretches between special characters whole: a<b goes out as a, then the entity, then
// b.
void escaped(xmlout &x, const char *text, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const char *entity = nullptr;
    switch (text[k]) {
      case '&': entity = "&amp;"; break;
      case '<': entity = "&lt;"; break;
      case '>': entity = "&gt;"; break;
      case '"': entity = "&quot;"; break;
      case '\'': entity = "&apos;"; break;
      default: continue;
    }
    raw(x, text + from, k - from);
    raw(x, entity, std::strlen(entity));
    from = k + 1;
  }
  raw(x, text + from, n - from);
}

// Only the text is escaped; name must already be a valid element name.
void textline(xmlout &x, const char *name, const char *text) {
  const std::size_t n = std::strlen(name);
  line(x);
  lit(x, "<");
  raw(x, name, n);
  lit(x, ">");
  escaped(x, text, std::strlen(text));
  lit(x, "</");
  raw(x, name, n);
  lit(x, ">");
}

void numberline(xmlout &x, const char *name, int64_t v) { numberline(x, name, std::strlen(name), v); }

void numberline(xmlout &x, const char *name, std::size_t n, int64_t v) {
  line(x);
  lit(x, "<");
  raw(x, name, n);
  lit(x, ">");
  number(x, v);
  lit(x, "</");
  raw(x, name, n);
  lit(x, ">");
}

namespace {

// Code page 437 from 0x80 on, as Unicode.
constexpr uint16_t upper437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// Converts to UTF-8 and returns the length without the terminator. capacity must be at least 1, as
// the terminator is written even for empty text.
std::size_t cp437(const char *text, char *out, std::size_t capacity) {
  std::size_t n = 0;
  std::size_t lastword = 0;  // the length up to the last character that is not a blank
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text); *p != '\0'; ++p) {
    // Room for the longest character, three bytes, and the terminator, so a cut never splits a
    // character.
    if (n + 4 > capacity) break;
    const unsigned c = *p;
    if (c < 0x20 || c == 0x7F) continue;  // control bytes
    if (c == ' ' && n == 0) continue;     // blanks before the text
    if (c < 0x80) {
      out[n++] = char(c);
    } else {
      const unsigned u = upper437[c - 0x80];
      if (u < 0x800) {
        // Two bytes: 0x80 maps to 0x00C7 and becomes C3 87.
        out[n++] = char(0xC0 | u >> 6);
        out[n++] = char(0x80 | (u & 0x3F));
      } else {
        out[n++] = char(0xE0 | u >> 12);
        out[n++] = char(0x80 | (u >> 6 & 0x3F));
        out[n++] = char(0x80 | (u & 0x3F));
      }
    }
    if (c != ' ' && c != 0xFF) lastword = n;  // 0xFF is a no-break space
  }
  // Cutting here drops trailing blanks; text of blanks alone comes out empty.
  out[lastword] = '\0';
  return lastword;
}

}  // namespace musicxml
}  // namespace ymscore
