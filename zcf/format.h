// The ZCF record file: its outer layout, the record header and the record kinds.
//
//   file offset 0   +-----------+
//                   | preamble  |  4 bytes, never read or changed
//   file offset 4   +-----------+------------------------------------------+
//                   | record    |  RecordHeader (6 bytes) + payload         |
//                   +-----------+------------------------------------------+
//                   | record    |  ... back to back, in file order          |
//
//   RecordHeader    +------+-------+------------+--------+
//                   | kind | flags | length     | id     |   little-endian
//                   | u8   | u8    | u16        | u16    |
//                   +------+-------+------------+--------+
//                   offset 0      1            2        4        6
//
// `length` counts the whole record, header included. A length below 6 has no meaning in
// the format; the payload length is then computed modulo 2^16 and wraps to near 65536,
// which is how the records are walked (and why every payload buffer holds 65535 bytes).
//
// The first record is the header record. A live end record ends the records; a file that
// has been extended by the load tool has none and its records run to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcf {

inline constexpr uint64_t kPreambleSize = 4;
inline constexpr uint64_t kFirstRecordPosition = kPreambleSize;
inline constexpr size_t kHeaderSize = 6;
// The largest payload a 16-bit length can describe (length 5 wraps to 65535).
inline constexpr size_t kMaxPayload = 65535;

// The record kinds the tools know; a header may carry any other value, which is walked over.
enum class RecordKind : uint8_t {
  KIND_HEADER = 0,
  KIND_NOTE = 9,
  KIND_CITY = 11,
  KIND_END = 31,
};

inline constexpr uint8_t FLAG_DELETED = 0x01;
// Every record the load tool writes carries these flags: bit 1 set, deleted bit clear.
inline constexpr uint8_t kWrittenFlags = 0x02;

// The header record's 4-byte field that the load tool zeroes: payload bytes 8 to 11.
inline constexpr size_t kHeaderFieldOffset = 8;
inline constexpr size_t kHeaderFieldSize = 4;

inline uint16_t get_u16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (static_cast<unsigned>(p[1]) << 8));
}

inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

struct RecordHeader {
  RecordKind kind = RecordKind::KIND_HEADER;
  uint8_t flags = 0;
  uint16_t length = 0;
  uint16_t id = 0;

  bool live() const { return (flags & FLAG_DELETED) == 0; }
  bool is_live_end() const { return kind == RecordKind::KIND_END && live(); }
  // Payload length in 16-bit arithmetic: a length below 6 wraps.
  uint16_t payload_length() const { return static_cast<uint16_t>(length - kHeaderSize); }
  int16_t signed_id() const { return static_cast<int16_t>(id); }
};

inline RecordHeader decode_header(const uint8_t* p) {
  return RecordHeader{static_cast<RecordKind>(p[0]), p[1], get_u16(p + 2), get_u16(p + 4)};
}

inline void encode_header(const RecordHeader& h, uint8_t* p) {
  p[0] = static_cast<uint8_t>(h.kind);
  p[1] = h.flags;
  put_u16(p + 2, h.length);
  put_u16(p + 4, h.id);
}

// Where the record after the one at `pos` starts. Positions are 64-bit, so no walk can wrap
// back to an earlier record, whatever the file's size.
inline uint64_t next_record_position(uint64_t pos, const RecordHeader& h) {
  return pos + kHeaderSize + h.payload_length();
}

}  // namespace zcf
