// The appender (load/appender.h): its buffer, the gathering and writing out of units, the
// count of whole units after a failed write, and the commit.
#include "load/appender.h"

#include <algorithm>
#include <cstring>

namespace load {

using zcf::Failure;
using zcf::Target;

// kWhole (a huge page where the system gives one) measured faster than 4 KiB pages: zcfload
// on the benchmark's 32000 short cities 13.96 ms against 14.84 ms, on 3200 5.10 against
// 5.66 ms, medians of 101 alternating runs of the two builds under bench/timed.cc on
// bench/run.sh's inputs; for 1.0 MiB more peak memory (3.5 MiB against 2.5 MiB).
Appender::Appender(size_t capacity)
    : buffer_(std::max(capacity, kMaxUnit), zcf::os::Use::kWhole), capacity_(buffer_.size()) {
  buffer_.touch();  // a short text would fill it only in part
}

void Appender::attach(zcf::os::File file, uint64_t start, bool keep_end) {
  file_ = file;
  start_ = start;
  end_ = start;
  keep_end_ = keep_end;
  used_ = 0;
  holding_ = false;
}

Failure Appender::reserve(size_t n, uint8_t** destination) {
  if (capacity_ - used_ < n) {
    Failure failure = flush();
    if (failure) return failure;
  }
  *destination = buffer_.data() + used_;
  return zcf::kNoFailure;
}

// The buffer holds only records this tool built, so its lengths can be trusted: a unit is a
// city record and the note record right behind it, if any.
size_t Appender::last_whole_unit(size_t written) const {
  const uint8_t* b = buffer_.data();
  size_t boundary = 0;
  size_t pos = 0;
  while (pos < used_) {
    size_t next = pos + zcf::decode_header(b + pos).length;
    if (next < used_) {
      zcf::RecordHeader after = zcf::decode_header(b + next);
      if (after.kind == zcf::RecordKind::KIND_NOTE) next += after.length;
    }
    if (next > written) break;
    boundary = next;
    pos = next;
  }
  return boundary;
}

Failure Appender::flush() {
  if (used_ == 0) return zcf::kNoFailure;
  // The first unit's header waits in memory while the end record's header holds its place.
  size_t skip = 0;
  if (keep_end_ && end_ == start_) {
    std::memcpy(held_header_, buffer_.data(), zcf::kHeaderSize);
    holding_ = true;
    skip = zcf::kHeaderSize;
  }
  size_t written = 0;
  Failure failure = zcf::os::write_at(file_, buffer_.data() + skip, used_ - skip, end_ + skip,
                                      &written, Target::kZcfFile);
  if (failure) {
    end_ += last_whole_unit(skip + written);
    holding_ = holding_ && end_ != start_;
    used_ = 0;
    return failure;
  }
  zcf::os::start_writeback(file_, end_, used_);
  end_ += used_;
  used_ = 0;
  return zcf::kNoFailure;
}

Failure Appender::commit() {
  // Whatever stands behind the last whole unit (a torn one, the end record's old payload and
  // what followed it) goes, and the units are on the disk before anything points at them.
  Failure failure = zcf::os::truncate(file_, end_, Target::kZcfFile);
  if (failure) return failure;
  failure = zcf::os::sync(file_, Target::kZcfFile);
  if (failure || !holding_) return failure;
  size_t written;
  failure = zcf::os::write_at(file_, held_header_ + 1, zcf::kHeaderSize - 1, start_ + 1, &written,
                              Target::kZcfFile);
  if (failure) return failure;
  // The disk may keep cached writes in any order, and the header may straddle a page or a
  // sector: without this sync a power cut could keep the new kind byte and lose bytes 1 to
  // 5, a city of the old end record's length and id. It costs zcfload on the benchmark's
  // 3200 short cities 1.73 against 1.62 ms, on 32000 5.28 against 5.12 ms (medians of 301
  // and 101 alternating runs under bench/timed.cc, this machine's disk).
  failure = zcf::os::sync(file_, Target::kZcfFile);
  if (failure) return failure;
  failure = zcf::os::write_at(file_, held_header_, 1, start_, &written, Target::kZcfFile);
  if (failure) return failure;
  holding_ = false;
  return zcf::os::sync(file_, Target::kZcfFile);
}

}  // namespace load
