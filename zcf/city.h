// The city record payload and the note record payload, and the one table of a city's
// columns that every other place takes their number, kinds and offsets from.
//
//   CityRecord payload
//   offset 0                kNoteIdOffset  EMPTY_TEXT_OFFSET  STRING_AREA_START
//   +-----------------------+--------------+------------------+--------------------------+
//   | a u16 slot per value  | noteid       | 0                | texts, each followed by  |
//   | column, in order      |              |                  | a 0 byte                 |
//   +-----------------------+--------------+------------------+--------------------------+
//
// The slot of value column k, at slot_offset(k), holds for a text column the payload offset
// at which its text starts (EMPTY_TEXT_OFFSET, the 0 byte, for an empty text); for a number
// column the signed 16-bit value. The note id is signed; -1 means no note. A note record's
// payload is the note's bytes, no terminator, with each line break stored as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "zcf/format.h"

namespace zcf {

enum class ColumnKind : uint8_t { kText, kNumber };

// The value columns, in the order of their slots and of the city CSV; the note column comes
// after them.
inline constexpr ColumnKind kColumnKinds[] = {
    ColumnKind::kText,   ColumnKind::kText, ColumnKind::kText,   ColumnKind::kText,
    ColumnKind::kNumber, ColumnKind::kText, ColumnKind::kNumber, ColumnKind::kNumber,
    ColumnKind::kNumber, ColumnKind::kText, ColumnKind::kText,   ColumnKind::kText,
};

inline constexpr int kValueColumns = static_cast<int>(std::size(kColumnKinds));
inline constexpr int kNoteColumn = kValueColumns;

inline constexpr bool is_text_column(int k) {
  return kColumnKinds[k] == ColumnKind::kText;
}

inline constexpr int count_text_columns() {
  int n = 0;
  for (ColumnKind kind : kColumnKinds) n += kind == ColumnKind::kText ? 1 : 0;
  return n;
}
inline constexpr int kTextColumns = count_text_columns();

inline constexpr size_t kSlotSize = 2;
inline constexpr size_t slot_offset(int k) {
  return kSlotSize * static_cast<size_t>(k);
}
inline constexpr size_t kNoteIdOffset = slot_offset(kValueColumns);
inline constexpr uint16_t EMPTY_TEXT_OFFSET = kNoteIdOffset + 2;
inline constexpr uint16_t STRING_AREA_START = EMPTY_TEXT_OFFSET + 1;
// The record format fixes these offsets; the table must give them.
static_assert(kNoteIdOffset == 24 && EMPTY_TEXT_OFFSET == 26 && STRING_AREA_START == 27);

inline constexpr int16_t NO_NOTE = -1;
inline constexpr uint16_t FIRST_LOADED_CITY_ID = 481;

// Texts travel as at most this many bytes in the city CSV.
inline constexpr size_t kMaxText = 255;
// The most bytes a note record can carry: its 16-bit length counts the 6 header bytes.
inline constexpr size_t kMaxNoteBytes = 0xFFFF - kHeaderSize;

// A read-only view of a city payload that never reads outside it, however malformed.
struct CityRecord {
  const uint8_t* payload;
  size_t size;

  // Text of column k: from its slot's offset up to the first 0 byte or the payload's end,
  // at most kMaxText bytes. Empty when the slot or its offset lies outside the payload.
  std::string_view text(int k) const;
  // Value of number column k; 0 when the slot lies outside the payload.
  int16_t number(int k) const;
  // The note id; NO_NOTE when the field lies outside the payload.
  int16_t note_id() const {
    if (kNoteIdOffset + 2 > size) return NO_NOTE;
    return static_cast<int16_t>(get_u16(payload + kNoteIdOffset));
  }
};

}  // namespace zcf
