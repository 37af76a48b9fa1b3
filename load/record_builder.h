// Building the records the load tool appends, straight into the append buffer.
//
// A city payload: a slot per value column, the note id, the 0 byte at EMPTY_TEXT_OFFSET,
// then the non-empty texts in column order, each followed by a 0 byte, with no gaps. An
// empty text's slot points at that 0 byte; a number column's slot holds the low 16 bits of
// its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zcf/city.h"
#include "zcf/format.h"

namespace load {

// The largest city record: every text column at its longest.
inline constexpr size_t kMaxCityRecord =
    zcf::kHeaderSize + zcf::STRING_AREA_START + zcf::kTextColumns * (zcf::kMaxText + 1);
// Writes the city record for the column texts at out and returns its size; note_id is
// zcf::NO_NOTE for a city without a note. Behind each text zcf::kMaxBlockSize more bytes may
// be read (as behind the reader's columns), and short texts are copied a block at a time, so
// up to zcf::kMaxBlockSize bytes past kMaxCityRecord may be written at out.
size_t build_city_record_fast(const std::string_view (&columns)[zcf::kValueColumns],
                              uint16_t city_id, int16_t note_id, uint8_t* out);

// Ends the city record at `out` whose slots and texts stand in its payload up to payload
// offset `cursor`: the note id, the 0 byte at EMPTY_TEXT_OFFSET and the header. Returns the
// record's size.
inline size_t end_city_record(uint8_t* out, size_t cursor, uint16_t city_id, int16_t note_id) {
  uint8_t* payload = out + zcf::kHeaderSize;
  zcf::put_u16(payload + zcf::kNoteIdOffset, static_cast<uint16_t>(note_id));
  payload[zcf::EMPTY_TEXT_OFFSET] = 0;
  size_t length = zcf::kHeaderSize + cursor;
  zcf::encode_header(
      {zcf::RecordKind::KIND_CITY, zcf::kWrittenFlags, static_cast<uint16_t>(length), city_id},
      out);
  return length;
}

// Sets the note id of the city record at `record`.
inline void set_note_id(uint8_t* record, int16_t note_id) {
  zcf::put_u16(record + zcf::kHeaderSize + zcf::kNoteIdOffset, static_cast<uint16_t>(note_id));
}

// Writes the note record of the size bytes that stand at out + zcf::kHeaderSize already
// (size <= zcf::kMaxNoteBytes): the header in front of them.
size_t build_note_header(size_t size, uint16_t note_id, uint8_t* out);

}  // namespace load
