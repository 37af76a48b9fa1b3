// The load tool's scan of an existing ZCF file: the highest city and note ids (compared as
// signed 16-bit numbers, so ids of 32768 and above never count), the header record's 4-byte
// field zeroed in place, and where new records go.
#pragma once

#include <cstdint>

#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/os.h"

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

}  // namespace load
