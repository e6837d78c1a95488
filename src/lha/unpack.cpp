// LHA archives: the first regular file member, unpacked.
//
// liblhasa's reader parses and checks the headers from the archive in
// memory. The member's packed bytes then go straight from the archive to
// the library's decoder, which counts and CRCs what it gives as it goes;
// the length and the CRC-16 are compared with the header's here, as the
// library leaves them unchecked. Where the header's place in the archive
// is not known for sure, or the library would strip a MacBinary header
// from what it gives, the reader decodes the member itself and its
// output is CRC'd here.
#include <cstring>

#include <lhasa.h>

#include "core.h"

namespace ymscore {

bool isarchive(const unsigned char *image, int32_t size) {
  return size >= 7 && image[2] == '-' && image[3] == 'l' && (image[4] == 'h' || image[4] == 'z') && image[6] == '-';
}

namespace {

// The archive as the library's input stream: a cursor over the bytes.
struct source {
  const unsigned char *data;
  size_t size;
  size_t pos;
};

int sourceread(void *handle, void *buf, size_t buflen) {
  source *s = static_cast<source *>(handle);
  size_t n = s->size - s->pos;
  if (n > buflen) n = buflen;
  if (n > 0x7fffffff) n = 0x7fffffff;  // the count returns as an int
  std::memcpy(buf, s->data + s->pos, n);
  s->pos += n;
  return int(n);
}

int sourceskip(void *handle, size_t bytes) {
  source *s = static_cast<source *>(handle);
  if (bytes > s->size - s->pos) return 0;
  s->pos += bytes;
  return 1;
}

const LHAInputStreamType sourcetype = {sourceread, sourceskip, nullptr};

// CRC-16/ARC: reflected polynomial 0xA001, initial value 0, no final xor.
// Eight bytes a step: v[k][b] is the CRC of byte b followed by k zero
// bytes, so the eight lookups of a step don't wait on each other.
struct crctable {
  uint16_t v[8][256];
};

constexpr crctable makecrctable() {
  crctable table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i;
    for (int b = 0; b < 8; ++b) c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
    table.v[0][i] = static_cast<uint16_t>(c);
  }
  for (int k = 1; k < 8; ++k)
    for (unsigned i = 0; i < 256; ++i) {
      unsigned c = table.v[k - 1][i];
      table.v[k][i] = static_cast<uint16_t>((c >> 8) ^ table.v[0][c & 0xFF]);
    }
  return table;
}

constexpr crctable crc16 = makecrctable();

uint16_t crcof(const unsigned char *data, size_t length) {
  const auto &v = crc16.v;
  unsigned c = 0;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    const unsigned char *d = data + i;
    c = v[7][(c ^ d[0]) & 0xFF] ^ v[6][((c >> 8) ^ d[1]) & 0xFF] ^ v[5][d[2]] ^ v[4][d[3]] ^ v[3][d[4]] ^
        v[2][d[5]] ^ v[1][d[6]] ^ v[0][d[7]];
  }
  for (; i < length; ++i) c = (c >> 8) ^ v[0][(c ^ data[i]) & 0xFF];
  return static_cast<uint16_t>(c);
}

bool isdirectory(const LHAFileHeader *h) { return std::strcmp(h->compress_method, LHA_COMPRESS_TYPE_DIR) == 0; }

// Room in out for the member the header h names, capacity bytes at most:
// one byte more than it claims, so that more than that shows; null when
// the memory can't be had.
unsigned char *roomfor(const LHAFileHeader *h, buffer<unsigned char> &out, int32_t *capacity) {
  if (h->length < size_t(*capacity)) *capacity = int32_t(h->length) + 1;
  return out.reserve(size_t(*capacity)) ? out.data : nullptr;
}

// The member the reader stands at, decoded into out.
fault readmember(LHAReader *reader, const LHAFileHeader *h, buffer<unsigned char> &room, int32_t limit,
                 int32_t *length) {
  // The header says up front when the content can't fit.
  if (h->length > size_t(limit)) return fault::unpackslarge;
  // A method the library has no decoder for reads as nothing at all.
  char method[6];
  std::memcpy(method, h->compress_method, sizeof method);
  method[5] = '\0';
  if (lha_decoder_for_name(method) == nullptr) return fault::damagedarchive;
  int32_t capacity = limit;
  unsigned char *out = roomfor(h, room, &capacity);
  if (out == nullptr) return fault::nomemory;

  size_t got = 0;
  for (;;) {
    size_t n = lha_reader_read(reader, out + got, size_t(capacity) - got);
    if (n == 0) break;
    got += n;
    if (got == size_t(capacity)) break;
  }
  if (got == size_t(limit)) {
    // The decoder stops at the header's length; should it not, the
    // content is refused rather than cut.
    unsigned char more;
    if (lha_reader_read(reader, &more, 1) > 0) return fault::unpackslarge;
  }
  *length = int32_t(got);
  // Short: truncated or corrupt data. The CRC catches the rest.
  if (got != h->length) return fault::damagedarchive;
  if (crcof(out, got) != h->crc) return fault::damagedarchive;
  return fault::none;
}

// The member's packed bytes, for the decoder: never a byte past them.
struct packed {
  const unsigned char *data;
  size_t left;
};

