// Standard output through one large buffer, written out when full and at the end. Callers
// reserve space for a whole piece (a city line) and fill it in place, so the hot path makes
// no call per byte and no system call per record.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "zcf/buffer.h"
#include "zcf/failure.h"
#include "zcf/os.h"

namespace zcf {

class Output {
 public:
  Output(os::File file, size_t capacity);

  // False when the buffer could not be had: nothing may be written then but a report.
  bool allocated() const { return buffer_.allocated(); }

  // Sets *destination to space for at least n bytes (n <= capacity), writing out what is
  // buffered first when needed; the caller then advances by what it filled. Inline: it is
  // asked once per line and nearly always has the space.
  Failure reserve(size_t n, char** destination) {
    if (capacity_ - used_ < n) return flush_and_reserve(n, destination);
    *destination = buffer_.chars() + used_;
    return kNoFailure;
  }
  void advance(size_t n) { used_ += n; }

  Failure write(std::string_view text);
  // Writes out everything buffered. After a failure the buffer is dropped.
  Failure flush();

  os::File file() const { return file_; }

 private:
  Failure flush_and_reserve(size_t n, char** destination);

  Buffer buffer_;
  size_t capacity_;
  size_t used_ = 0;
  os::File file_;
};

}  // namespace zcf
