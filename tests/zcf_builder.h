// Builds ZCF bytes for tests, from first principles: the byte values here are written out,
// not taken from the code under test, so a wrong constant there cannot hide behind the
// fixture.
//
//   std::string bytes = zcf_file({
//       city_record(481, City().text(0, "Oslo").number(4, 60).note(3)),
//       note_record(3, "Capital."),
//       end_record(),
//   });
//
// Bytes travel as std::string so that they compare and print like text in test failures.
// The files to put them in are in tests/temp_files.h (on the disk) and zcf/memory_file.h (in
// memory).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zcftest {

inline constexpr uint8_t kKindHeader = 0;
inline constexpr uint8_t kKindNote = 9;
inline constexpr uint8_t kKindCity = 11;
inline constexpr uint8_t kKindEnd = 31;

inline constexpr uint8_t kLive = 0;
inline constexpr uint8_t kDeleted = 1;
// What records written by the load tool carry: bit 1 set, deleted bit clear.
inline constexpr uint8_t kLoaded = 2;

inline constexpr uint16_t kEmptyText = 26;
inline constexpr uint16_t kStringArea = 27;

inline constexpr bool is_text_column(int k) {
  return k <= 3 || k == 5 || k >= 9;
}

inline void append_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Four bytes the tools neither read nor change.
inline std::string preamble() {
  return std::string("ZCF\x1a", 4);
}

// A record header alone, with any length (a length below 6 included).
inline std::string raw_header(uint8_t kind, uint8_t flags, uint16_t length, uint16_t id) {
  std::string out;
  out += static_cast<char>(kind);
  out += static_cast<char>(flags);
  append_u16(out, length);
  append_u16(out, id);
  return out;
}

// A whole record: header with length = 6 + payload size, then the payload.
inline std::string record(uint8_t kind, uint8_t flags, uint16_t id, std::string_view payload) {
  if (payload.size() > 0xFFFF - 6) throw std::length_error("payload too long for a record");
  return raw_header(kind, flags, static_cast<uint16_t>(payload.size() + 6), id) +
         std::string(payload);
}

// The header record; bytes 8 to 11 of its payload are the field the load tool zeroes.
inline std::string header_record(std::string_view payload = std::string_view("\0\0\0\0\0\0\0\0"
                                                                             "\x11\x22\x33\x44"
                                                                             "\0\0\0\0",
                                                                             16),
                                 uint8_t flags = kLive) {
  return record(kKindHeader, flags, 0, payload);
}

// The column values of one city. Texts go into the string area in increasing column order
// from offset 27, each followed by a 0 byte; an empty text is a slot holding 26.
struct City {
  std::array<std::string, 12> texts{};
  std::array<int16_t, 12> numbers{};
  int16_t note_id = -1;

  City& text(int k, std::string_view value) {
    if (!is_text_column(k)) throw std::invalid_argument("not a text column");
    texts[static_cast<size_t>(k)] = value;
    return *this;
  }
  City& number(int k, int16_t value) {
    if (is_text_column(k)) throw std::invalid_argument("not a number column");
    numbers[static_cast<size_t>(k)] = value;
    return *this;
  }
  City& note(int16_t id) {
    note_id = id;
    return *this;
  }

  std::string payload() const {
    std::string slots, area;
    for (int k = 0; k < 12; ++k) {
      const std::string& value = texts[static_cast<size_t>(k)];
      if (!is_text_column(k)) {
        append_u16(slots, static_cast<uint16_t>(numbers[static_cast<size_t>(k)]));
      } else if (value.empty()) {
        append_u16(slots, kEmptyText);
      } else {
        append_u16(slots, static_cast<uint16_t>(kStringArea + area.size()));
        area += value;
        area += '\0';
      }
    }
    append_u16(slots, static_cast<uint16_t>(note_id));
    return slots + '\0' + area;
  }
};

inline std::string city_record(uint16_t id, const City& city, uint8_t flags = kLive) {
  return record(kKindCity, flags, id, city.payload());
}

// A city record with any payload, well-formed or not.
inline std::string raw_city_record(uint16_t id, std::string_view payload, uint8_t flags = kLive) {
  return record(kKindCity, flags, id, payload);
}

// A note record: its payload is the note's bytes, line breaks stored as CR LF.
inline std::string note_record(uint16_t id, std::string_view text, uint8_t flags = kLive) {
  return record(kKindNote, flags, id, text);
}

inline std::string end_record(uint8_t flags = kLive) {
  return record(kKindEnd, flags, 0, {});
}

// Preamble, header record, then the given records as they are (add end_record() yourself).
inline std::string zcf_file(std::initializer_list<std::string> records) {
  std::string out = preamble() + header_record();
  for (const std::string& r : records) out += r;
  return out;
}

}  // namespace zcftest
