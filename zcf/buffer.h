// One of a tool's fixed buffers. Every buffer is taken once, when the tool starts, before it
// opens anything: a tool that cannot have its memory ends at once with code 8, never later
// in the middle of its files, and never with an abort message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "zcf/os.h"

namespace zcf {

class Buffer {
 public:
  explicit Buffer(size_t size) : data_(static_cast<uint8_t*>(os::allocate(size))) {
    if (data_ != nullptr) size_ = size;
  }
  ~Buffer() { os::release(data_); }
  Buffer(Buffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  Buffer& operator=(Buffer&&) = delete;

  bool allocated() const { return data_ != nullptr; }
  uint8_t* data() const { return data_; }
  char* chars() const { return reinterpret_cast<char*>(data_); }
  size_t size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// The failure of a tool whose buffers could not all be had.
inline Failure no_memory() {
  return fail(kNotEnoughMemory, Target::kNoFile, Op::kAllocate);
}

}  // namespace zcf
