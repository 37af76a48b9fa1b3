// What zcfdump writes for a ZCF file, worked out from its bytes alone by a walk of its own
// (every record kept in a map, the last live note of each id looked up in another) and the
// writer's rule forms, a byte at a time: independent of the dump's windows, note index, note
// cache and fast writers, which are held to it on arbitrary files in the fuzz target and on
// large seeded ones in the tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dump/csv_writer.h"
#include "tests/reference/note_column.h"
#include "zcf/city.h"

namespace zcftest {

struct ReferenceDump {
  int status = 0;
  std::string text;  // every line, as far as the dump gets before a failure
};

inline uint16_t reference_u16(std::string_view bytes, uint64_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[pos]) |
                               (static_cast<uint8_t>(bytes[pos + 1]) << 8));
}

inline void add_reference_columns(std::string_view payload, std::string* text) {
  std::string line(dump::kMaxColumnsBytes, '\0');
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  size_t n = dump::write_value_columns_by_rule(zcf::CityRecord{p, payload.size()}, line.data());
  text->append(line.data(), n);
}

// The dump's exit status and output.
inline ReferenceDump reference_dump(std::string_view bytes) {
  const uint64_t size = bytes.size();
  struct Rec {
    uint8_t kind;
    bool live;
    uint64_t payload_end;
  };
  // Both of the dump's walks meet the same records; a header cut short fails the first.
  std::map<uint64_t, Rec> records;
  std::map<uint16_t, uint64_t> notes;
  for (uint64_t pos = 4; pos < size;) {
    if (pos + 6 > size) return {100, ""};
    auto kind = static_cast<uint8_t>(bytes[pos]);
    bool live = (static_cast<uint8_t>(bytes[pos + 1]) & 1) == 0;
    auto payload = static_cast<uint16_t>(reference_u16(bytes, pos + 2) - 6);
    if (kind == 31 && live) break;
    records[pos] = Rec{kind, live, pos + 6 + payload};
    if (kind == 9 && live) notes[reference_u16(bytes, pos + 4)] = pos;
    pos += 6 + payload;
  }
  ReferenceDump expected;
  for (const auto& [pos, rec] : records) {
    if (rec.kind != 11 || !rec.live) continue;
    if (rec.payload_end > size) return {100, expected.text};
    std::string_view payload = bytes.substr(pos + 6, rec.payload_end - pos - 6);
    add_reference_columns(payload, &expected.text);
    // A payload too short for the note id has no note; neither has the id 0xFFFF.
    uint16_t note_id = payload.size() < 26 ? 0xFFFF : reference_u16(payload, 24);
    auto note = notes.find(note_id);
    if (note_id == 0xFFFF) {
      expected.text += "\r\n";
    } else if (note == notes.end()) {
      expected.text += "Note not found\r\n";
    } else {
      uint64_t note_pos = note->second;
      auto note_size = static_cast<uint16_t>(reference_u16(bytes, note_pos + 2) - 6);
      // A note that runs past the end: the columns are written, then the report.
      if (note_pos + 6 + note_size > size) return {100, expected.text};
      std::string column(2 * size_t{note_size} + 4, '\0');
      size_t n = dump::write_note_column_by_rule(
          reinterpret_cast<const uint8_t*>(bytes.data() + note_pos + 6), note_size, column.data());
      expected.text.append(column.data(), n);
    }
  }
  return expected;
}

}  // namespace zcftest
