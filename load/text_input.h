// The city CSV text as a stream of characters, read through a buffer.
//
// The text ends at the file's physical end or at its first byte 26 (Ctrl-Z), whichever comes
// first; nothing behind a byte 26 is ever read. A byte 0 is delivered as "no character", so it
// is never stored, but it is still a byte of the text: it does not end it.
//
// A failed read (a stop request included) is remembered, and from then on the text behaves
// as if it had ended: the reader above, which takes one character at a time, finishes its
// step and hands the failure up as its result.
#pragma once

#include <cstddef>
#include <cstdint>

#include "load/read_listener.h"
#include "zcf/buffer.h"
#include "zcf/byte_block.h"
#include "zcf/failure.h"
#include "zcf/os.h"

namespace load {

// What reading gives at the end of the text or for a byte 0.
inline constexpr int kNoChar = -1;

class TextInput {
 public:
  static constexpr size_t kDefaultBufferSize = 64 * 1024;

  explicit TextInput(size_t buffer_size = kDefaultBufferSize);

  bool allocated() const { return buf_.allocated(); }
  // Reads from `file`, which stays open and owned by the caller, from its current position.
  void attach(zcf::os::File file);

  // Tells `listener` (none: nullptr) of each byte 0, the byte 26, and each chunk read and
  // taken.
  void listen(ReadListener* listener) { listener_ = listener; }

  // The next byte as 1..255, or kNoChar at the end of the text and for a byte 0.
  int read() {
    if (pos_ == end_ && !refill()) return kNoChar;
    int byte = buf_.data()[pos_++];
    if (byte != 0) return byte;
    if (listener_ != nullptr) listener_->heard(ReadEvent::kZeroByte, position() - 1, -1);
    return kNoChar;
  }

  // Where the next byte is, counted from the text's start.
  uint64_t position() const { return chunk_start_ + pos_; }

  // True when no byte is left before the end of the text. May read (and block) to find out.
  bool at_end() { return pos_ == end_ && !refill(); }

  // The bytes already read from the file and not yet taken, without reading more: the
  // reader's fast form may look at them and take a run of them at once with skip(), as n
  // calls of read() would.
  // Behind them lie kMaxBlockSize more readable bytes (zeros or stale bytes, never part of the
  // text), so that a scan in blocks may load a whole block at their end.
  const uint8_t* buffered(size_t* n) const {
    *n = end_ - pos_;
    return buf_.data() + pos_;
  }
  void skip(size_t n) { pos_ += n; }

  // Reads up to and including the next LF, or to the end of the text.
  void skip_line();

  zcf::Failure failure() const { return failure_; }

 private:
  // Loads the next chunk; false at the end of the text (or after a failure).
  bool refill();

  zcf::os::File file_;
  zcf::SlackBuffer buf_;
  size_t capacity_;
  size_t pos_ = 0;
  size_t end_ = 0;
  uint64_t chunk_start_ = 0;  // the text's position of the buffer's first byte
  ReadListener* listener_ = nullptr;
  bool done_ = false;  // the file is exhausted, failed, or its byte 26 is in the buffer
  zcf::Failure failure_{};
};

}  // namespace load
