// ZCF files past 2 GiB and past 4 GiB, on every machine the tools build for, 32-bit ones
// included: the records there dump and load as the same records do in a small file.
//
// Each file is sparse: its first records, then a hole of zeros that the walk takes for empty
// header records of 65536 bytes each (a length of 0 wraps to a payload of 65530 bytes, and
// the load leaves a field that is already zero alone), then the last records, past the
// mark. The tools read the hole as they read any bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace zcftest {
namespace {

// What the walk steps over in one record of the hole.
constexpr uint64_t kHoleRecord = 65536;

// Up to n bytes of the file at `pos`, however large it is.
std::string bytes_at(const std::string& path, uint64_t pos, size_t n) {
  std::ifstream in(fs_path(path), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(pos));
  std::string out(n, '\0');
  in.read(out.data(), static_cast<std::streamsize>(n));
  out.resize(static_cast<size_t>(in.gcount()));
  return out;
}

TEST(LargeFile, RecordsPastTheMarkDumpAndLoadAsInASmallFile) {
  const std::string head = zcf_file({
      city_record(1, City().text(0, "Oslo").text(1, "Norway").number(4, 709).note(1)),
      note_record(1, "Capital."),
  });
  const std::string last = city_record(2, City().text(0, "Bergen").number(6, 60).note(2)) +
                           note_record(2, "Past the mark.") + end_record();
  const std::string text = "Tromso,Norway,,,77,,69,18,,,,,\"Loaded there.\"\r\n";

  // The same records without the hole: what the tools must do with the large files.
  TempFile small(head + last);
  TempFile csv(text);
  ToolRun small_load = run_tool(ZCFLOAD_PATH, {small.path(), csv.path()});
  ASSERT_EQ(small_load.status, 0) << small_load.out;
  const std::string small_after = small.read();
  const std::string appended = small_after.substr(head.size());
  const std::string dump_after = run_tool(ZCFDUMP_PATH, {small.path()}).out;
  ASSERT_EQ(std::count(dump_after.begin(), dump_after.end(), '\n'), 3) << dump_after;

  const uint64_t kMarks[] = {uint64_t{1} << 31, uint64_t{1} << 32};
  for (uint64_t mark : kMarks) {
    SCOPED_TRACE(::testing::Message() << "last records past " << (mark >> 30) << " GiB");
    // The last records start just past the mark; a record of the hole spans it.
    const uint64_t holes = (mark - head.size()) / kHoleRecord + 1;
    const uint64_t last_at = head.size() + holes * kHoleRecord;
    TempFile large(head);
    std::error_code error;
    std::filesystem::resize_file(fs_path(large.path()), last_at, error);
    if (error) GTEST_SKIP() << "the temporary folder cannot hold a sparse file of that size";
    {
      std::ofstream out(fs_path(large.path()), std::ios::binary | std::ios::app);
      out.write(last.data(), static_cast<std::streamsize>(last.size()));
      out.close();
      ASSERT_TRUE(out) << "cannot write " << large.path();
    }

    // Each tool reads the whole file: a load, then a dump, which reads it twice.
    ToolRun load = run_tool(ZCFLOAD_PATH, {large.path(), csv.path()});
    EXPECT_EQ(load.status, 0) << load.out;
    EXPECT_EQ(load.out, small_load.out);
    EXPECT_EQ(load.err, "");
    // Appended at the end record past the mark, and the file ends there: the same bytes as in
    // the small file, and so is the head (its header field zeroed).
    EXPECT_EQ(bytes_at(large.path(), last_at, appended.size() + 1), appended);
    EXPECT_EQ(bytes_at(large.path(), 0, head.size()), small_after.substr(0, head.size()));

    ToolRun dump = run_tool(ZCFDUMP_PATH, {large.path()});
    EXPECT_EQ(dump.status, 0) << dump.out;
    EXPECT_EQ(dump.out, dump_after);
  }
}

}  // namespace
}  // namespace zcftest
