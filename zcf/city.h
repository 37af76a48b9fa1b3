// The city record payload and the note record payload.
//
//   CityRecord payload
//   offset 0        24       26  27
//   +---------------+--------+---+---------------------------------+
//   | 12 slots, u16 | noteid | 0 | texts, each followed by a 0 byte |
//   +---------------+--------+---+---------------------------------+
//
// Slot k holds, for a text column, the payload offset at which its text starts (26, the
// 0 byte, for an empty text); for a number column the signed 16-bit value. The note id is
// signed; -1 means no note. A note record's payload is the note's bytes, no terminator, with
// each line break stored as CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zcf/format.h"

namespace zcf {

inline constexpr int kValueColumns = 12;
inline constexpr int kNoteColumn = 12;

inline constexpr size_t kNoteIdOffset = 24;
inline constexpr uint16_t EMPTY_TEXT_OFFSET = 26;
inline constexpr uint16_t STRING_AREA_START = 27;
inline constexpr int16_t NO_NOTE = -1;
inline constexpr uint16_t FIRST_LOADED_CITY_ID = 481;

// Texts travel as at most this many bytes in the city CSV.
inline constexpr size_t kMaxText = 255;
// The most bytes a note record can carry: its 16-bit length counts the 6 header bytes.
inline constexpr size_t kMaxNoteBytes = 0xFFFF - kHeaderSize;

enum class ColumnKind : uint8_t { kText, kNumber };

// The twelve value columns; column 12 is the note.
inline constexpr ColumnKind kColumnKinds[kValueColumns] = {
    ColumnKind::kText,   ColumnKind::kText, ColumnKind::kText,   ColumnKind::kText,
    ColumnKind::kNumber, ColumnKind::kText, ColumnKind::kNumber, ColumnKind::kNumber,
    ColumnKind::kNumber, ColumnKind::kText, ColumnKind::kText,   ColumnKind::kText,
};

inline constexpr bool is_text_column(int k) {
  return kColumnKinds[k] == ColumnKind::kText;
}

// Columns 2 and 3 are written with a leading apostrophe when they begin with the digit 0,
// so that spreadsheets keep the zero.
inline constexpr bool keeps_leading_zero(int k) {
  return k == 2 || k == 3;
}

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
