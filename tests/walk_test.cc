// The record walk (zcf/walk.h) and its read windows (zcf/file_window.h) over files of the
// system: the order of the visits, where the walk ends, files cut at every length, and a file
// that shrank after its open.
#include "zcf/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/os.h"

namespace zcf {
namespace {

using zcftest::City;
using zcftest::city_record;
using zcftest::end_record;
using zcftest::kDeleted;
using zcftest::note_record;
using zcftest::raw_header;
using zcftest::zcf_file;

struct Visit {
  uint64_t position;
  uint8_t kind;
  bool payload_ok;  // whether the record's whole payload could be read
};

struct WalkResult {
  std::vector<Visit> visits;
  Failure failure;
  bool live_end = false;
};

WalkResult walk_bytes(const std::string& bytes, EndTest end_test) {
  zcftest::TempFile file(bytes);
  os::File fd;
  uint64_t size = 0;
  WalkResult result;
  result.failure = os::open_existing(file.path().c_str(), os::OpenMode::kReadRecords,
                                     Target::kZcfFile, &fd, &size);
  if (result.failure) return result;
  FileWindow window(0);
  window.attach(fd, size, Target::kZcfFile);
  RecordWalk walk(window, end_test);
  while (walk.next(&result.failure)) {
    const uint8_t* data;
    Failure payload = walk.payload(&data);
    if (payload) {
      EXPECT_EQ(payload.code, kShortRead);
    }
    result.visits.push_back({walk.position(), static_cast<uint8_t>(walk.header().kind), !payload});
  }
  result.live_end = walk.met_live_end();
  EXPECT_FALSE(os::close(fd, Target::kZcfFile));
  return result;
}

std::vector<uint64_t> positions(const WalkResult& r) {
  std::vector<uint64_t> out;
  for (const Visit& v : r.visits) out.push_back(v.position);
  return out;
}

constexpr EndTest kBothEndTests[] = {EndTest::kBeforeHeader, EndTest::kBehindHeader};

TEST(RecordWalk, VisitsRecordsInFileOrderUpToTheLiveEndRecord) {
  std::string bytes = zcf_file({
      city_record(1, City().text(0, "Oslo")),    // at 26, 6 + 32 bytes
      note_record(7, "x"),                       // at 64, 7 bytes
      raw_header(200, 0, 6, 0),                  // an unknown kind, walked over
      end_record(kDeleted),                      // walked over like any other record
      city_record(2, City(), kDeleted),          // at 83, 33 bytes
      end_record(),                              // at 116
      city_record(3, City().text(0, "Behind")),  // never visited
      std::string(3, '\xFF'),                    // nor this junk
  });
  for (EndTest end_test : kBothEndTests) {
    WalkResult r = walk_bytes(bytes, end_test);
    EXPECT_FALSE(r.failure);
    EXPECT_TRUE(r.live_end);
    EXPECT_EQ(positions(r), (std::vector<uint64_t>{4, 26, 64, 71, 77, 83}));
    ASSERT_EQ(r.visits.size(), 6u);
    EXPECT_EQ(r.visits[1].kind, zcftest::kKindCity);
    EXPECT_EQ(r.visits[3].kind, 200);
  }
}

TEST(RecordWalk, LiveEndRecordLeavesThePositionAtItsHeader) {
  std::string bytes = zcf_file({end_record()});
  zcftest::TempFile file(bytes);
  os::File fd;
  uint64_t size;
  ASSERT_FALSE(os::open_existing(file.path().c_str(), os::OpenMode::kReadRecords, Target::kZcfFile,
                                 &fd, &size));
  FileWindow window(0);
  window.attach(fd, size, Target::kZcfFile);
  RecordWalk walk(window, EndTest::kBeforeHeader);
  Failure failure;
  ASSERT_TRUE(walk.next(&failure));
  EXPECT_FALSE(walk.next(&failure));
  EXPECT_FALSE(failure);
  EXPECT_TRUE(walk.met_live_end());
  EXPECT_EQ(walk.position(), 26u);
  EXPECT_FALSE(walk.next(&failure));  // stays over
  EXPECT_FALSE(os::close(fd, Target::kZcfFile));
}

// Only bit 0 of the flags says whether a record is deleted: an end record with other bits
// set (bit 1, as the load tool writes its records) still ends the walk.
TEST(RecordWalk, LiveEndRecordWithOtherFlagBitsEndsTheWalk) {
  for (uint8_t flags : {uint8_t{0x02}, uint8_t{0xFE}}) {
    std::string bytes = zcf_file(
        {raw_header(zcftest::kKindEnd, flags, 6, 0), city_record(9, City().text(0, "behind"))});
    for (EndTest end_test : kBothEndTests) {
      WalkResult r = walk_bytes(bytes, end_test);
      EXPECT_FALSE(r.failure);
      EXPECT_TRUE(r.live_end) << int{flags};
      EXPECT_EQ(positions(r), (std::vector<uint64_t>{4})) << int{flags};
    }
  }
}

TEST(RecordWalk, TinyFiles) {
  for (size_t n = 0; n <= 4; ++n) {
    std::string bytes = zcftest::preamble().substr(0, n);
    WalkResult before = walk_bytes(bytes, EndTest::kBeforeHeader);
    EXPECT_FALSE(before.failure) << n << " bytes";
    EXPECT_TRUE(before.visits.empty());

    WalkResult behind = walk_bytes(bytes, EndTest::kBehindHeader);
    EXPECT_TRUE(behind.visits.empty());
    if (n == 0) {
      EXPECT_FALSE(behind.failure);
    } else {
      EXPECT_EQ(behind.failure.code, kShortRead) << n << " bytes";
      EXPECT_EQ(behind.failure.op, Op::kReadHeader);
    }
  }
}

TEST(RecordWalk, FileWithoutEndRecordFilledExactly) {
  std::string bytes = zcf_file({city_record(1, City().text(0, "A")), note_record(1, "n")});
  WalkResult before = walk_bytes(bytes, EndTest::kBeforeHeader);
  EXPECT_FALSE(before.failure);
  EXPECT_FALSE(before.live_end);
  EXPECT_EQ(before.visits.size(), 3u);

  // The load walk looks behind the last header: a payload there means it reads on and fails.
  WalkResult behind = walk_bytes(bytes, EndTest::kBehindHeader);
  EXPECT_EQ(behind.failure.code, kShortRead);
  EXPECT_EQ(behind.failure.op, Op::kReadHeader);
  EXPECT_EQ(behind.visits.size(), 3u);

  // ...unless the last record is a bare header.
  std::string bare = zcf_file({city_record(1, City()), note_record(1, "")});
  WalkResult quiet = walk_bytes(bare, EndTest::kBehindHeader);
  EXPECT_FALSE(quiet.failure);
  EXPECT_EQ(quiet.visits.size(), 3u);
}

TEST(RecordWalk, StrayBytesBehindTheLastRecord) {
  std::string base = zcf_file({note_record(1, "n")});
  for (size_t stray = 1; stray <= 6; ++stray) {
    std::string bytes = base + std::string(stray, '\x07');
    for (EndTest end_test : kBothEndTests) {
      WalkResult r = walk_bytes(bytes, end_test);
      if (stray < 6) {
        EXPECT_EQ(r.failure.code, kShortRead) << stray << " stray bytes";
        EXPECT_EQ(r.visits.size(), 2u);
      } else {
        // Six bytes are a further header (kind 7), whose payload is not there.
        ASSERT_EQ(r.visits.size(), 3u);
        EXPECT_EQ(r.visits[2].kind, 7);
        EXPECT_FALSE(r.visits[2].payload_ok);
      }
    }
  }
}

TEST(RecordWalk, LengthRunningPastTheEndOfTheFile) {
  std::string bytes = zcf_file({raw_header(zcftest::kKindCity, 0, 100, 1) + "short"});
  WalkResult before = walk_bytes(bytes, EndTest::kBeforeHeader);
  EXPECT_FALSE(before.failure);
  ASSERT_EQ(before.visits.size(), 2u);
  EXPECT_FALSE(before.visits[1].payload_ok);

  WalkResult behind = walk_bytes(bytes, EndTest::kBehindHeader);
  EXPECT_EQ(behind.failure.code, kShortRead);
  EXPECT_EQ(behind.failure.op, Op::kReadHeader);
}

TEST(RecordWalk, LengthBelowSixWrapsToALongPayload) {
  struct Case {
    uint16_t length;
    uint64_t next;  // the position after the record at 26
  };
  const Case cases[] = {{0, 26 + 65536}, {2, 26 + 65538}, {5, 26 + 65541}};
  for (const Case& c : cases) {
    std::string record = raw_header(zcftest::kKindCity, 0, c.length, 1);
    record.resize(c.next - 26, 'p');
    std::string bytes = zcf_file({record, end_record()});
    for (EndTest end_test : kBothEndTests) {
      WalkResult r = walk_bytes(bytes, end_test);
      EXPECT_FALSE(r.failure) << "length " << c.length;
      EXPECT_TRUE(r.live_end);
      EXPECT_EQ(positions(r), (std::vector<uint64_t>{4, 26}));
      // The whole wrapped payload is readable, up to the end record.
      ASSERT_EQ(r.visits.size(), 2u);
      EXPECT_TRUE(r.visits[1].payload_ok);
    }
  }
}

TEST(RecordWalk, PositionsDoNotWrapAt4GiB) {
  RecordHeader h{RecordKind::KIND_CITY, 0, 0, 0};
  EXPECT_EQ(next_record_position(0xFFFF0000u, h), 0x100000000u);
}

// Whatever length a file is cut to, the walk visits the records whose header is wholly in
// it, then ends cleanly or with code 100, never anything else.
TEST(RecordWalk, CutAtEveryLength) {
  std::string full = zcf_file({
      city_record(1, City().text(0, "Oslo").number(4, 60).note(3)),
      note_record(3, "Line\r\nline"),
      raw_header(zcftest::kKindNote, 0, 6, 4),  // an empty note
      end_record(kDeleted),
      city_record(2, City().text(1, "x,y"), kDeleted),
      end_record(),
      note_record(5, "behind"),
  });
  // Every header position in the full file, the live end record's last.
  std::vector<uint64_t> headers;
  for (uint64_t pos = 4;;) {
    headers.push_back(pos);
    RecordHeader h = decode_header(reinterpret_cast<const uint8_t*>(full.data()) + pos);
    if (h.is_live_end()) break;
    pos = next_record_position(pos, h);
  }
  ASSERT_EQ(headers.size(), 7u);

  for (size_t cut = 0; cut <= full.size(); ++cut) {
    std::string bytes = full.substr(0, cut);
    // The first header that is not wholly in the file.
    size_t first_missing = 0;
    while (first_missing < headers.size() && headers[first_missing] + 6 <= cut) ++first_missing;
    bool all_there = first_missing == headers.size();
    size_t visited = all_there ? headers.size() - 1 : first_missing;

    for (EndTest end_test : kBothEndTests) {
      SCOPED_TRACE(::testing::Message()
                   << "cut at " << cut
                   << (end_test == EndTest::kBeforeHeader ? ", before header" : ", behind header"));
      WalkResult r = walk_bytes(bytes, end_test);
      bool clean;
      if (all_there) {
        clean = true;
      } else if (end_test == EndTest::kBeforeHeader) {
        clean = headers[first_missing] >= cut;
      } else {
        clean = first_missing == 0 ? cut == 0 : headers[first_missing - 1] + 6 == cut;
      }
      if (clean) {
        EXPECT_FALSE(r.failure);
      } else {
        EXPECT_EQ(r.failure.code, kShortRead);
        EXPECT_EQ(r.failure.op, Op::kReadHeader);
      }
      EXPECT_EQ(r.live_end, all_there);
      ASSERT_EQ(r.visits.size(), visited);
      for (size_t i = 0; i < visited; ++i) {
        EXPECT_EQ(r.visits[i].position, headers[i]);
        EXPECT_EQ(r.visits[i].payload_ok, headers[i + 1] <= cut) << "record at " << headers[i];
      }
    }
  }
}

// The file shrinks after it was opened: what is gone is a short read, not stale bytes.
TEST(FileWindow, FileThatShrankAfterOpenIsAShortRead) {
  std::string bytes = zcf_file({city_record(1, City().text(0, "Oslo")), end_record()});
  zcftest::TempFile file(bytes);
  os::File fd;
  uint64_t size;
  ASSERT_FALSE(os::open_existing(file.path().c_str(), os::OpenMode::kReadRecords, Target::kZcfFile,
                                 &fd, &size));
  std::filesystem::resize_file(zcftest::fs_path(file.path()), 30);
  FileWindow window(0);
  window.attach(fd, size, Target::kZcfFile);
  RecordWalk walk(window, EndTest::kBeforeHeader);
  Failure failure;
  ASSERT_TRUE(walk.next(&failure));
  EXPECT_FALSE(walk.next(&failure));
  EXPECT_EQ(failure.code, kShortRead);
  EXPECT_FALSE(os::close(fd, Target::kZcfFile));
}

}  // namespace
}  // namespace zcf
