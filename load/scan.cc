#include "load/scan.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/io.h"
#include "zcf/walk.h"

namespace load {
namespace {

using zcf::Failure;

constexpr size_t kScanWindow = 1 << 20;

void raise_counter(uint16_t* counter, const zcf::RecordHeader& h) {
  if (h.signed_id() > static_cast<int16_t>(*counter)) *counter = h.id;
}

// The header record's payload is written back whole, at its own place, with the 4-byte field
// zeroed as far as the payload reaches.
Failure rewrite_header_payload(int fd, zcf::RecordWalk& walk, uint8_t* scratch) {
  const uint8_t* payload;
  Failure failure = walk.payload(&payload);
  if (failure) return failure;
  size_t size = walk.header().payload_length();
  std::memcpy(scratch, payload, size);
  if (size > zcf::kHeaderFieldOffset) {
    size_t end = std::min(size, zcf::kHeaderFieldOffset + zcf::kHeaderFieldSize);
    std::memset(scratch + zcf::kHeaderFieldOffset, 0, end - zcf::kHeaderFieldOffset);
  }
  size_t written;
  return zcf::pwrite_all(fd, scratch, size, walk.position() + zcf::kHeaderSize, &written,
                         zcf::Target::kZcfFile);
}

}  // namespace

Failure scan_records(int fd, uint64_t size, ScanResult* result) {
  zcf::FileWindow file(kScanWindow);
  file.attach(fd, size, zcf::Target::kZcfFile);
  std::unique_ptr<uint8_t[]> scratch(new uint8_t[zcf::kMaxPayload]);
  zcf::RecordWalk walk(file, zcf::EndTest::kBehindHeader);
  *result = ScanResult{};
  Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind == zcf::KIND_HEADER) {
      failure = rewrite_header_payload(fd, walk, scratch.get());
      if (failure) return failure;
    } else if (h.kind == zcf::KIND_CITY) {
      raise_counter(&result->city_counter, h);
    } else if (h.kind == zcf::KIND_NOTE) {
      raise_counter(&result->note_counter, h);
    }
  }
  if (failure) return failure;
  if (walk.met_live_end()) {
    result->append_position = walk.position();
    result->cut = true;
  } else if (walk.read_any() && walk.header().payload_length() != 0) {
    return zcf::fail(zcf::kShortRead, zcf::Target::kZcfFile, zcf::Op::kReadPayload);
  } else {
    result->append_position = size;
  }
  return zcf::kNoFailure;
}

}  // namespace load
