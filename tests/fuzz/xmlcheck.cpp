/*
 * Checks a whole file in two passes and returns the first fault found, or an empty string. The
 * first pass decodes each UTF-8 sequence and refuses control characters. The second walks the same
 * bytes as markup, one offset moving through text, tags, comments and declarations while a stack
 * holds the names of the open elements. Because the encoding pass comes first, an encoding fault
 * is reported ahead of a markup fault that stands earlier in the file.
 */
#include "xmlcheck.h"

#include <cstring>
#include <vector>

namespace {

std::string at(std::size_t k, const std::string &what) { return "MusicXML byte " + std::to_string(k) + ": " + what; }

// The length of the UTF-8 sequence at p (shortest form, no surrogates, up
// to U+10FFFF), 0 when it is not one.
std::size_t utf8(const unsigned char *p, std::size_t left) {
  // Reads p[0] unconditionally, so left must be at least 1.
  const unsigned b = p[0];
  std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || n > left) return 0;
  unsigned long c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[k] & 0x3F);
  }
  // The least code point for each length, indexed by n. The bytes C0 80 decode to 0, below
  // least[2] = 0x80, so this overlong form is refused.
  static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

bool namechar(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == ':';
}

// A reference after '&' at p: a named entity of XML's five or a numeric
// one; its length up to and with the ';', 0 when malformed.
std::size_t reference(const unsigned char *p, std::size_t left) {
  // Each name includes its ';', so a match needs no further check of the ending.
  static const char *const named[5] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
  for (const char *n : named)
    if (std::strlen(n) <= left && std::memcmp(p, n, std::strlen(n)) == 0) return std::strlen(n);
  if (left < 3 || p[0] != '#') return 0;
  std::size_t k = 1;
  const bool hex = p[1] == 'x';
  if (hex) ++k;
  const std::size_t digits = k;
  // Stops at offset 12 at the latest, so a longer run of digits fails for want of a ';' there. For
  // "#x41;" the digits start at 2, k stops at 4 and the result is 5.
  while (k < left && k < 12 && ((p[k] >= '0' && p[k] <= '9') || (hex && ((p[k] | 0x20) >= 'a' && (p[k] | 0x20) <= 'f'))))
    ++k;
  return k > digits && k < left && p[k] == ';' ? k + 1 : 0;
}

}  // namespace

std::string xmlcheck(const unsigned char *p, std::size_t size) {
  if (size < 5 || std::memcmp(p, "<?xml", 5) != 0) return "MusicXML without its declaration";
  for (std::size_t k = 0; k < size;) {
    const std::size_t n = utf8(p + k, size - k);
    if (n == 0) return at(k, "not UTF-8");
    if (n == 1 && p[k] < 0x20 && p[k] != '\t' && p[k] != '\n' && p[k] != '\r') return at(k, "a control character");
    k += n;
  }
  std::vector<std::string> open;
  bool rooted = false;  // the root element has been opened
  std::size_t k = 0;
  // Moves k just past the next end mark. On failure k has already moved, which is why callers
  // report the offset saved in from.
  auto skipto = [&](const char *end) {
    const std::size_t m = std::strlen(end);
    for (; k + m <= size; ++k)
      if (std::memcmp(p + k, end, m) == 0) {
        k += m;
        return true;
      }
    return false;
  };
  while (k < size) {
    const unsigned char c = p[k];
    if (c != '<') {
      if (open.empty() && c != ' ' && c != '\t' && c != '\n' && c != '\r') return at(k, "text outside the root");
      if (c == '>') return at(k, "a '>' in text");
      if (c == '&') {
        const std::size_t r = reference(p + k + 1, size - k - 1);
        if (r == 0) return at(k, "a malformed reference");
        // r covers up to the ';', so k lands on it and the step below passes it: for "&lt;" r is
        // 3.
        k += r;
      }
      ++k;
      continue;
    }
    const std::size_t from = k;
    if (size - k >= 2 && p[k + 1] == '?') {
      if (!skipto("?>")) return at(from, "an unended processing instruction");
      continue;
    }
    // Tested before the general "<!" case, since a comment may stand inside the root and may
    // contain '>'.
    if (size - k >= 4 && std::memcmp(p + k, "<!--", 4) == 0) {
      // Steps over the opening first, so that its own dashes cannot serve as the end in "<!-->".
      k += 4;
      if (!skipto("-->")) return at(from, "an unended comment");
      continue;
    }
    if (size - k >= 2 && p[k + 1] == '!') {
      if (rooted) return at(from, "a declaration inside the root");
      if (!skipto(">")) return at(from, "an unended declaration");
      continue;
    }
    const bool closing = size - k >= 2 && p[k + 1] == '/';
    k += closing ? 2 : 1;
    const std::size_t name = k;
    while (k < size && namechar(p[k])) ++k;
    if (k == name) return at(from, "a tag without a name");
    const std::string tag(reinterpret_cast<const char *>(p + name), k - name);
    if (closing) {
      while (k < size && (p[k] == ' ' || p[k] == '\n' || p[k] == '\t' || p[k] == '\r')) ++k;
      if (k == size || p[k] != '>') return at(from, "a malformed end tag");
      ++k;
      if (open.empty() || open.back() != tag) return at(from, "</" + tag + "> closes no open element of its name");
      open.pop_back();
      continue;
    }
    if (open.empty() && rooted) return at(from, "a second root");
    // Attributes: name="value" or name='value', apart from each other.
    bool empty = false;
    for (;;) {
      // Remembers where the blanks would begin: if none were skipped, as in a="1"b="2", the next
      // attribute is refused.
      const std::size_t spaces = k;
      while (k < size && (p[k] == ' ' || p[k] == '\n' || p[k] == '\t' || p[k] == '\r')) ++k;
      if (k == size) return at(from, "an unended tag");
      if (p[k] == '>') {
        ++k;
        break;
      }
      if (p[k] == '/') {
        if (k + 1 == size || p[k + 1] != '>') return at(k, "a '/' in a tag");
        k += 2;
        empty = true;
        break;
      }
      if (k == spaces) return at(k, "an attribute not set apart");
      const std::size_t attr = k;
      while (k < size && namechar(p[k])) ++k;
      // No blank is accepted before the '=', nor between it and the quote.
      if (k == attr || k == size || p[k] != '=') return at(attr, "a malformed attribute");
      ++k;
      if (k == size || (p[k] != '"' && p[k] != '\'')) return at(attr, "an attribute value without quotes");
      const unsigned char quote = p[k++];
      for (; k < size && p[k] != quote; ++k) {
        if (p[k] == '<') return at(k, "a '<' in an attribute value");
        if (p[k] == '&') {
          const std::size_t r = reference(p + k + 1, size - k - 1);
          if (r == 0) return at(k, "a malformed reference");
          k += r;
        }
      }
      if (k == size) return at(attr, "an unended attribute value");
      ++k;
    }
    rooted = true;
    // An empty-element tag never goes on the stack, so a root such as <a/> is complete at once.
    if (!empty) open.push_back(tag);
  }
  if (!rooted) return "MusicXML without a root element";
  if (!open.empty()) return "MusicXML ends inside <" + open.back() + ">";
  return "";
}
