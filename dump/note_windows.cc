// Reading a note for a city through the note windows and the cache (dump/note_windows.h).
#include "dump/note_windows.h"

#include "zcf/city.h"
#include "zcf/format.h"

namespace dump {

using zcf::Failure;

NoteWindows::NoteWindows(const zcf::FileWindow& walk, const NoteIndex& index)
    : walk_(walk), index_(index) {
  // Notes read alone fill their window only in part, and a window for rows may go unused in
  // a small file: their pages are the tool's from the start, whatever the file.
  alone_.touch();
  for (auto& w : rows_) w.touch();
}

bool NoteWindows::allocated() const {
  for (const auto& w : rows_) {
    if (!w.allocated()) return false;
  }
  return alone_.allocated() && cache_.allocated();
}

void NoteWindows::attach(zcf::os::File file, uint64_t size) {
  for (auto& w : rows_) w.attach(file, size, zcf::Target::kZcfFile);
  alone_.attach(file, size, zcf::Target::kZcfFile);
  cache_.clear();
  file_size_ = size;
  for (auto& use : last_use_) use = 0;
  clock_ = 0;
}

// A note in neither the walk's window nor a row's: from the cache, or read.
Failure NoteWindows::get_elsewhere(uint64_t pos, uint64_t next, const uint8_t** record) {
  if ((*record = cache_.find(pos)) != nullptr) return zcf::kNoFailure;
  return crowded(pos, next) ? read_row(pos, record) : read_alone(pos, record);
}

// True when at least kCrowd of the notes that the next kLookahead cities with notes ask for
// (as far as the walk's window holds those cities) lie within a window's reach after pos.
// Only a guess at what is cheaper: either answer fetches the same record.
bool NoteWindows::crowded(uint64_t pos, uint64_t next) const {
  const uint64_t reach = pos + zcf::FileWindow::kMinCapacity;
  size_t asked = 0;
  size_t near = 0;
  // A bounded look: a window full of records that are no cities must not cost a long walk
  // for every note.
  for (size_t seen = 0; seen < kLookaheadRecords && asked < kLookahead && near < kCrowd &&
                        walk_.holds(next, zcf::kHeaderSize);
       ++seen) {
    zcf::RecordHeader h = zcf::decode_header(walk_.peek(next));
    if (h.is_live_end()) break;
    size_t payload = h.payload_length();
    if (h.kind == zcf::RecordKind::KIND_CITY && h.live() &&
        walk_.holds(next + zcf::kHeaderSize, payload)) {
      zcf::CityRecord city{walk_.peek(next + zcf::kHeaderSize), payload};
      int16_t id = city.note_id();
      uint64_t at = id == zcf::NO_NOTE ? 0 : index_.find(static_cast<uint16_t>(id));
      if (at != 0) {
        ++asked;
        if (at > pos && at < reach) ++near;
      }
    }
    next = zcf::next_record_position(next, h);
  }
  return near >= kCrowd;
}

// A window from pos on: the one whose row pos continues, else the one used least recently.
Failure NoteWindows::read_row(uint64_t pos, const uint8_t** record) {
  size_t pick = kRows;
  for (size_t i = 0; i < kRows && pick == kRows; ++i) {
    uint64_t end = rows_[i].end();
    if (end != 0 && end <= pos && pos - end < rows_[i].capacity()) pick = i;
  }
  if (pick == kRows) {
    pick = 0;
    for (size_t i = 1; i < kRows; ++i) {
      if (last_use_[i] < last_use_[pick]) pick = i;
    }
  }
  last_use_[pick] = clock_;
  zcf::FileWindow& w = rows_[pick];
  const uint8_t* bytes;
  Failure failure = w.get(pos, zcf::kHeaderSize, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  size_t size = zcf::kHeaderSize + zcf::decode_header(bytes).payload_length();
  return w.get(pos, size, zcf::Op::kReadNote, record);
}

// The record alone: kProbe bytes (fewer at the end of the file), then the rest if it is
// longer; kept in the cache when it is small enough.
Failure NoteWindows::read_alone(uint64_t pos, const uint8_t** record) {
  size_t probe = pos < file_size_ && file_size_ - pos < kProbe
                     ? static_cast<size_t>(file_size_ - pos)
                     : kProbe;
  if (probe < zcf::kHeaderSize) probe = zcf::kHeaderSize;  // then a short read, as it must be
  const uint8_t* bytes;
  Failure failure = alone_.get_exact(pos, probe, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  size_t size = zcf::kHeaderSize + zcf::decode_header(bytes).payload_length();
  failure = alone_.get_exact(pos, size, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  *record = size <= NoteCache::kMaxKept ? cache_.keep(pos, bytes, size) : bytes;
  return zcf::kNoFailure;
}

}  // namespace dump
