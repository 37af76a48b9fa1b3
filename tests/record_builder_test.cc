// Building city and note records from column texts (load/record_builder.h): the known record
// byte for byte, the longest texts, and the block-copying form against the exact one.
#include "load/record_builder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include "tests/reference/record.h"
#include "zcf/byte_block.h"

namespace load {
namespace {

std::string city_bytes(const std::string_view (&columns)[zcf::kValueColumns], uint16_t id,
                       int16_t note_id) {
  uint8_t out[kMaxCityRecord];
  size_t n = build_city_record(columns, id, note_id, out);
  return std::string(reinterpret_cast<const char*>(out), n);
}

TEST(RecordBuilder, OsloRecordByteForByte) {
  const std::string_view columns[zcf::kValueColumns] = {"Oslo", "", "", "", "60"};
  const unsigned char expected[] = {
      0x0B, 0x02, 0x26, 0x00, 0xE1, 0x01,                          // header
      0x1B, 0x00, 0x1A, 0x00, 0x1A, 0x00, 0x1A, 0x00, 0x3C, 0x00,  // slots 0 to 4
      0x1A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1A, 0x00,  // slots 5 to 9
      0x1A, 0x00, 0x1A, 0x00, 0xFF, 0xFF, 0x00,                    // 10, 11, note, 0
      0x4F, 0x73, 0x6C, 0x6F, 0x00,                                // Oslo
  };
  EXPECT_EQ(city_bytes(columns, 481, zcf::NO_NOTE),
            std::string(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(RecordBuilder, LongestTextsFillTheStringArea) {
  const std::string longest(zcf::kMaxText, 'x');
  std::string_view columns[zcf::kValueColumns];
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (zcf::is_text_column(k)) columns[k] = longest;
  }
  std::string bytes = city_bytes(columns, 1, 7);
  ASSERT_EQ(bytes.size(), kMaxCityRecord);
  const auto* payload = reinterpret_cast<const uint8_t*>(bytes.data()) + zcf::kHeaderSize;
  EXPECT_EQ(zcf::get_u16(payload + 0), 27);
  EXPECT_EQ(zcf::get_u16(payload + 2), 283);
  EXPECT_EQ(zcf::get_u16(payload + 22), 27 + 7 * 256);
  EXPECT_EQ(zcf::get_u16(payload + 24), 7);
}

TEST(RecordBuilder, NoteRecord) {
  uint8_t out[64];
  size_t n = build_note_record("a\r\nb", 4, out);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n),
            std::string("\x09\x02\x0a\x00\x04\x00"
                        "a\r\nb",
                        10));
}

// Texts behind which a block may be read, as behind the reader's columns, of every length
// around the block sizes and the limit: the record built by copying blocks is the record built
// by exact copies, byte for byte (and, under the sanitizers, writes no more than a block past
// kMaxCityRecord).
TEST(RecordBuilder, PaddedTextsGiveTheSameRecord) {
  std::mt19937 rng(31);
  const size_t lengths[] = {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 200, zcf::kMaxText};
  for (int round = 0; round < 2000; ++round) {
    std::string storage[zcf::kValueColumns];
    std::string_view columns[zcf::kValueColumns];
    for (int k = 0; k < zcf::kValueColumns; ++k) {
      size_t n = lengths[rng() % std::size(lengths)];
      std::string text;
      for (size_t i = 0; i < n; ++i) text += static_cast<char>('0' + rng() % 75);
      if (!zcf::is_text_column(k) && rng() % 2 == 0)
        text = std::to_string(static_cast<int>(rng() % 70000) - 35000);
      storage[k] = text + std::string(zcf::kMaxBlockSize, '#');
      columns[k] = std::string_view(storage[k].data(), text.size());
    }
    uint8_t by_rule[kMaxCityRecord];
    uint8_t fast[kMaxCityRecord + zcf::kMaxBlockSize];
    size_t n = build_city_record(columns, 481, 7, by_rule);
    ASSERT_EQ(build_city_record_fast(columns, 481, 7, fast), n);
    ASSERT_EQ(std::string(reinterpret_cast<char*>(fast), n),
              std::string(reinterpret_cast<char*>(by_rule), n))
        << "round " << round;
  }
}

}  // namespace
}  // namespace load
