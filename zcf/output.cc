// Standard output (zcf/output.h): writing the buffer out, making space in it, and a text
// written through it in pieces of at most the buffer's size.
#include "zcf/output.h"

namespace zcf {

Output::Output(os::File file, size_t capacity)
    : buffer_(capacity), capacity_(buffer_.size()), file_(file) {}

Failure Output::flush_and_reserve(size_t n, char** destination) {
  if (capacity_ - used_ < n) {
    Failure failure = flush();
    if (failure) return failure;
  }
  *destination = buffer_.chars() + used_;
  return kNoFailure;
}

Failure Output::write(std::string_view text) {
  if (capacity_ == 0) return no_memory();
  while (!text.empty()) {
    char* destination;
    size_t n = text.size() < capacity_ ? text.size() : capacity_;
    Failure failure = reserve(n, &destination);
    if (failure) return failure;
    std::memcpy(destination, text.data(), n);
    advance(n);
    text.remove_prefix(n);
  }
  return kNoFailure;
}

Failure Output::flush() {
  size_t written = 0;
  Failure failure = os::write_all(file_, buffer_.data(), used_, &written, Target::kStdout);
  used_ = 0;
  return failure;
}

}  // namespace zcf
