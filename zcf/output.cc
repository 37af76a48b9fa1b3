#include "zcf/output.h"

#include "zcf/io.h"

namespace zcf {

Output::Output(int fd, size_t capacity)
    : buffer_(new char[capacity]), capacity_(capacity), fd_(fd) {}

Failure Output::flush_and_reserve(size_t n, char** room) {
  if (capacity_ - used_ < n) {
    Failure failure = flush();
    if (failure) return failure;
  }
  *room = buffer_.get() + used_;
  return kNoFailure;
}

Failure Output::write(std::string_view text) {
  while (!text.empty()) {
    char* room;
    size_t n = text.size() < capacity_ ? text.size() : capacity_;
    Failure failure = reserve(n, &room);
    if (failure) return failure;
    std::memcpy(room, text.data(), n);
    advance(n);
    text.remove_prefix(n);
  }
  return kNoFailure;
}

Failure Output::flush() {
  size_t written = 0;
  Failure failure = write_all(fd_, buffer_.get(), used_, &written, Target::kStdout, true);
  used_ = 0;
  return failure;
}

}  // namespace zcf
