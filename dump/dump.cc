#include "dump/dump.h"

#include <cstring>

#include "dump/csv_writer.h"
#include "dump/note_index.h"
#include "dump/note_windows.h"
#include "zcf/city.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/os.h"
#include "zcf/report.h"
#include "zcf/walk.h"

namespace dump {
namespace {

using zcf::Failure;
using zcf::Op;
using zcf::Target;

Failure index_notes(zcf::FileWindow& file, NoteIndex& index) {
  index.clear();
  zcf::RecordWalk walk(file, zcf::EndTest::kBeforeHeader);
  Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind == zcf::RecordKind::KIND_NOTE && h.live()) index.set(h.id, walk.position());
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
    if (h.kind != zcf::RecordKind::KIND_CITY || !h.live()) continue;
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

bool Dumper::allocated() const {
  return walk.allocated() && notes.allocated() && index.allocated();
}

Failure dump_cities(Dumper& dumper, zcf::os::File file, uint64_t size, zcf::Output& out) {
  dumper.walk.attach(file, size, Target::kZcfFile);
  dumper.notes.attach(file, size);
  Failure failure = index_notes(dumper.walk, dumper.index);
  if (failure) return failure;
  return write_cities(dumper.walk, dumper.notes, dumper.index, out);
}

int run(int argc, const char* const* argv, zcf::os::File out_file) {
  if (Failure failure = zcf::os::check_open(out_file, Target::kStdout)) return failure.code;
  // Every buffer is taken before anything is opened.
  zcf::Output out(out_file, size_t{1} << 18);
  Dumper dumper;
  if (!out.allocated() || !dumper.allocated()) return zcf::finish(out, zcf::no_memory());
  if (argc != 2) {
    return zcf::finish(out, out.write("usage: zcfdump ZCFfile\r\n  dumps Zenolan data\r\n"));
  }
  zcf::os::File file;
  uint64_t size;
  Failure failure = zcf::os::open_existing(argv[1], zcf::os::OpenMode::kReadRecords,
                                           Target::kZcfFile, &file, &size);
  if (failure) return zcf::finish_with_line(out, "ZCF file not found: ", argv[1], failure);
  failure = dump_cities(dumper, file, size, out);
  // Nothing was written to the file, so its close can lose nothing: a failed read says more.
  Failure closed = zcf::os::close(file, Target::kZcfFile);
  if (!failure) failure = closed;
  return zcf::finish(out, failure);
}

}  // namespace dump
