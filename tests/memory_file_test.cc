// Files in memory (zcf/memory_file.h) through the operating-system layer's own operations, as
// the tools use them in the in-process tests and the fuzz targets; and the buffers the layer
// keeps from one in-process run for the next.
#include "zcf/memory_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zcf/failure.h"
#include "zcf/os.h"

namespace zcf::os {
namespace {

// A Failure tests true when something went wrong, so EXPECT_FALSE here means the open succeeded. A
// failed open is recorded but doesn't end the calling test, which then goes on with a default
// File.
File open_by_name(const MemoryFile& memory, OpenMode mode, uint64_t* size) {
  File file;
  EXPECT_FALSE(open_existing(memory.name(), mode, Target::kZcfFile, &file, size));
  return file;
}

TEST(MemoryFile, OpensByItsNameInEveryModeWithItsSize) {
  // The literal is split because a, b and c are hex digits: in one piece, \x1a would take them
  // into its escape. The two pieces join to 4 + 3 = 7 bytes, the size expected below.
  MemoryFile memory(
      "ZCF\x1a"
      "abc");
  for (OpenMode mode : {OpenMode::kReadRecords, OpenMode::kUpdateRecords, OpenMode::kReadText}) {
    uint64_t size = 0;
    File file = open_by_name(memory, mode, &size);
    EXPECT_EQ(size, 7u);
    EXPECT_FALSE(file.waits);
    EXPECT_FALSE(check_open(file, Target::kStdout));
    EXPECT_FALSE(close(file, Target::kZcfFile));
  }
  // A name that no file in memory has goes to the system.
  File other;
  uint64_t size;
  EXPECT_EQ(
      open_existing(":memory:none", OpenMode::kReadRecords, Target::kZcfFile, &other, &size).code,
      kFileNotFound);
}

TEST(MemoryFile, ReadsAtAPositionAndInTurnFromTheStartOfEachOpen) {
  MemoryFile memory("0123456789");
  uint64_t size;
  File file = open_by_name(memory, OpenMode::kReadText, &size);
  char buf[8];
  size_t got = 0;
  // The count comes before the position: up to 4 bytes from position 8 of 10, so 2 arrive. A
  // position past the end, 12 below, is a success with 0 bytes.
  ASSERT_FALSE(read_at(file, buf, 4, 8, &got, Target::kZcfFile, Op::kReadHeader));
  EXPECT_EQ(std::string(buf, got), "89") << "fewer at the end";
  ASSERT_FALSE(read_at(file, buf, 4, 12, &got, Target::kZcfFile, Op::kReadHeader));
  EXPECT_EQ(got, 0u);

  // Reads of 3 give 3, 3, 3 and 1 bytes, then 0, which ends the loop. The text starts at "0", so
  // the reads at a position above did not move the place where reading in turn goes on.
  std::string text;
  for (;;) {
    ASSERT_FALSE(read_some(file, buf, 3, &got, Target::kTextFile, Op::kReadText));
    if (got == 0) break;
    text.append(buf, got);
  }
  EXPECT_EQ(text, "0123456789");
  file = open_by_name(memory, OpenMode::kReadText, &size);
  ASSERT_FALSE(read_some(file, buf, 3, &got, Target::kTextFile, Op::kReadText));
  EXPECT_EQ(std::string(buf, got), "012") << "each open reads from the start";
}

TEST(MemoryFile, WritesGrowItAndTruncateCutsIt) {
  MemoryFile memory("abc");
  uint64_t size;
  File file = open_by_name(memory, OpenMode::kUpdateRecords, &size);
  size_t written = 0;
  ASSERT_FALSE(write_at(file, "XY", 2, 1, &written, Target::kZcfFile));
  EXPECT_EQ(written, 2u);
  EXPECT_EQ(memory.bytes(), "aXY");
  // Position 5 is two bytes past the end of "aXY", so bytes 3 and 4 are filled with zeros. The
  // expected string needs its length of 6, or it would end at the first zero.
  ASSERT_FALSE(write_at(file, "Z", 1, 5, &written, Target::kZcfFile));
  EXPECT_EQ(memory.bytes(), std::string("aXY\0\0Z", 6)) << "zeros up to the write";
  ASSERT_FALSE(truncate(file, 2, Target::kZcfFile));
  EXPECT_EQ(memory.bytes(), "aX");
  EXPECT_FALSE(sync(file, Target::kZcfFile));

  MemoryFile out;
  ASSERT_FALSE(write_all(out.file(), "line\r\n", 6, &written, Target::kStdout));
  ASSERT_FALSE(write_all(out.file(), "next", 4, &written, Target::kStdout));
  EXPECT_EQ(out.bytes(), "line\r\nnext") << "one write behind the other";
  // The two writes left the position at 10; from the start again, "N" replaces just the first byte
  // of "new".
  out.assign("new");
  ASSERT_FALSE(write_all(out.file(), "N", 1, &written, Target::kStdout));
  EXPECT_EQ(out.bytes(), "New") << "assign() puts the position back at the start";
}

TEST(MemoryFile, ReadsEndAtAStopRequest) {
  MemoryFile memory("0123");
  char buf[4];
  // Not 0 beforehand, so that the 0 expected at the end must have been set by a read.
  size_t got = 9;
  // The request outlives the calls that meet it, so both results are kept and the request is
  // cleared before anything is checked; later reads in this process would otherwise end too.
  request_stop();
  Failure at = read_at(memory.file(), buf, 4, 0, &got, Target::kZcfFile, Op::kReadHeader);
  Failure some = read_some(memory.file(), buf, 4, &got, Target::kTextFile, Op::kReadText);
  clear_stop_request();
  EXPECT_EQ(at.code, kInterrupted);
  EXPECT_EQ(some.code, kInterrupted);
  EXPECT_EQ(got, 0u);
}

TEST(KeptMemory, ReleasedBlocksComeBackForTheSameSizeAndUse) {
  keep_released_memory(true);
  void* a = allocate(1000, Use::kInParts);
  void* b = allocate(1000, Use::kInParts);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b) << "a block in use is never handed out twice";
  std::memset(a, 0x5A, 1000);
  release(a);
  // This puts the block in use again, so the release of a further down is its second allocation's,
  // not a double release.
  EXPECT_EQ(allocate(1000, Use::kInParts), a);
  void* other_size = allocate(999, Use::kInParts);
  EXPECT_NE(other_size, a);
  release(a);
  release(b);
  release(other_size);
  keep_released_memory(false);
}

}  // namespace
}  // namespace zcf::os
