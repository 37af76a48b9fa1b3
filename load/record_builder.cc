// The city and note records built into the append buffer (load/record_builder.h).
#include "load/record_builder.h"

#include <cstring>
#include <utility>

#include "load/number.h"
#include "zcf/byte_block.h"

namespace load {
namespace {

// Column k's slot, and its text at the cursor when it is a non-empty text column. The kind
// is known at compile time, so the column loop below unrolls into straight code. A short
// text goes as one block, which may read and write a block past its end: the same bytes
// where they count.
template <int k>
void put_slot_and_text(std::string_view text, uint8_t* payload, size_t* cursor) {
  uint8_t* slot = payload + zcf::slot_offset(k);
  if constexpr (!zcf::is_text_column(k)) {
    zcf::put_u16(slot, number_slot_fast(text));
  } else if (text.empty()) {
    zcf::put_u16(slot, zcf::EMPTY_TEXT_OFFSET);
  } else {
    zcf::put_u16(slot, static_cast<uint16_t>(*cursor));
    if (text.size() <= zcf::kBlockSize) {
      zcf::store_block(payload + *cursor, zcf::load_block(text.data()));
    } else {
      std::memcpy(payload + *cursor, text.data(), text.size());
    }
    payload[*cursor + text.size()] = 0;
    *cursor += text.size() + 1;
  }
}

template <int... k>
size_t build_from_columns(const std::string_view (&columns)[zcf::kValueColumns], uint16_t city_id,
                          int16_t note_id, uint8_t* out, std::integer_sequence<int, k...>) {
  uint8_t* payload = out + zcf::kHeaderSize;
  size_t cursor = zcf::STRING_AREA_START;
  (put_slot_and_text<k>(columns[k], payload, &cursor), ...);
  return end_city_record(out, cursor, city_id, note_id);
}

}  // namespace

size_t build_city_record_fast(const std::string_view (&columns)[zcf::kValueColumns],
                              uint16_t city_id, int16_t note_id, uint8_t* out) {
  return build_from_columns(columns, city_id, note_id, out,
                            std::make_integer_sequence<int, zcf::kValueColumns>{});
}

size_t build_note_header(size_t size, uint16_t note_id, uint8_t* out) {
  size_t length = zcf::kHeaderSize + size;
  zcf::encode_header(
      {zcf::RecordKind::KIND_NOTE, zcf::kWrittenFlags, static_cast<uint16_t>(length), note_id},
      out);
  return length;
}

}  // namespace load
