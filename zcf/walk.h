// The record walk: visits the records in file order, from position 4, reading one header at
// a time through a FileWindow. A live end record ends the walk; nothing behind it is read.
//
// The two tools test for the end of the file differently, and files in the field depend on
// both behaviours:
//   kBeforeHeader (dump): stop when the next record's position is not below the file size,
//     so a file without an end record whose records fill it exactly ends cleanly.
//   kBehindHeader (load): stop when the position just behind the header read last (0 before
//     the first) is at or beyond the file size, whatever that header's length says.
// Otherwise a header that is not wholly in the file is a short read, code 100.
//
// The dump reads a file that a load may commit to meanwhile, which makes the file grow and
// turns its end record into the first new city. So under kBeforeHeader a record that runs
// past the size the walk has (its header or its payload) makes the walk take the size once
// more before that counts: only a file still too short then is a short read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/format.h"

namespace zcf {

enum class EndTest { kBeforeHeader, kBehindHeader };

class RecordWalk {
 public:
  // `ahead`: when the window ends less than that many bytes behind a record's header, it is
  // refilled from the header, so that the record and what follows it up to `ahead` bytes
  // arrive in one read (see FileWindow::get_ahead).
  RecordWalk(FileWindow& window, EndTest end_test, size_t ahead = kHeaderSize)
      : window_(window), end_test_(end_test), ahead_(ahead < kHeaderSize ? kHeaderSize : ahead) {}

  // The walk ends before the record at `position`, or before any record behind it, as if
  // the file ended there: a walk over the same records as an earlier one ends where that one
  // ended. Set before the first next().
  void end_before(uint64_t position) { limit_ = position; }

  // Moves to the next record and reads its header. Returns false when the walk is over, or
  // has failed (then *failure is set). A live end record is not returned: it ends the walk
  // with met_live_end() true and position() at its header.
  bool next(Failure* failure);

  // Reads the current record's whole payload; *data is valid until the next call. The window
  // is the walk's own while it walks: only these calls may move it.
  Failure payload(const uint8_t** data) { return payload(Op::kReadPayload, data); }
  Failure payload(Op op, const uint8_t** data);

  const RecordHeader& header() const { return header_; }
  uint64_t position() const { return position_; }
  // Where the record after the current one begins.
  uint64_t next_position() const { return next_; }
  bool met_live_end() const { return met_live_end_; }
  // True when a header has been read at all.
  bool read_any() const { return read_position_ != 0; }

 private:
  bool next_slowly(Failure* failure);
  bool take_header(const uint8_t* bytes);
  void see_window() {
    view_start_ = window_.start();
    view_bytes_ = window_.bytes();
    view_ready_ = window_.end() < limit_ ? window_.end() : limit_;
  }
  bool runs_past(uint64_t size) const;
  void end_walk() {
    done_ = true;
    view_ready_ = 0;
  }

  FileWindow& window_;
  EndTest end_test_;
  size_t ahead_;
  uint64_t next_ = kFirstRecordPosition;
  uint64_t position_ = 0;
  uint64_t read_position_ = 0;
  RecordHeader header_;
  uint64_t limit_ = UINT64_MAX;
  bool done_ = false;
  bool met_live_end_ = false;
  bool size_taken_again_ = false;
  // The window as last seen: where it starts in the file and in memory, and where it ends
  // or the walk's limit, whichever comes first (0 once the walk is over).
  uint64_t view_start_ = 0;
  const uint8_t* view_bytes_ = nullptr;
  uint64_t view_ready_ = 0;
};

// Inline: a walk calls these once per record, and they are short.
//
// Fast path of next_slowly(): a header with `ahead` bytes behind it inside the window as last
// seen is not at the file's end under either test (the window never reaches past the file),
// nor at the walk's limit, and get_ahead() would hand out exactly those bytes, so the header
// is decoded in place.
inline bool RecordWalk::next(Failure* failure) {
  if (next_ + ahead_ > view_ready_) return next_slowly(failure);
  return take_header(view_bytes_ + (next_ - view_start_));
}

// The record whose header is at `bytes` becomes the current one; a live end record ends the
// walk there.
inline bool RecordWalk::take_header(const uint8_t* bytes) {
  header_ = decode_header(bytes);
  position_ = next_;
  read_position_ = next_ + kHeaderSize;
  next_ = next_record_position(next_, header_);
  if (header_.is_live_end()) {
    met_live_end_ = true;
    end_walk();
    return false;
  }
  return true;
}

// The record read last runs past `size`, or the header at the next position would.
inline bool RecordWalk::runs_past(uint64_t size) const {
  if (next_ < size) return size - next_ < kHeaderSize;
  return next_ > size && read_position_ != 0;
}

inline bool RecordWalk::next_slowly(Failure* failure) {
  if (done_) return false;
  if (next_ >= limit_) {
    end_walk();
    return false;
  }
  uint64_t size = window_.file_size();
  if (end_test_ == EndTest::kBeforeHeader && !size_taken_again_ && runs_past(size)) {
    size_taken_again_ = true;
    Failure f = window_.take_size_again();
    if (f) {
      *failure = f;
      end_walk();
      return false;
    }
    size = window_.file_size();
  }
  bool at_end = end_test_ == EndTest::kBeforeHeader ? next_ >= size : read_position_ >= size;
  if (at_end) {
    end_walk();
    return false;
  }
  const uint8_t* bytes;
  Failure f = window_.get_ahead(next_, kHeaderSize, ahead_, Op::kReadHeader, &bytes);
  if (f) {
    *failure = f;
    end_walk();
    return false;
  }
  see_window();
  return take_header(bytes);
}

inline Failure RecordWalk::payload(Op op, const uint8_t** data) {
  Failure f = window_.get(position_ + kHeaderSize, header_.payload_length(), op, data);
  see_window();
  return f;
}

}  // namespace zcf