// More bytes at once, out of line: the call then ends packedread.
[[gnu::noinline]] size_t copied(void *buf, const unsigned char *from, size_t n) {
  std::memcpy(buf, from, n);
  return n;
}

size_t packedread(void *buf, size_t buflen, void *handle) {
  packed *p = static_cast<packed *>(handle);
  const size_t n = p->left < buflen ? p->left : buflen;
  const unsigned char *const from = p->data;
  p->data = from + n;
  p->left -= n;
  // The decoder tops up its bits a few bytes at a time: those sizes are
  // copied in place, without a call, and the cursor is moved first, so that
  // nothing is kept across the call of the others.
  switch (n) {
    case 0: break;
    case 1: std::memcpy(buf, from, 1); break;
    case 2: std::memcpy(buf, from, 2); break;
    case 3: std::memcpy(buf, from, 3); break;
    case 4: std::memcpy(buf, from, 4); break;
    default: return copied(buf, from, n);
  }
  return n;
}

// The member whose packed bytes start at data, with room bytes of the
// archive from there, decoded into out.
fault decodemember(const LHAFileHeader *h, const unsigned char *data, size_t room, buffer<unsigned char> &into,
                   int32_t limit, int32_t *length) {
  if (h->length > size_t(limit)) return fault::unpackslarge;
  char method[6];
  std::memcpy(method, h->compress_method, sizeof method);
  method[5] = '\0';
  LHADecoderType *type = lha_decoder_for_name(method);
  if (type == nullptr) return fault::damagedarchive;
  // Packed bytes missing: truncated, whatever the decoder would make of
  // the rest.
  if (h->compressed_length > room) return fault::damagedarchive;
  int32_t capacity = limit;
  unsigned char *out = roomfor(h, into, &capacity);
  if (out == nullptr) return fault::nomemory;

  packed p = {data, h->compressed_length};
  LHADecoder *decoder = lha_decoder_new(type, packedread, &p, h->length);
  if (decoder == nullptr) return fault::damagedarchive;
  // One read fills out up to the header's length, unless the data ends
  // first; the decoder's CRC covers what it gave.
  size_t got = lha_decoder_read(decoder, out, size_t(capacity));
  unsigned char more;
  fault f = fault::none;
  if (got == size_t(limit) && lha_decoder_read(decoder, &more, 1) > 0)
    f = fault::unpackslarge;  // more than the header said: refused rather than cut
  else if (got != h->length || lha_decoder_get_crc(decoder) != h->crc)
    f = fault::damagedarchive;  // short, or corrupt
  lha_decoder_free(decoder);
  if (f == fault::none) *length = int32_t(got);
  return f;
}

// Whether the header the reader returned stands at offset at: the bytes
// it read are the archive's own from there. At level 2 and up the reader
// clears the CRC field it checked, so the 22 bytes it reads first, which
// it leaves as they are, stand for the rest.
bool placed(const unsigned char *archive, size_t size, size_t at, const LHAFileHeader *h) {
  const size_t first = 22;
  if (h->raw_data_len < first || at > size || h->raw_data_len > size - at) return false;
  return std::memcmp(archive + at, h->raw_data, h->header_level < 2 ? h->raw_data_len : first) == 0;
}

}  // namespace

fault unpack(const unsigned char *archive, int32_t size, buffer<unsigned char> &out, int32_t capacity, int32_t *length) {
  *length = 0;
  // The library looks ahead for anything like a header, so the first
  // must stand at the start, with a method the library can name.
  if (!isarchive(archive, size)) return fault::damagedarchive;
  char method[6];
  std::memcpy(method, archive + 2, 5);
  method[5] = '\0';
  if (std::strcmp(method, LHA_COMPRESS_TYPE_DIR) != 0 && lha_decoder_for_name(method) == nullptr)
    return fault::damagedarchive;

  source s = {archive, size_t(size), 0};
  LHAInputStream *stream = lha_input_stream_new(&sourcetype, &s);
  if (stream == nullptr) return fault::damagedarchive;
  LHAReader *reader = lha_reader_new(stream);
  if (reader == nullptr) {
    lha_input_stream_free(stream);
    return fault::damagedarchive;
  }
  // Directories come once, where they stand, and are passed over.
  lha_reader_set_dir_policy(reader, LHA_READER_DIR_PLAIN);

  // Where the next header stands: the first at the start (as the library
  // finds it there), each after the header bytes the reader read and the
  // packed bytes it passes over; unknown once a header is not found there.
  size_t at = 0;
  bool known = true;
  fault f = fault::damagedarchive;  // no file member
  for (LHAFileHeader *h = lha_reader_next_file(reader); h != nullptr; h = lha_reader_next_file(reader)) {
    known = known && placed(archive, size_t(size), at, h);
    size_t data = at + h->raw_data_len;
    if (isdirectory(h)) {
      known = known && h->compressed_length <= size_t(size) - data;
      at = data + h->compressed_length;
      continue;
    }
    if (known && h->os_type != LHA_OS_TYPE_MACOS)
      f = decodemember(h, archive + data, size_t(size) - data, out, capacity, length);
    else
      f = readmember(reader, h, out, capacity, length);
    break;
  }
  if (f != fault::none) *length = 0;
  lha_reader_free(reader);
  lha_input_stream_free(stream);
  return f;
}

}  // namespace ymscore
