// How the dump reads a ZCF file, apart from what it writes: a first walk indexes the notes, a
// second visits every live city in file order with its note. The benchmark's floor takes this
// same walk and only copies the payloads, so the two differ by the formatting alone.
//
// The second walk asks its window for a few KiB past each record header, so that a city and
// the note right behind it, the common case, arrive in the same read; a note elsewhere is
// fetched through the note reader (dump/note_reader.h), which leaves the walk's place alone.
//
// A load may commit to the file while the dump reads it: the commit turns the end record into
// the first new city and the file grows. The dump still sees one state of the file. The city
// walk ends where the note walk ended, so a note walk that met the end record before the
// commit gives exactly the old records; one that ran after it (having taken the file's size
// again, see zcf/walk.h) gives the old records and the new cities, every note found.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dump/dump.h"
#include "zcf/city.h"
#include "zcf/failure.h"
#include "zcf/format.h"
#include "zcf/output.h"
#include "zcf/walk.h"

namespace dump {

// A city and its note are taken from one window when they lie within this many bytes.
inline constexpr size_t kCityLookahead = 4096;

// Indexes the live notes; *end is where the walk ended: the live end record's position, or
// the position behind the last record. The walk ends before `limit` at the latest (see
// RecordWalk::end_before).
inline zcf::Failure index_notes(zcf::FileWindow& window, NoteIndex& index, uint64_t* end,
                                uint64_t limit = UINT64_MAX) {
  index.clear();
  zcf::RecordWalk walk(window, zcf::EndTest::kBeforeHeader);
  walk.end_before(limit);
  zcf::Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind == zcf::RecordKind::KIND_NOTE && h.live()) index.set(h.id, walk.position());
  }
  *end = walk.met_live_end() ? walk.position() : walk.next_position();
  return failure;
}

// Visits every live city before `end` after the notes have been indexed. Lines has:
//   static constexpr size_t kColumnsSize: the most columns() may write;
//   char* columns(const zcf::CityRecord&, char* destination): writes what comes before the
//     note;
//   zcf::Failure note(const uint8_t* record, zcf::Output&): the note record, or nullptr when
//     no live note has the city's note id, and the line end;
//   void city(const zcf::RecordHeader&) (optional): the city's header, before the rest;
//   char* line_end(char* p): ends the line of a city without a note id behind the columns
//     (within kColumnsSize).
template <typename Lines>
zcf::Failure walk_cities(zcf::FileWindow& window, NoteReader& notes, const NoteIndex& index,
                         uint64_t end, Lines& lines, zcf::Output& out) {
  zcf::RecordWalk walk(window, zcf::EndTest::kBeforeHeader, kCityLookahead);
  walk.end_before(end);
  zcf::Failure failure;
  while (walk.next(&failure)) {
    const zcf::RecordHeader& h = walk.header();
    if (h.kind != zcf::RecordKind::KIND_CITY || !h.live()) continue;
    if constexpr (requires { lines.city(h); }) lines.city(h);
    const uint8_t* payload;
    failure = walk.payload(&payload);
    if (failure) return failure;
    zcf::CityRecord city{payload, h.payload_length()};
    int16_t note_id = city.note_id();
    // The note is fetched before the line is begun, so a stop request met there ends the
    // dump between lines; loaded again, a half line would be a city without its note.
    const uint8_t* note = nullptr;
    zcf::Failure note_read = zcf::kNoFailure;
    if (note_id != zcf::NO_NOTE) {
      uint64_t position = index.find(static_cast<uint16_t>(note_id));
      if (position != 0) note_read = notes.get(position, walk.next_position(), &note);
    }
    if (note_read.code == zcf::kInterrupted) return note_read;
    char* destination;
    failure = out.reserve(Lines::kColumnsSize, &destination);
    if (failure) return failure;
    char* p = lines.columns(city, destination);
    if (note_id == zcf::NO_NOTE) {
      out.advance(static_cast<size_t>(lines.line_end(p) - destination));
      continue;
    }
    // A failed note read is reported right behind the columns, on the same line.
    out.advance(static_cast<size_t>(p - destination));
    if (note_read) return note_read;
    failure = lines.note(note, out);
    if (failure) return failure;
  }
  return failure;
}

// Both walks over the open file of `size` bytes, the records from `limit` on left out.
template <typename Lines>
zcf::Failure walk_file(Dumper& dumper, zcf::os::File file, uint64_t size, Lines& lines,
                       zcf::Output& out, uint64_t limit = UINT64_MAX) {
  dumper.walk_window.attach(file, size, zcf::Target::kZcfFile);
  uint64_t end = 0;
  zcf::Failure failure = index_notes(dumper.walk_window, dumper.index, &end, limit);
  if (failure) return failure;
  // The size as the note walk left it, taken again if the file had grown.
  dumper.notes.attach(file, dumper.walk_window.file_size());
  return walk_cities(dumper.walk_window, dumper.notes, dumper.index, end, lines, out);
}

}  // namespace dump
