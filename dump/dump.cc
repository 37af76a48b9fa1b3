#include "dump/dump.h"

#include <unistd.h>

#include <cstring>

#include "dump/csv_writer.h"
#include "dump/note_index.h"
#include "zcf/city.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/io.h"
#include "zcf/report.h"
#include "zcf/walk.h"

namespace dump {
namespace {

using zcf::Failure;
using zcf::Op;
using zcf::Target;

constexpr size_t kWalkWindow = 1 << 18;

// The note of a city is fetched through windows apart from the walk's, so the walk keeps its
// place. Usually it lies right behind its city. Where note ids repeat it is the last note
// with the id, far on in the file, and the notes of consecutive cities then lie in a row
// there, with now and then one in another row (where the later note with the id was
// deleted, an earlier one counts). Each row keeps a window of its own, so a lookup in one
// never throws away the window of another: with a single window each such jump would read
// a whole window twice.
//
// A note right behind its city is most often in the walk's window already: it is taken from
// there, which reads nothing and leaves the walk's window as it is.
class NoteWindows {
 public:
  NoteWindows(int fd, uint64_t size, const zcf::FileWindow& walk) : walk_(walk) {
    for (auto& w : windows_) w.attach(fd, size, Target::kZcfFile);
  }

  // Points *record at the whole note record whose header is at pos.
  Failure get(uint64_t pos, const uint8_t** record) {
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
    Failure failure = w.get(pos, zcf::kHeaderSize, Op::kReadNote, &bytes);
    if (failure) return failure;
    size_t size = zcf::kHeaderSize + zcf::decode_header(bytes).payload_length();
    return w.get(pos, size, Op::kReadNote, record);
  }

 private:
  static constexpr size_t kCount = 4;

  // The window that holds pos, else the one whose row pos continues, else the one used
  // least recently.
  zcf::FileWindow& window_for(uint64_t pos) {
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

  zcf::FileWindow windows_[kCount] = {zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                      zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                      zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                      zcf::FileWindow(zcf::FileWindow::kMinCapacity)};
  const zcf::FileWindow& walk_;
  uint64_t last_use_[kCount] = {};
  uint64_t clock_ = 0;
};

Failure index_notes(zcf::FileWindow& file, NoteIndex& index) {
  index.clear();
  zcf::RecordWalk walk(file, zcf::EndTest::kBeforeHeader);
  Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind == zcf::KIND_NOTE && h.live()) index.set(h.id, walk.position());
  }
  return failure;
}

// The note record of a city's note id, or nullptr when no live note has that id.
Failure find_note(NoteWindows& notes, const NoteIndex& index, int16_t note_id,
                  const uint8_t** record) {
  *record = nullptr;
  uint64_t position = index.find(static_cast<uint16_t>(note_id));
  if (position == 0) return zcf::kNoFailure;
  return notes.get(position, record);
}

Failure write_note(const uint8_t* record, zcf::Output& out) {
  char* room;
  if (record == nullptr) {
    Failure failure = out.reserve(kNoteNotFound.size() + kLineEnd.size(), &room);
    if (failure) return failure;
    std::memcpy(room, kNoteNotFound.data(), kNoteNotFound.size());
    std::memcpy(room + kNoteNotFound.size(), kLineEnd.data(), kLineEnd.size());
    out.advance(kNoteNotFound.size() + kLineEnd.size());
    return zcf::kNoFailure;
  }
  size_t size = zcf::decode_header(record).payload_length();
  Failure failure = out.reserve(2 * size + 4, &room);
  if (failure) return failure;
  out.advance(write_note_column(record + zcf::kHeaderSize, size, room));
  return zcf::kNoFailure;
}

Failure write_cities(zcf::FileWindow& file, NoteWindows& notes, const NoteIndex& index,
                     zcf::Output& out) {
  zcf::RecordWalk walk(file, zcf::EndTest::kBeforeHeader);
  Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind != zcf::KIND_CITY || !h.live()) continue;
    const uint8_t* payload;
    failure = walk.payload(&payload);
    if (failure) return failure;
    zcf::CityRecord city{payload, h.payload_length()};
    int16_t note_id = city.note_id();
    // The note is fetched before the line is begun, so a stop request met there ends the
    // dump between lines; loaded again, a half line would be a city without its note.
    const uint8_t* note = nullptr;
    Failure note_read = zcf::kNoFailure;
    if (note_id != zcf::NO_NOTE) note_read = find_note(notes, index, note_id, &note);
    if (note_read.code == zcf::kInterrupted) return note_read;
    char* room;
    failure = out.reserve(kMaxColumnsBytes + kLineEnd.size(), &room);
    if (failure) return failure;
    size_t n = write_value_columns(city, room);
    if (note_id == zcf::NO_NOTE) {
      std::memcpy(room + n, kLineEnd.data(), kLineEnd.size());
      out.advance(n + kLineEnd.size());
      continue;
    }
    // A failed note read is reported right behind the columns, on the same line.
    out.advance(n);
    if (note_read) return note_read;
    failure = write_note(note, out);
    if (failure) return failure;
  }
  return failure;
}

}  // namespace

Failure dump_cities(int fd, uint64_t size, zcf::Output& out) {
  zcf::FileWindow file(kWalkWindow);
  file.attach(fd, size, Target::kZcfFile);
  NoteWindows notes(fd, size, file);
  NoteIndex index;
  Failure failure = index_notes(file, index);
  if (failure) return failure;
  return write_cities(file, notes, index, out);
}

int run(int argc, const char* const* argv, int out_fd) {
  zcf::Output out(out_fd, size_t{1} << 18);
  if (Failure failure = zcf::check_open(out_fd)) return failure.code;
  if (argc != 2) {
    return zcf::finish(out, out.write("usage: zcfdump ZCFfile\r\n  dumps Zenolan data\r\n"));
  }
  int fd;
  uint64_t size;
  Failure failure = zcf::open_existing(argv[1], false, Target::kZcfFile, &fd, &size);
  if (failure) return zcf::finish_not_found(out, "ZCF file not found: ", argv[1], failure);
  failure = dump_cities(fd, size, out);
  ::close(fd);
  return zcf::finish(out, failure);
}

}  // namespace dump
