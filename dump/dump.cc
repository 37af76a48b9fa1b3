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

constexpr size_t kWalkWindow = 1 << 20;
// Notes are fetched one at a time; a window of one largest record keeps nearby notes cached.
constexpr size_t kNoteWindow = 1 << 17;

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

Failure write_note(zcf::FileWindow& notes, const NoteIndex& index, int16_t note_id,
                   zcf::Output& out) {
  char* room;
  uint64_t position = index.find(static_cast<uint16_t>(note_id));
  if (position == 0) {
    Failure failure = out.reserve(kNoteNotFound.size() + kLineEnd.size(), &room);
    if (failure) return failure;
    std::memcpy(room, kNoteNotFound.data(), kNoteNotFound.size());
    std::memcpy(room + kNoteNotFound.size(), kLineEnd.data(), kLineEnd.size());
    out.advance(kNoteNotFound.size() + kLineEnd.size());
    return zcf::kNoFailure;
  }
  const uint8_t* bytes;
  Failure failure = notes.get(position, zcf::kHeaderSize, Op::kReadNote, &bytes);
  if (failure) return failure;
  size_t size = zcf::decode_header(bytes).payload_length();
  failure = notes.get(position + zcf::kHeaderSize, size, Op::kReadNote, &bytes);
  if (failure) return failure;
  failure = out.reserve(2 * size + 4, &room);
  if (failure) return failure;
  out.advance(write_note_column(bytes, size, room));
  return zcf::kNoFailure;
}

Failure write_cities(zcf::FileWindow& file, zcf::FileWindow& notes, const NoteIndex& index,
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
    char* room;
    failure = out.reserve(kMaxColumnsBytes + kLineEnd.size(), &room);
    if (failure) return failure;
    size_t n = write_value_columns(city, room);
    int16_t note_id = city.note_id();
    if (note_id == zcf::NO_NOTE) {
      std::memcpy(room + n, kLineEnd.data(), kLineEnd.size());
      out.advance(n + kLineEnd.size());
      continue;
    }
    // The columns stand in the output before the note is read: a failed note read is
    // reported right behind them, on the same line.
    out.advance(n);
    failure = write_note(notes, index, note_id, out);
    if (failure) return failure;
  }
  return failure;
}

}  // namespace

Failure dump_cities(int fd, uint64_t size, zcf::Output& out) {
  zcf::FileWindow file(kWalkWindow);
  zcf::FileWindow notes(kNoteWindow);
  file.attach(fd, size, Target::kZcfFile);
  notes.attach(fd, size, Target::kZcfFile);
  NoteIndex index;
  Failure failure = index_notes(file, index);
  if (failure) return failure;
  return write_cities(file, notes, index, out);
}

int run(int argc, const char* const* argv, int out_fd) {
  zcf::Output out(out_fd);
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
