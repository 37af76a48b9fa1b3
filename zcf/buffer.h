// A tool's fixed buffers: a plain one, and one that owns the read slack a block scan needs
// behind its data. Every buffer is taken once, when the tool starts, before it opens
// anything: a tool that cannot have its memory ends at once with code 8, never later in the
// middle of its files, and never with an abort message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "zcf/byte_block.h"
#include "zcf/os.h"

namespace zcf {

class Buffer {
 public:
  explicit Buffer(size_t size, os::Use use = os::Use::kInParts)
      : data_(static_cast<uint8_t*>(os::allocate(size, use))) {
    if (data_ != nullptr) size_ = size;
  }
  ~Buffer() { os::release(data_); }
  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer& operator=(Buffer&&) = delete;

  bool allocated() const { return data_ != nullptr; }
  // Writes zeros over the whole buffer, so that all its pages are the tool's from the start:
  // for a buffer that a small file would fill only in part, this keeps the tool's memory the
  // same whatever its files.
  void touch() {
    if (data_ != nullptr) std::memset(data_, 0, size_);
  }
  uint8_t* data() const { return data_; }
  char* chars() const { return reinterpret_cast<char*>(data_); }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// A buffer of `size` bytes for data, behind which lie kMaxBlockSize more readable bytes that
// belong to it, so that a scan in blocks may load a whole block at the data's end. Whoever
// fills it says where the data ends (end_data_at()), which zeroes the slack there: a scan
// then meets zeros, never bytes not yet written.
class SlackBuffer {
 public:
  explicit SlackBuffer(size_t size, os::Use use = os::Use::kInParts)
      : buffer_(size + kMaxBlockSize, use) {}

  bool allocated() const { return buffer_.allocated(); }
  void touch() { buffer_.touch(); }
  uint8_t* data() const { return buffer_.data(); }
  char* chars() const { return buffer_.chars(); }
  // The bytes for data, the slack not counted.
  size_t size() const { return buffer_.allocated() ? buffer_.size() - kMaxBlockSize : 0; }
  // Zeroes the kMaxBlockSize bytes from n on (n <= size()).
  void end_data_at(size_t n) { std::memset(buffer_.data() + n, 0, kMaxBlockSize); }

 private:
  Buffer buffer_;
};

// The same for a member array of n bytes: the slack is zeros from the start.
template <size_t n>
struct SlackArray {
  char bytes[n + kMaxBlockSize] = {};
};

// The failure of a tool whose buffers could not all be had.
inline Failure no_memory() {
  return fail(kNotEnoughMemory, Target::kNoFile, Op::kAllocate);
}

}  // namespace zcf
