// Appends records to the ZCF file a whole city at a time: a city record and, when it has one,
// its note record form one unit. Units are gathered in a buffer and written together; when a
// write fails part-way, the file is cut back to the end of the last unit that reached it
// whole, so it never ends in a torn record or in a city without its note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "zcf/failure.h"
#include "zcf/format.h"

namespace load {

class Appender {
 public:
  // A unit is at most a city record and a note record of the largest size.
  static constexpr size_t kMaxUnit = 2 * (zcf::kHeaderSize + zcf::kMaxPayload);
  static constexpr size_t kDefaultCapacity = 1 << 20;

  Appender(int fd, uint64_t end, size_t capacity = kDefaultCapacity);

  // Room for a unit of up to n bytes (n <= kMaxUnit), writing out gathered units first when
  // needed. The caller fills it and calls commit_unit with the bytes used.
  zcf::Failure reserve(size_t n, uint8_t** room);
  void commit_unit(size_t n) { used_ += n; }

  // Writes out the gathered units. After a failed write the file is cut back to a unit
  // boundary and the write's own failure is returned.
  zcf::Failure flush();
  // Writes out and flushes the file to disk.
  zcf::Failure flush_and_sync();

  // The file's end as far as whole units have reached it.
  uint64_t end() const { return end_; }

 private:
  size_t last_whole_unit(size_t written) const;

  std::unique_ptr<uint8_t[]> buffer_;
  size_t capacity_;
  size_t used_ = 0;
  int fd_;
  uint64_t end_;
};

}  // namespace load
