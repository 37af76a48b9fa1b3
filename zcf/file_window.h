// A read window over a file: a fixed buffer, taken once, refilled by positioned reads as a
// reader moves on. Every read is checked against the file size taken when the file was
// opened (or taken again, see take_size_again()), and against what the read delivers (the file may
// shrink meanwhile): bytes that do not exist are a short read, code 100, never undefined behaviour.
// A file that shrinks under a memory map would end the process instead, which is why the tools
// never map a file.
//
// Behind the bytes it holds, a window keeps kMaxBlockSize more bytes readable (stale ones, or
// zeros), so that the scans that work in blocks (zcf/byte_block.h) may load a whole block at
// the end of a record; what they read there never counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/buffer.h"
#include "zcf/byte_block.h"
#include "zcf/failure.h"
#include "zcf/format.h"
#include "zcf/os.h"

namespace zcf {

class FileWindow {
 public:
  // Windows must hold the largest record: a header and a 65535-byte payload.
  static constexpr size_t kMinCapacity = kHeaderSize + kMaxPayload;

  explicit FileWindow(size_t capacity);

  bool allocated() const { return buffer_.allocated(); }
  // See Buffer::touch().
  void touch() { buffer_.touch(); }

  void attach(os::File file, uint64_t file_size, Target target);
  uint64_t file_size() const { return file_size_; }
  // Takes the file's size again, for a reader that meets a record running past the size it
  // has: the file may have grown since. A file that shrank keeps the size it had, so that the
  // window still never reaches past it; reads of what vanished are short reads as before.
  Failure take_size_again();

  // Makes the n bytes at pos readable (n <= capacity) and points *data at them; the pointer
  // stays valid until the next call. Fails with code 100 when any of them is missing.
  // Inline, since a walk asks once per record and nearly always finds the bytes at hand.
  Failure get(uint64_t pos, size_t n, Op op, const uint8_t** data) {
    if (!holds(pos, n)) return get_uncached(pos, n, capacity_, op, data);
    *data = peek(pos);
    return kNoFailure;
  }

  // As get(), and the window is also refilled from pos when it ends less than `ahead` bytes
  // behind pos before the file does: what follows pos up to `ahead` bytes then arrives in
  // the same read, instead of a read of its own later.
  Failure get_ahead(uint64_t pos, size_t n, size_t ahead, Op op, const uint8_t** data) {
    if (holds(pos, n) && (end() - pos >= ahead || end() == file_size_)) {
      *data = peek(pos);
      return kNoFailure;
    }
    return get_uncached(pos, n, capacity_, op, data);
  }

  // As get(), but a refill reads only the n bytes: for a record that stands alone, where the
  // rest of a full window would be read for nothing.
  Failure get_exact(uint64_t pos, size_t n, Op op, const uint8_t** data) {
    if (!holds(pos, n)) return get_uncached(pos, n, n, op, data);
    *data = peek(pos);
    return kNoFailure;
  }

  // True when the n bytes at pos are in the window: get() then reads nothing. The window
  // never reaches past the file size, so they are in the file too.
  bool holds(uint64_t pos, size_t n) const {
    return pos >= window_start_ && pos - window_start_ <= window_size_ &&
           n <= window_size_ - (pos - window_start_);
  }
  // The bytes at pos, which holds(pos, n) has found in the window; reads nothing.
  const uint8_t* peek(uint64_t pos) const { return buffer_.data() + (pos - window_start_); }
  // Where the bytes in the window start and end in the file, and where they start in memory.
  uint64_t start() const { return window_start_; }
  uint64_t end() const { return window_start_ + window_size_; }
  const uint8_t* bytes() const { return buffer_.data(); }
  size_t capacity() const { return capacity_; }

 private:
  // Refills the window from pos with up to `want` bytes (n <= want <= capacity).
  Failure get_uncached(uint64_t pos, size_t n, size_t want, Op op, const uint8_t** data);
  Failure refill(uint64_t pos, size_t n, size_t want, Op op);

  SlackBuffer buffer_;
  size_t capacity_;
  os::File file_;
  uint64_t file_size_ = 0;
  Target target_ = Target::kZcfFile;
  uint64_t window_start_ = 0;
  size_t window_size_ = 0;
};

}  // namespace zcf
