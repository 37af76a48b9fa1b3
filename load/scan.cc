// The scan of the ZCF file before an import: its highest ids and where to append.
#include "load/scan.h"

#include <algorithm>

#include "zcf/format.h"
#include "zcf/walk.h"

namespace load {
namespace {

using zcf::Failure;
using zcf::RecordKind;

void raise_highest(uint16_t* highest, const zcf::RecordHeader& h) {
  if (h.signed_id() > static_cast<int16_t>(*highest)) *highest = h.id;
}

// Zeroes the header record's 4-byte field as far as its payload reaches; under kLeave only
// reads the payload.
Failure clear_header_field(zcf::os::File file, zcf::RecordWalk& walk, HeaderField header_field) {
  const uint8_t* payload;
  Failure failure = walk.payload(&payload);
  if (failure || header_field == HeaderField::kLeave) return failure;
  size_t size = walk.header().payload_length();
  if (size <= zcf::kHeaderFieldOffset) return zcf::kNoFailure;
  size_t n = std::min(size - zcf::kHeaderFieldOffset, zcf::kHeaderFieldSize);
  const uint8_t* field = payload + zcf::kHeaderFieldOffset;
  if (std::all_of(field, field + n, [](uint8_t b) { return b == 0; })) return zcf::kNoFailure;
  static constexpr uint8_t kZeros[zcf::kHeaderFieldSize] = {};
  size_t written;
  return zcf::os::write_at(file, kZeros, n,
                           walk.position() + zcf::kHeaderSize + zcf::kHeaderFieldOffset, &written,
                           zcf::Target::kZcfFile);
}

}  // namespace

Failure scan_records(zcf::FileWindow& window, zcf::os::File file, uint64_t size,
                     HeaderField header_field, ScanResult* result) {
  window.attach(file, size, zcf::Target::kZcfFile);
  zcf::RecordWalk walk(window, zcf::EndTest::kBehindHeader);
  *result = ScanResult{};
  Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind == RecordKind::KIND_HEADER) {
      failure = clear_header_field(file, walk, header_field);
      if (failure) return failure;
    } else if (h.kind == RecordKind::KIND_CITY) {
      raise_highest(&result->highest_city_id, h);
    } else if (h.kind == RecordKind::KIND_NOTE) {
      raise_highest(&result->highest_note_id, h);
    }
  }
  if (failure) return failure;
  if (walk.met_live_end()) {
    result->append_position = walk.position();
    result->live_end = true;
  } else if (walk.read_any() && walk.header().payload_length() != 0) {
    return zcf::fail(zcf::kShortRead, zcf::Target::kZcfFile, zcf::Op::kReadPayload);
  } else {
    result->append_position = size;
  }
  return zcf::kNoFailure;
}

}  // namespace load
