#include "load/appender.h"

#include <fcntl.h>

#include <algorithm>

#include "zcf/io.h"

namespace load {

using zcf::Failure;

Appender::Appender(int fd, uint64_t end, size_t capacity)
    : buffer_(new uint8_t[std::max(capacity, kMaxUnit)]),
      capacity_(std::max(capacity, kMaxUnit)),
      fd_(fd),
      end_(end) {}

Failure Appender::reserve(size_t n, uint8_t** room) {
  if (capacity_ - used_ < n) {
    Failure failure = flush();
    if (failure) return failure;
  }
  *room = buffer_.get() + used_;
  return zcf::kNoFailure;
}

// The buffer holds only records this tool built, so its lengths can be trusted: a unit is a
// city record and the note record right behind it, if any.
size_t Appender::last_whole_unit(size_t written) const {
  size_t boundary = 0;
  size_t pos = 0;
  while (pos < used_) {
    size_t next = pos + zcf::get_u16(buffer_.get() + pos + 2);
    if (next < used_ && buffer_[next] == zcf::KIND_NOTE) {
      next += zcf::get_u16(buffer_.get() + next + 2);
    }
    if (next > written) break;
    boundary = next;
    pos = next;
  }
  return boundary;
}

Failure Appender::flush() {
  if (used_ == 0) return zcf::kNoFailure;
  size_t written = 0;
  Failure failure =
      zcf::pwrite_all(fd_, buffer_.get(), used_, end_, &written, zcf::Target::kZcfFile);
  if (failure) {
    uint64_t whole = end_ + last_whole_unit(written);
    // The write's failure is what the user needs to hear, even if the cut fails too.
    if (written != 0) (void)zcf::truncate_at(fd_, whole, zcf::Target::kZcfFile);
    end_ = whole;
    used_ = 0;
    return failure;
  }
  // Saying that the bytes just written will not be read again makes the system start writing
  // them to disk now (it must, before it may drop them), while the next ones are gathered:
  // the flush to disk at the end then has less left to wait for. Only a hint: it changes
  // nothing in the file, and where it does nothing the flush does it all.
  (void)::posix_fadvise(fd_, static_cast<off_t>(end_), static_cast<off_t>(used_),
                        POSIX_FADV_DONTNEED);
  end_ += used_;
  used_ = 0;
  return zcf::kNoFailure;
}

Failure Appender::flush_and_sync() {
  Failure failure = flush();
  if (failure) return failure;
  return zcf::sync_file(fd_, zcf::Target::kZcfFile);
}

}  // namespace load
