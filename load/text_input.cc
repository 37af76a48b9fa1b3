// The text's buffer and its refills (load/text_input.h), which run once a chunk.
#include "load/text_input.h"

#include <cstring>

namespace load {

using zcf::Failure;
using zcf::Target;
namespace {

constexpr uint8_t kCtrlZ = 26;
constexpr uint8_t kLfByte = 10;

}  // namespace

TextInput::TextInput(size_t buffer_size)
    : buf_(buffer_size > 0 ? buffer_size : 1), capacity_(buf_.size()) {}

void TextInput::attach(zcf::os::File file) {
  file_ = file;
  pos_ = 0;
  end_ = 0;
  chunk_start_ = 0;
  done_ = false;
  failure_ = zcf::kNoFailure;
}

bool TextInput::refill() {
  if (done_) return false;
  if (listener_ != nullptr && end_ != 0) listener_->text_taken(buf_.data(), end_, chunk_start_);
  chunk_start_ += end_;
  pos_ = 0;
  end_ = 0;
  size_t got = 0;
  Failure failure = zcf::os::read_some(file_, buf_.data(), capacity_, &got, Target::kTextFile,
                                       zcf::Op::kReadText);
  if (failure) {
    failure_ = failure;
    done_ = true;
    return false;
  }
  if (got == 0) {
    done_ = true;
    return false;
  }
  // Never bytes not yet written behind the chunk, for the scans that read a block past it.
  buf_.end_data_at(got);
  if (listener_ != nullptr) listener_->text_read(buf_.data(), got, chunk_start_);
  // Cutting the chunk at a byte 26 keeps the per-character path free of that test.
  if (const void* stop = std::memchr(buf_.data(), kCtrlZ, got)) {
    got = static_cast<size_t>(static_cast<const uint8_t*>(stop) - buf_.data());
    done_ = true;
    if (listener_ != nullptr) listener_->heard(ReadEvent::kCtrlZ, chunk_start_ + got, -1);
  }
  end_ = got;
  return got > 0;
}

// A byte at a time, as the reader's rule form reads: a line skipped is mostly its line end.
void TextInput::skip_line() {
  while (!at_end()) {
    if (read() == kLfByte) return;
  }
}

}  // namespace load
