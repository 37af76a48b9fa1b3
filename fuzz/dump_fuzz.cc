// Arbitrary bytes as a ZCF file: the record walk under both end tests, then the whole dump
// tool in-process.
//
// The walk must only ever move forward and fail only with a short read. The dump's exit
// status is predicted here by a walk of our own over the bytes (a header cut short, a live
// city whose payload runs past the end, or a note it refers to that does), so a dump that
// ends cleanly where it should have failed, or the reverse, stops the fuzzer as surely as a
// crash does. The same walk writes every line with the rule forms of the writer, a byte at a time
// (tests/reference/dump.h), and the dump's output must be those lines (up to its report when
// it fails): so the fast writers, the windows and the note cache are held to the rule
// reading of the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "dump/dump.h"
#include "fuzz/fuzz_check.h"
#include "tests/reference/dump.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"
#include "zcf/walk.h"

namespace {

void check_walk(zcf::os::File fd, uint64_t size, zcf::EndTest end_test) {
  zcf::FileWindow window(0);
  window.attach(fd, size, zcf::Target::kZcfFile);
  zcf::RecordWalk walk(window, end_test);
  zcf::Failure failure;
  uint64_t last = 0;
  uint64_t visits = 0;
  while (walk.next(&failure)) {
    uint64_t pos = walk.position();
    FUZZ_CHECK(pos >= zcf::kFirstRecordPosition && (visits == 0 || pos > last));
    FUZZ_CHECK(pos + zcf::kHeaderSize <= size);
    last = pos;
    ++visits;
    const uint8_t* payload;
    zcf::Failure read = walk.payload(&payload);
    bool fits = pos + zcf::kHeaderSize + walk.header().payload_length() <= size;
    FUZZ_CHECK(fits ? !read : read.code == zcf::kShortRead);
  }
  FUZZ_CHECK(!failure || failure.code == zcf::kShortRead);
  FUZZ_CHECK(visits <= size / zcf::kHeaderSize + 1);
}

}  // namespace

// Each run's buffers are the last run's: fresh pages for each would cost more than the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zcf::os::keep_released_memory(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zcf::os::MemoryFile zcf_file;
  static zcf::os::MemoryFile out;
  std::string_view bytes = fuzz::as_text(data, size);
  zcf_file.assign(bytes);
  out.assign({});

  check_walk(zcf_file.file(), size, zcf::EndTest::kBeforeHeader);
  check_walk(zcf_file.file(), size, zcf::EndTest::kBehindHeader);

  const char* argv[] = {"zcfdump", zcf_file.name(), nullptr};
  int status = dump::run(2, argv, out.file());
  std::string text(out.bytes());
  zcftest::ReferenceDump expected = zcftest::reference_dump(bytes);
  FUZZ_CHECK(status == expected.status);
  if (status == 0) {
    FUZZ_CHECK(text.empty() || text.substr(text.size() - 2) == "\r\n");
    FUZZ_CHECK(text == expected.text);
  } else {
    FUZZ_CHECK(fuzz::ends_with_report(text, status));
    FUZZ_CHECK(text.substr(0, text.rfind("Runtime error ")) == expected.text);
  }
  FUZZ_CHECK(zcf_file.bytes() == bytes);  // the dump never changes its file
  return 0;
}
