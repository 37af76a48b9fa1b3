// The read window's refills from the file (zcf/file_window.h).
#include "zcf/file_window.h"

#include <algorithm>
#include <cstring>

namespace zcf {

FileWindow::FileWindow(size_t capacity)
    : buffer_(std::max(capacity, kMinCapacity)), capacity_(buffer_.size()) {}

void FileWindow::attach(os::File file, uint64_t file_size, Target target) {
  file_ = file;
  file_size_ = file_size;
  target_ = target;
  window_start_ = 0;
  window_size_ = 0;
}

Failure FileWindow::take_size_again() {
  uint64_t size = 0;
  Failure failure = os::file_size(file_, target_, &size);
  if (failure) return failure;
  file_size_ = std::max(file_size_, size);
  return kNoFailure;
}

Failure FileWindow::get_uncached(uint64_t pos, size_t n, size_t want, Op op, const uint8_t** data) {
  // The size taken (at open, or again) bounds every read: nothing past it is asked of the file.
  if (pos > file_size_ || n > file_size_ - pos) return fail(kShortRead, target_, op);
  Failure failure = refill(pos, n, want, op);
  if (failure) return failure;
  *data = buffer_.data();
  return kNoFailure;
}

Failure FileWindow::refill(uint64_t pos, size_t n, size_t want, Op op) {
  want = static_cast<size_t>(std::min<uint64_t>(std::min(want, capacity_), file_size_ - pos));
  size_t got = 0;
  window_start_ = pos;
  window_size_ = 0;
  Failure failure = os::read_at(file_, buffer_.data(), want, pos, &got, target_, op);
  if (failure) return failure;
  window_size_ = got;
  // The bytes a block scan may read behind the window are zeros, never bytes not yet written.
  buffer_.end_data_at(got);
  // The file shrank under us: what it promised at open is no longer there.
  if (got < n) return fail(kShortRead, target_, op);
  return kNoFailure;
}

}  // namespace zcf
