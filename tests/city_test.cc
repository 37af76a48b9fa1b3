// Reading city payloads (zcf/city.h): the known record byte for byte, and payloads cut short
// or pointing anywhere, read from memory that ends where they end.
#include "zcf/city.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/guarded_bytes.h"
#include "tests/zcf_builder.h"

namespace zcf {
namespace {

using zcftest::City;

// A payload flush against an inaccessible page, read as a city.
class GuardedBytes : public zcftest::GuardedBytes {
 public:
  using zcftest::GuardedBytes::GuardedBytes;
  CityRecord city() const { return CityRecord{data(), size()}; }
};

std::string u16(uint16_t v) {
  std::string s;
  zcftest::append_u16(s, v);
  return s;
}

// The Oslo city as stored, byte for byte.
const std::string kOsloRecord(
    "\x0B\x02\x26\x00\xE1\x01"
    "\x1B\x00\x1A\x00\x1A\x00\x1A\x00\x3C\x00\x1A\x00\x00\x00\x00\x00\x00\x00\x1A\x00\x1A\x00"
    "\x1A\x00\xFF\xFF\x00\x4F\x73\x6C\x6F\x00",
    38);

TEST(CityBuilder, OsloIsTheKnownRecordByteForByte) {
  EXPECT_EQ(zcftest::city_record(481, City().text(0, "Oslo").number(4, 60), zcftest::kLoaded),
            kOsloRecord);
}

TEST(CityBuilder, EmptyCityIs27BytesWithEverySlotAtTheZeroByte) {
  std::string payload = City().payload();
  ASSERT_EQ(payload.size(), 27u);
  for (int k = 0; k < 12; ++k) {
    if (zcftest::is_text_column(k)) {
      EXPECT_EQ(payload.substr(2 * static_cast<size_t>(k), 2), u16(26)) << k;
    }
  }
  EXPECT_EQ(payload.substr(24), std::string("\xFF\xFF\0", 3));
}

TEST(CityRecord, ReadsTheOsloRecord) {
  GuardedBytes bytes(kOsloRecord.substr(6));
  CityRecord city = bytes.city();
  for (int k = 0; k < kValueColumns; ++k) {
    if (k == 0) {
      EXPECT_EQ(city.text(k), "Oslo");
    } else if (k == 4) {
      EXPECT_EQ(city.number(k), 60);
    } else if (is_text_column(k)) {
      EXPECT_EQ(city.text(k), "") << k;
    } else {
      EXPECT_EQ(city.number(k), 0) << k;
    }
  }
  EXPECT_EQ(city.note_id(), NO_NOTE);
}

TEST(CityRecord, FullLengthTextAndTheTextBehindIt) {
  std::string long_text(255, 'L');
  std::string payload = City().text(0, long_text).text(1, "next").payload();
  ASSERT_EQ(payload.substr(0, 4), u16(27) + u16(283));
  GuardedBytes bytes(payload);
  EXPECT_EQ(bytes.city().text(0), long_text);
  EXPECT_EQ(bytes.city().text(1), "next");
}

TEST(CityRecord, NumbersAreSigned) {
  std::string payload = City().payload();
  payload.replace(8, 2, "\xFF\xFF");      // column 4
  payload.replace(12, 2, "\x00\x80", 2);  // column 6
  payload.replace(14, 2, "\xD4\xFE");     // column 7: -300
  payload.replace(16, 2, "\xFF\x7F");     // column 8
  GuardedBytes bytes(payload);
  EXPECT_EQ(bytes.city().number(4), -1);
  EXPECT_EQ(bytes.city().number(6), -32768);
  EXPECT_EQ(bytes.city().number(7), -300);
  EXPECT_EQ(bytes.city().number(8), 32767);
}

// Cut short, a payload keeps what lies wholly inside it: a slot cut in two reads as empty or
// 0, a note id cut in two as no note.
TEST(CityRecord, PayloadShorterThanItsFixedPart) {
  City full;
  for (int k = 0; k < 12; ++k) {
    if (!zcftest::is_text_column(k)) full.number(k, static_cast<int16_t>(-100 - k));
  }
  full.note(77);
  std::string payload = full.payload();
  for (size_t size = 0; size <= 27; ++size) {
    SCOPED_TRACE(::testing::Message() << size << " bytes");
    GuardedBytes bytes(payload.substr(0, size));
    CityRecord city = bytes.city();
    for (int k = 0; k < kValueColumns; ++k) {
      bool whole = 2 * static_cast<size_t>(k) + 2 <= size;
      if (is_text_column(k)) {
        EXPECT_EQ(city.text(k), "") << k;
      } else {
        EXPECT_EQ(city.number(k), whole ? -100 - k : 0) << k;
      }
    }
    EXPECT_EQ(city.note_id(), size >= 26 ? 77 : NO_NOTE);
  }
}

TEST(CityRecord, TextSlotsPointingAtOrPastTheEnd) {
  std::string payload = City().text(0, "abc").payload();  // 31 bytes
  payload.replace(2, 2, u16(31));                         // column 1: at the end
  payload.replace(4, 2, u16(32));                         // column 2: past it
  payload.replace(6, 2, u16(0xFFFF));                     // column 3: far past it
  payload.replace(10, 2, u16(30));                        // column 5: the last byte, a 0
  GuardedBytes bytes(payload);
  CityRecord city = bytes.city();
  EXPECT_EQ(city.text(0), "abc");
  EXPECT_EQ(city.text(1), "");
  EXPECT_EQ(city.text(2), "");
  EXPECT_EQ(city.text(3), "");
  EXPECT_EQ(city.text(5), "");
}

TEST(CityRecord, TextWithoutZeroByteRunsToThePayloadsEnd) {
  std::string payload = City().payload() + "tail";  // no 0 byte behind it
  payload.replace(0, 2, u16(27));
  payload.replace(2, 2, u16(29));  // the last two bytes
  GuardedBytes bytes(payload);
  EXPECT_EQ(bytes.city().text(0), "tail");
  EXPECT_EQ(bytes.city().text(1), "il");
}

TEST(CityRecord, TextKeepsItsFirst255Bytes) {
  std::string base = City().payload();
  base.replace(0, 2, u16(27));
  // Longer than 255 bytes, with and without a 0 byte behind.
  for (const std::string& tail : {std::string(300, 'x'), std::string(300, 'x') + '\0'}) {
    GuardedBytes bytes(base + tail);
    EXPECT_EQ(bytes.city().text(0), std::string(255, 'x'));
  }
}

// Slots may point anywhere inside the payload, the slot area included; the reader follows
// them and assumes no order.
TEST(CityRecord, SlotsPointingIntoTheSlotArea) {
  std::string payload = City().text(11, "last").text(0, "first").payload();
  payload.replace(0, 2, "AB");      // column 0: offset 0x4241, outside
  payload.replace(2, 2, u16(0));    // column 1: "AB" then slot 1's own 0 byte
  payload.replace(18, 2, u16(22));  // column 9: slot 11, which holds 33 and 0
  payload.replace(20, 2, u16(33));  // column 10: "last", placed after "first"
  GuardedBytes bytes(payload);
  CityRecord city = bytes.city();
  EXPECT_EQ(city.text(0), "");
  EXPECT_EQ(city.text(1), "AB");
  EXPECT_EQ(city.text(9), "!");
  EXPECT_EQ(city.text(10), "last");
  EXPECT_EQ(city.text(11), "last");
}

}  // namespace
}  // namespace zcf
