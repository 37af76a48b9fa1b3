// The city and note records built into the append buffer (load/record_builder.h).
#include "load/record_builder.h"

#include <cstring>
#include <utility>

#include "load/number.h"
#include "zcf/byte_block.h"

namespace load {
namespace {

// Copies the n bytes at from to to. With `padded`, the bytes may be read and written a block
// past their end, so a short text goes as one block: the same bytes where they count.
template <bool padded>
void copy_text(uint8_t* to, const char* from, size_t n) {
  if (padded && n <= zcf::kBlockSize) {
    zcf::store_block(to, zcf::load_block(from));
  } else {
    std::memcpy(to, from, n);
  }
}

// Column k's slot, and its text at the cursor when it is a non-empty text column. The kind
// is known at compile time, so the column loop below unrolls into straight code.
template <bool padded, int k>
void put_column(std::string_view text, uint8_t* payload, size_t* cursor) {
  uint8_t* slot = payload + zcf::slot_offset(k);
  if constexpr (!zcf::is_text_column(k)) {
    zcf::put_u16(slot, padded ? number_slot_padded(text) : number_slot(text));
  } else if (text.empty()) {
    zcf::put_u16(slot, zcf::EMPTY_TEXT_OFFSET);
  } else {
    zcf::put_u16(slot, static_cast<uint16_t>(*cursor));
    copy_text<padded>(payload + *cursor, text.data(), text.size());
    payload[*cursor + text.size()] = 0;
    *cursor += text.size() + 1;
  }
}

template <bool padded, int... k>
size_t build(const std::string_view (&columns)[zcf::kValueColumns], uint16_t city_id,
             int16_t note_id, uint8_t* out, std::integer_sequence<int, k...>) {
  uint8_t* payload = out + zcf::kHeaderSize;
  size_t cursor = zcf::STRING_AREA_START;
  (put_column<padded, k>(columns[k], payload, &cursor), ...);
  zcf::put_u16(payload + zcf::kNoteIdOffset, static_cast<uint16_t>(note_id));
  payload[zcf::EMPTY_TEXT_OFFSET] = 0;
  size_t length = zcf::kHeaderSize + cursor;
  zcf::encode_header(
      {zcf::RecordKind::KIND_CITY, zcf::kWrittenFlags, static_cast<uint16_t>(length), city_id},
      out);
  return length;
}

constexpr auto kColumns = std::make_integer_sequence<int, zcf::kValueColumns>{};

}  // namespace

size_t build_city_record(const std::string_view (&columns)[zcf::kValueColumns], uint16_t city_id,
                         int16_t note_id, uint8_t* out) {
  return build<false>(columns, city_id, note_id, out, kColumns);
}

size_t build_city_record_padded(const std::string_view (&columns)[zcf::kValueColumns],
                                uint16_t city_id, int16_t note_id, uint8_t* out) {
  return build<true>(columns, city_id, note_id, out, kColumns);
}

size_t build_note_header(size_t size, uint16_t note_id, uint8_t* out) {
  size_t length = zcf::kHeaderSize + size;
  zcf::encode_header(
      {zcf::RecordKind::KIND_NOTE, zcf::kWrittenFlags, static_cast<uint16_t>(length), note_id},
      out);
  return length;
}

size_t build_note_record(std::string_view note, uint16_t note_id, uint8_t* out) {
  std::memcpy(out + zcf::kHeaderSize, note.data(), note.size());
  return build_note_header(note.size(), note_id, out);
}

}  // namespace load
