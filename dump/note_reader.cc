// Where a note is read when it is not in a window already: the cache, a window of a row, or
// a read of the note alone (dump/note_reader.h).
#include "dump/note_reader.h"

#include "zcf/city.h"
#include "zcf/format.h"

namespace dump {

using zcf::Failure;

NoteReader::NoteReader(const zcf::FileWindow& walk_window, const NoteIndex& index)
    : walk_window_(walk_window), index_(index) {
  // Notes read alone fill their window only in part, and a window for rows may go unused in
  // a small file: their pages are the tool's from the start, whatever the file.
  alone_window_.touch();
  for (auto& window : row_windows_) window.touch();
}

bool NoteReader::allocated() const {
  for (const auto& window : row_windows_) {
    if (!window.allocated()) return false;
  }
  return alone_window_.allocated() && cache_.allocated();
}

void NoteReader::attach(zcf::os::File file, uint64_t size) {
  for (auto& window : row_windows_) window.attach(file, size, zcf::Target::kZcfFile);
  alone_window_.attach(file, size, zcf::Target::kZcfFile);
  cache_.clear();
  file_size_ = size;
  for (auto& use : last_use_) use = 0;
  clock_ = 0;
}

// A note in neither the walk's window nor a row's: from the cache, or read.
Failure NoteReader::get_elsewhere(uint64_t pos, uint64_t next, const uint8_t** record) {
  if ((*record = cache_.find(pos)) != nullptr) return zcf::kNoFailure;
  return crowded(pos, next) ? read_row(pos, record) : read_alone(pos, record);
}

// True when at least kCrowd of the notes that the next kLookahead cities with notes ask for
// (as far as the walk's window holds those cities) lie in the kMinCapacity bytes after pos.
// Only a guess at what is cheaper: either answer fetches the same record.
bool NoteReader::crowded(uint64_t pos, uint64_t next) const {
  const uint64_t row_end = pos + zcf::FileWindow::kMinCapacity;
  size_t asked = 0;
  size_t near = 0;
  // A bounded look: a window full of records that are no cities must not cost a long walk
  // for every note.
  for (size_t seen = 0; seen < kLookaheadRecords && asked < kLookahead && near < kCrowd &&
                        walk_window_.holds(next, zcf::kHeaderSize);
       ++seen) {
    zcf::RecordHeader h = zcf::decode_header(walk_window_.peek(next));
    if (h.is_live_end()) break;
    size_t payload = h.payload_length();
    if (h.kind == zcf::RecordKind::KIND_CITY && h.live() &&
        walk_window_.holds(next + zcf::kHeaderSize, payload)) {
      zcf::CityRecord city{walk_window_.peek(next + zcf::kHeaderSize), payload};
      int16_t id = city.note_id();
      uint64_t at = id == zcf::NO_NOTE ? 0 : index_.find(static_cast<uint16_t>(id));
      if (at != 0) {
        ++asked;
        if (at > pos && at < row_end) ++near;
      }
    }
    next = zcf::next_record_position(next, h);
  }
  return near >= kCrowd;
}

// A window from pos on: the one whose row pos continues, else the one used least recently.
Failure NoteReader::read_row(uint64_t pos, const uint8_t** record) {
  size_t pick = kRows;
  for (size_t i = 0; i < kRows && pick == kRows; ++i) {
    uint64_t end = row_windows_[i].end();
    if (end != 0 && end <= pos && pos - end < row_windows_[i].capacity()) pick = i;
  }
  if (pick == kRows) {
    pick = 0;
    for (size_t i = 1; i < kRows; ++i) {
      if (last_use_[i] < last_use_[pick]) pick = i;
    }
  }
  last_use_[pick] = clock_;
  zcf::FileWindow& window = row_windows_[pick];
  const uint8_t* bytes;
  Failure failure = window.get(pos, zcf::kHeaderSize, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  size_t size = zcf::kHeaderSize + zcf::decode_header(bytes).payload_length();
  return window.get(pos, size, zcf::Op::kReadNote, record);
}

// The record alone: kProbe bytes (fewer at the end of the file), then the rest if it is
// longer; kept in the cache when it is small enough.
Failure NoteReader::read_alone(uint64_t pos, const uint8_t** record) {
  size_t probe = pos < file_size_ && file_size_ - pos < kProbe
                     ? static_cast<size_t>(file_size_ - pos)
                     : kProbe;
  if (probe < zcf::kHeaderSize) probe = zcf::kHeaderSize;  // then a short read, as it must be
  const uint8_t* bytes;
  Failure failure = alone_window_.get_exact(pos, probe, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  size_t size = zcf::kHeaderSize + zcf::decode_header(bytes).payload_length();
  failure = alone_window_.get_exact(pos, size, zcf::Op::kReadNote, &bytes);
  if (failure) return failure;
  *record = size <= NoteCache::kMaxKept ? cache_.keep(pos, bytes, size) : bytes;
  return zcf::kNoFailure;
}

}  // namespace dump
