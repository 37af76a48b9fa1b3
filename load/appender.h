// Appends records to the ZCF file a whole city at a time, so that no crash can tear the file.
//
// A unit is a city record and, when it has one, its note record. Units are gathered in a
// buffer and written together. When the file has a live end record at the append position P,
// its 6-byte header stays in place for the whole import: the units go to P + 6 on, the first
// unit's own header being held back. Every reader (a dump meanwhile, a load after a crash)
// stops at that end record and sees exactly the old records; the bytes behind it are never
// read. commit() then makes the new cities part of the file in one step:
//   1. cut the file at the end of the last whole unit, and sync;
//   2. write bytes 1 to 5 of the held header over the end record's, and sync;
//   3. write its first byte, the kind, and sync.
// Until the kind changes (a one-byte write, which no disk tears), the record at P is still a
// live end record, whatever its other bytes; the sync before it keeps the disk from storing
// the new kind before the bytes it goes with. So at any instant the file holds either
// the old records, ending with their live end record (and can be loaded again), or the old
// records and whole new cities. With no whole unit the file is cut at P, ending the records
// there as every load leaves a file.
//
// When the file has no live end record (it ends behind an empty record) there is nothing to
// keep in place: units are appended at the file's end, and commit() cuts and syncs only.
//
// A write that fails part-way keeps the units that reached the file whole; commit() cuts
// the rest away.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/buffer.h"
#include "zcf/failure.h"
#include "zcf/format.h"
#include "zcf/os.h"

namespace load {

class Appender {
 public:
  // A unit is at most a city record and a note record of the largest size.
  static constexpr size_t kMaxUnit = 2 * (zcf::kHeaderSize + zcf::kMaxPayload);

  explicit Appender(size_t capacity);

  bool allocated() const { return buffer_.allocated(); }

  // Appends from `start`; `keep_end`: a live end record stands there (see above).
  void attach(zcf::os::File file, uint64_t start, bool keep_end);

  // Sets *destination to space for a unit of up to n bytes (n <= kMaxUnit), writing out
  // gathered units first when needed. The caller fills it and calls commit_unit with the
  // bytes used.
  zcf::Failure reserve(size_t n, uint8_t** destination);
  void commit_unit(size_t n) { used_ += n; }
  // The destination reserve(n) would give when the buffer holds n more bytes without writing
  // anything out; nullptr otherwise.
  uint8_t* destination(size_t n) const {
    return capacity_ - used_ >= n ? buffer_.data() + used_ : nullptr;
  }

  // Writes out the gathered units. After a failed write, the whole units stay counted and
  // the write's own failure is returned.
  zcf::Failure flush();

  // Ends the import, whatever ended it: cut, sync, and the held header (see above).
  zcf::Failure commit();

 private:
  size_t last_whole_unit(size_t written) const;

  zcf::Buffer buffer_;
  size_t capacity_;
  size_t used_ = 0;
  zcf::os::File file_;
  uint64_t start_ = 0;
  uint64_t end_ = 0;
  bool keep_end_ = false;
  // The first unit's header while the end record's header stands in its place.
  uint8_t held_header_[zcf::kHeaderSize] = {};
  bool holding_ = false;
};

}  // namespace load
