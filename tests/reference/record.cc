// The record builder's reference forms (tests/reference/record.h), a column at a time.
#include "tests/reference/record.h"

#include <cstring>

#include "load/number.h"
#include "zcf/format.h"

namespace load {

uint16_t number_slot(std::string_view text) {
  // Keeps the value modulo 65536, so a value of -1 is stored as 65535 and 70000 as 4464.
  return static_cast<uint16_t>(static_cast<uint32_t>(number_value(text)) & 0xFFFFu);
}

size_t build_city_record(const std::string_view (&columns)[zcf::kValueColumns], uint16_t city_id,
                         int16_t note_id, uint8_t* out) {
  uint8_t* payload = out + zcf::kHeaderSize;
  // Counts from the payload, not from out, since the text slots hold payload offsets.
  size_t cursor = zcf::STRING_AREA_START;
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    std::string_view text = columns[k];
    uint8_t* slot = payload + zcf::slot_offset(k);
    if (!zcf::is_text_column(k)) {
      zcf::put_u16(slot, number_slot(text));
    } else if (text.empty()) {
      // Empty texts share one offset and leave the cursor where it is, taking no room in the
      // string area.
      zcf::put_u16(slot, zcf::EMPTY_TEXT_OFFSET);
    } else {
      zcf::put_u16(slot, static_cast<uint16_t>(cursor));
      std::memcpy(payload + cursor, text.data(), text.size());
      payload[cursor + text.size()] = 0;
      // The extra byte is the closing 0: "Oslo" at offset 27 moves the cursor to 32.
      cursor += text.size() + 1;
    }
  }
  // The cursor is now the payload's length; 32 with the 6 header bytes gives a record of 38.
  return end_city_record(out, cursor, city_id, note_id);
}

size_t build_note_record(std::string_view note, uint16_t note_id, uint8_t* out) {
  std::memcpy(out + zcf::kHeaderSize, note.data(), note.size());
  return build_note_header(note.size(), note_id, out);
}

}  // namespace load
