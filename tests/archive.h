// LHA archives built in the tests: one member or several, at header level
// 0, 1 or 2, with the sizes and CRC the member claims set freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// CRC-16/ARC bit by bit: reflected polynomial 0xA001, initial value 0.
inline uint16_t arccrc(const std::string &data) {
  unsigned c = 0;
  for (unsigned char b : data) {
    c ^= b;
    for (int i = 0; i < 8; ++i) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
  }
  return static_cast<uint16_t>(c);
}

// One member as its header describes it and its data as stored.
struct member {
  std::string method;  // five bytes, e.g. "-lh0-"
  std::string data;    // as stored (packed)
  uint32_t length;     // the original size claimed
  uint16_t crc;        // the CRC-16 claimed for the unpacked bytes
  std::string name = "song.ym";
};

// content stored as it is (-lh0-), with its true size and CRC.
inline member stored(const std::string &content) { return {"-lh0-", content, uint32_t(content.size()), arccrc(content)}; }

// A directory entry: no data, its name ends in a slash.
inline member directory(const std::string &name) { return {"-lhd-", "", 0, 0, name + "/"}; }

inline std::string le16(unsigned v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// Level 0 or 1: a size byte and a checksum of the header bytes after
// them; a level-1 header adds an OS id and an empty extension list.
inline std::string lowlevel(const member &m, int level) {
  std::string h = m.method + le32(uint32_t(m.data.size())) + le32(m.length) + le32(0x2A6E8C00u) + char(0x20) +
                  char(level) + char(m.name.size()) + m.name + le16(m.crc);
  if (level == 1) h += std::string("U") + le16(0);
  unsigned sum = 0;
  for (unsigned char b : h) sum += b;
  return std::string(1, char(h.size())) + char(sum & 0xFF) + h + m.data;
}

// Level 2: a 16-bit total size, then extension headers: the common one
// (the CRC-16 of the whole header), the file name, and the folder when
// the name has one ("dir/" names a directory; 0xFF separates its parts).
inline std::string level2(const member &m) {
  std::size_t slash = m.name.rfind('/');
  std::string file = slash == std::string::npos ? m.name : m.name.substr(slash + 1);
  std::string folder = slash == std::string::npos ? "" : m.name.substr(0, slash + 1);
  for (char &c : folder)
    if (c == '/') c = char(0xFF);
  // Each extension: a type byte, its data, then the size of the next
  // one (counting its type byte, data and size field), 0 after the last.
  std::vector<std::string> exts = {std::string(1, '\0') + le16(0)};  // the CRC, set below
  if (!file.empty()) exts.push_back('\1' + file);
  if (!folder.empty()) exts.push_back('\2' + folder);
  std::string ext;
  for (std::size_t i = 0; i < exts.size(); ++i)
    ext += exts[i] + le16(i + 1 < exts.size() ? unsigned(exts[i + 1].size()) + 2 : 0);
  std::string rest = m.method + le32(uint32_t(m.data.size())) + le32(m.length) + le32(0x3A2B1C00u) + char(0x20) +
                     char(2) + le16(m.crc) + "U" + le16(unsigned(exts[0].size()) + 2) + ext;
  std::string h = le16(unsigned(rest.size()) + 2) + rest;
  std::string crc = le16(arccrc(h));
  h[26 + 1] = crc[0];  // the common extension's CRC field
  h[26 + 2] = crc[1];
  return h + m.data;
}

inline std::string header(const member &m, int level) { return level == 2 ? level2(m) : lowlevel(m, level); }

// Members in order, then the zero byte that ends an archive.
inline std::string archive(const std::vector<member> &members, int level = 0) {
  std::string a;
  for (const member &m : members) a += header(m, level);
  return a + '\0';
}

// The first member of a level-0 archive as its header gives it (the
// shape of every corpus archive).
inline member firstmember(const std::string &a) {
  unsigned size = (unsigned char)a[0];
  auto u32 = [&](std::size_t at) {
    return uint32_t((unsigned char)a[at]) | uint32_t((unsigned char)a[at + 1]) << 8 |
           uint32_t((unsigned char)a[at + 2]) << 16 | uint32_t((unsigned char)a[at + 3]) << 24;
  };
  std::size_t n = (unsigned char)a[21];
  uint16_t crc = uint16_t((unsigned char)a[22 + n] | (unsigned char)a[23 + n] << 8);
  return {a.substr(2, 5), a.substr(size + 2, u32(7)), u32(11), crc, a.substr(22, n)};
}
