// The load tool's scan of an existing ZCF file: the highest city and note ids (compared as
// signed 16-bit numbers, so ids of 32768 and above never count), the header record's 4-byte
// field zeroed in place, and where new records go.
#pragma once

#include <cstdint>

#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/os.h"
#include "zcf/walk.h"

namespace load {

struct ScanResult {
  uint16_t highest_city_id = 0;  // never below 0
  uint16_t highest_note_id = 0;  // never below 0
  // Where the appended records begin: the live end record's position, or the file's end.
  uint64_t append_position = 0;
  // True when a live end record stands at append_position. It stays live until the new
  // records are whole on disk (see Appender).
  bool live_end = false;
};

// What the scan does with each header record's bytes 8 to 11: the load zeroes them in the
// file; the check, which changes nothing, leaves them.
enum class HeaderField { kClear, kLeave };

// Walks the records of the open file of `size` bytes through `window`, zeroing each header
// record's bytes 8 to 11 in the file under HeaderField::kClear. Only those bytes are written,
// and only when one of them is not zero already, so the scan changes no other byte (nor fills
// in a sparse file). Under kLeave it writes nothing, and reads what kClear reads: the same
// failures, the same result.
//
// The walk stops at a live end record, or when the file ends right behind a record header.
// In the second case, a header with an empty payload lets the cities go on at the file's end;
// any other header has lost its payload, which is a short read: appending there would leave
// the file unreadable, so nothing is cut or appended.
zcf::Failure scan_records(zcf::FileWindow& window, zcf::os::File file, uint64_t size,
                          HeaderField header_field, ScanResult* result);

// Zeroes the header record's 4-byte field as far as its payload reaches; under kLeave only
// reads the payload.
zcf::Failure clear_header_field(zcf::os::File file, zcf::RecordWalk& walk,
                                HeaderField header_field);

inline void raise_highest(uint16_t* highest, const zcf::RecordHeader& h) {
  if (h.signed_id() > static_cast<int16_t>(*highest)) *highest = h.id;
}

// The same scan, telling `visit` of each record's header as it passes (the live end record's
// aside): the check counts the records on the scan's own walk. The load's visit is nothing.
template <typename Visit>
zcf::Failure scan_records(zcf::FileWindow& window, zcf::os::File file, uint64_t size,
                          HeaderField header_field, ScanResult* result, Visit&& visit) {
  window.attach(file, size, zcf::Target::kZcfFile);
  zcf::RecordWalk walk(window, zcf::EndTest::kBehindHeader);
  *result = ScanResult{};
  zcf::Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    visit(h);
    if (h.kind == zcf::RecordKind::KIND_HEADER) {
      failure = clear_header_field(file, walk, header_field);
      if (failure) return failure;
    } else if (h.kind == zcf::RecordKind::KIND_CITY) {
      raise_highest(&result->highest_city_id, h);
    } else if (h.kind == zcf::RecordKind::KIND_NOTE) {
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
