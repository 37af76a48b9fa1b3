#include "dump/note_windows.h"

#include "zcf/format.h"

namespace dump {

using zcf::Failure;

NoteWindows::NoteWindows(const zcf::FileWindow& walk) : walk_(walk) {}

bool NoteWindows::allocated() const {
  for (const auto& w : windows_) {
    if (!w.allocated()) return false;
  }
  return true;
}

void NoteWindows::attach(zcf::os::File file, uint64_t size) {
  for (auto& w : windows_) w.attach(file, size, zcf::Target::kZcfFile);
  for (auto& use : last_use_) use = 0;
  clock_ = 0;
}

Failure NoteWindows::get(uint64_t pos, const uint8_t** record) {
  if (walk_.holds(pos, zcf::kHeaderSize)) {
    const uint8_t* header = walk_.peek(pos);
    size_t size = zcf::kHeaderSize + zcf::decode_header(header).payload_length();
    if (walk_.holds(pos, size)) {
      *record = header;
      return zcf::kNoFailure;
    }
  }
  zcf::FileWindow& w = window_for(pos);
  const uint8_t* bytes;
  Failure failure = w.get(pos, zcf::kHeaderSize, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  size_t size = zcf::kHeaderSize + zcf::decode_header(bytes).payload_length();
  return w.get(pos, size, zcf::Op::kReadNote, record);
}

// The window that holds pos, else the one whose row pos continues, else the one used least
// recently.
zcf::FileWindow& NoteWindows::window_for(uint64_t pos) {
  ++clock_;
  size_t pick = kCount;
  for (size_t i = 0; i < kCount && pick == kCount; ++i) {
    if (windows_[i].holds(pos, zcf::kHeaderSize)) pick = i;
  }
  for (size_t i = 0; i < kCount && pick == kCount; ++i) {
    uint64_t end = windows_[i].end();
    if (end != 0 && end <= pos && pos - end < windows_[i].capacity()) pick = i;
  }
  if (pick == kCount) {
    pick = 0;
    for (size_t i = 1; i < kCount; ++i) {
      if (last_use_[i] < last_use_[pick]) pick = i;
    }
  }
  last_use_[pick] = clock_;
  return windows_[pick];
}

}  // namespace dump
