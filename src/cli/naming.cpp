// Output names: the input's name with ".mid" (or ".musicxml") for its extension, and the
// record of the names a run has already given out.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cli.h"

bool outputname(const char *input, const char *directory, char *out, std::size_t capacity, const char *extension) {
  const char *slash = std::strrchr(input, '/');
  const char *base = slash ? slash + 1 : input;
  // The extension starts at the last dot of the last component; a leading
  // dot starts a name (".ym" is a hidden file called ".ym", not an
  // extension on nothing).
  const char *dot = std::strrchr(base, '.');
  const std::size_t stem = dot && dot > base ? std::size_t(dot - base) : std::strlen(base);
  const char *head = input;
  std::size_t headlen = std::size_t(base - input);
  const char *sep = "";
  if (directory != nullptr) {
    head = directory;
    headlen = std::strlen(directory);
    if (headlen > 0 && directory[headlen - 1] != '/') sep = "/";
  }
  const std::size_t seplen = std::strlen(sep);
  const std::size_t extlen = std::strlen(extension) + 1;
  if (headlen + seplen + stem + extlen > capacity) return false;
  char *p = out;
  std::memcpy(p, head, headlen);
  p += headlen;
  std::memcpy(p, sep, seplen);
  p += seplen;
  std::memcpy(p, base, stem);
  p += stem;
  std::memcpy(p, extension, extlen);
  return true;
}

namespace {

// Open addressing over the claimed names, kept in one arena: each slot
// holds a name's hash, its offset in the arena plus one (0: empty), and
// whether it is an input.
struct slot {
  uint64_t hash;
  std::size_t at;
  bool input;
};
slot *slots = nullptr;
std::size_t slotmask = 0;
char *arena = nullptr;
std::size_t arenaused = 0, arenacap = 0;

uint64_t hashof(const char *s) {
  uint64_t h = 14695981039346656037u;
  for (; *s != '\0'; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211u;
  return h ^ (h >> 29);
}

// The path with doubled slashes and "." components taken out, so that
// "out//a.mid", "./out/a.mid" and "out/a.mid" are one name. ".." stays:
// through a symbolic link it does not cancel the component before it.
std::size_t tidy(const char *path, char *out) {
  std::size_t n = 0;
  const char *p = path;
  if (*p == '/') out[n++] = '/';
  while (*p != '\0') {
    while (*p == '/') ++p;
    const char *end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    const std::size_t part = std::size_t(end - p);
    if (part > 0 && !(part == 1 && *p == '.')) {
      if (n > 0 && out[n - 1] != '/') out[n++] = '/';
      std::memcpy(out + n, p, part);
      n += part;
    }
    p = end;
  }
  out[n] = '\0';
  return n;
}

// The slot of path (empty when it is new), with path tidied at the free
// end of the arena and, when self is not null, self tidied after it; null
// when there is no room.
slot *find(const char *path, const char *self, uint64_t *hash) {
  if (slots == nullptr) return nullptr;
  const std::size_t length = std::strlen(path) + (self ? std::strlen(self) : 0) + 2;
  if (arenaused + length > arenacap) {
    // Room for these names and the next many like them.
    const std::size_t more = length * 64 + 65536;
    char *grown = static_cast<char *>(std::realloc(arena, arenacap + more));
    if (grown == nullptr) return nullptr;
    arena = grown;
    arenacap += more;
  }
  const char *name = arena + arenaused;
  const std::size_t n = tidy(path, arena + arenaused);
  if (self != nullptr) tidy(self, arena + arenaused + n + 1);
  *hash = hashof(name);
  std::size_t i = std::size_t(*hash) & slotmask;
  for (; slots[i].at != 0; i = (i + 1) & slotmask)
    if (slots[i].hash == *hash && std::strcmp(arena + slots[i].at - 1, name) == 0) break;
  return &slots[i];
}

// Keeps the name just tidied in s.
void keep(slot *s, uint64_t hash, bool input) {
  s->hash = hash;
  s->at = arenaused + 1;
  s->input = input;
  arenaused += std::strlen(arena + arenaused) + 1;
}

}  // namespace

void claimsetup(int files) {
  std::free(slots);  // an earlier run's, in a process that runs several
  slots = nullptr;
  arenaused = 0;
  if (files <= 1) return;  // one file has no earlier one
  std::size_t size = 16;
  while (size < 4 * std::size_t(files)) size *= 2;
  slots = static_cast<slot *>(std::calloc(size, sizeof(slot)));
  slotmask = size - 1;
}

void claiminput(const char *path) {
  uint64_t hash;
  slot *s = find(path, nullptr, &hash);
  if (s != nullptr && s->at == 0) keep(s, hash, true);
}

claimed claim(const char *path, const char *input) {
  uint64_t hash;
  slot *s = find(path, input, &hash);
  if (s == nullptr) return claimed::fresh;  // no room was made: nothing to compare
  if (s->at == 0) {
    keep(s, hash, false);
    return claimed::fresh;
  }
  if (!s->input) return claimed::output;
  // An input named as its own output is no other file's.
  const char *name = arena + arenaused;
  return std::strcmp(name, name + std::strlen(name) + 1) == 0 ? claimed::fresh : claimed::input;
}
