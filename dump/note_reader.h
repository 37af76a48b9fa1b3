// Where the dump reads the note a city refers to: through windows and a cache apart from the
// walk's window, so the walk keeps its place.
//
// A note usually lies right behind its city, in the walk's window already: it is taken from
// there, which reads nothing. Where note ids repeat, a city's note is the last live note with
// its id, far on in the file, and the notes of consecutive cities then lie in a row there,
// a few hundred bytes apart: a window read there serves dozens of cities. Now and then one
// lies elsewhere, alone (where the later note with its id was deleted, an earlier one
// counts): a whole window read for it would serve that city only, so it is read alone and
// kept (dump/note_cache.h), since the next round of ids asks for it again.
//
// Which of the two a note is, the cities that come next tell: the walk's window holds them
// already, and the note index says where their notes are. When enough of those lie in the
// kMinCapacity bytes that follow the note (what a window read from the note holds, whatever
// the file), a window is read from the note on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dump/note_cache.h"
#include "dump/note_index.h"
#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/os.h"

namespace dump {

class NoteReader {
 public:
  NoteReader(const zcf::FileWindow& walk_window, const NoteIndex& index);

  bool allocated() const;
  void attach(zcf::os::File file, uint64_t size);

  // Points *record at the whole note record whose header is at pos, for a city whose walk
  // goes on at `next`. Behind the record lie kMaxBlockSize readable bytes. Inline, for the
  // common case: the note in the walk's window or in a window of a row, which reads nothing.
  zcf::Failure get(uint64_t pos, uint64_t next, const uint8_t** record) {
    ++clock_;
    if ((*record = held_record(walk_window_, pos)) != nullptr) return zcf::kNoFailure;
    for (size_t i = 0; i < kRows; ++i) {
      if ((*record = held_record(row_windows_[i], pos)) != nullptr) {
        last_use_[i] = clock_;
        return zcf::kNoFailure;
      }
    }
    return get_elsewhere(pos, next, record);
  }

 private:
  static constexpr size_t kRows = 2;
  // Of the notes the next kLookahead cities with notes ask for, at least kCrowd in the
  // kMinCapacity bytes after a note make it worth reading a window from there.
  static constexpr size_t kLookahead = 32;
  static constexpr size_t kCrowd = 8;
  // The records looked at for them, at most.
  static constexpr size_t kLookaheadRecords = 8 * kLookahead;
  // A note read alone is read with this many bytes, which holds most notes whole.
  static constexpr size_t kProbe = 512;

  // The whole record at pos when the window holds it; nullptr otherwise.
  static const uint8_t* held_record(const zcf::FileWindow& window, uint64_t pos) {
    if (!window.holds(pos, zcf::kHeaderSize)) return nullptr;
    const uint8_t* header = window.peek(pos);
    size_t size = zcf::kHeaderSize + zcf::decode_header(header).payload_length();
    return window.holds(pos, size) ? header : nullptr;
  }
  zcf::Failure get_elsewhere(uint64_t pos, uint64_t next, const uint8_t** record);
  bool crowded(uint64_t pos, uint64_t next) const;
  zcf::Failure read_row(uint64_t pos, const uint8_t** record);
  zcf::Failure read_alone(uint64_t pos, const uint8_t** record);

  zcf::FileWindow row_windows_[kRows] = {zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                         zcf::FileWindow(zcf::FileWindow::kMinCapacity)};
  zcf::FileWindow alone_window_{zcf::FileWindow::kMinCapacity};
  NoteCache cache_;
  const zcf::FileWindow& walk_window_;
  const NoteIndex& index_;
  uint64_t file_size_ = 0;
  uint64_t last_use_[kRows] = {};
  uint64_t clock_ = 0;
};

}  // namespace dump
