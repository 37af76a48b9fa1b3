// The import loop of the load: the text's city lines, a unit at a time (a city record and
// its note record), into a sink of units. The load's sink is the Appender, which writes them
// to the ZCF file; the check's keeps them in memory, so that the check predicts a load with
// this very code. What ends an import early, and the status it gives, are here too.
//
// A Sink has:
//   uint8_t* destination(size_t n): space for a unit of up to n bytes when it has it at once,
//     else nullptr. A fast line is built straight into it; a sink that always gives nullptr
//     has every line read by the reader's rule form.
//   zcf::Failure reserve(size_t n, uint8_t** destination): space for a unit of up to n bytes;
//   void commit_unit(size_t n): the unit of n bytes there is whole.
//   static constexpr bool kChecksLines (optional, false when absent): true for the check's
//     sink, whose lines the fast form takes only when the reader's listener would hear
//     nothing of them (CsvReader::read_city_line_fast<true>).
// A Progress has zcf::Failure line(std::string_view name, bool fast_line), called for each
// city the import takes, before its note is read; fast_line: the fast form took the line, and
// the reader's column texts are empty. The load writes "importing NAME" there.
#pragma once

#include <cstdint>
#include <string_view>

#include "load/csv_reader.h"
#include "load/fast_line.h"
#include "load/record_builder.h"
#include "load/scan.h"
#include "zcf/byte_block.h"
#include "zcf/city.h"
#include "zcf/failure.h"

namespace load {

// Ids stay within what a later scan, comparing them as signed 16-bit numbers, still counts.
inline constexpr uint16_t kLargestId = 32767;

// Why an import refused to go on, when it is not a failed file operation.
enum class Refusal { kNone, kNoFreeCityId, kNoFreeNoteId, kNoteTooLong, kEmptyZcfFile };

struct Import {
  zcf::Failure failure;
  Refusal refusal = Refusal::kNone;
  // How the last line read ended the import, when nothing above did: a line too short for a
  // city (a blank line, say), or the end of the text.
  Line last = Line::kEndOfText;
};

// The message the load writes for a refusal; "empty ZCF file: " is followed by the name.
inline std::string_view refusal_message(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNoFreeCityId:
      return "no free city id\r\n";
    case Refusal::kNoFreeNoteId:
      return "no free note id\r\n";
    case Refusal::kNoteTooLong:
      return "note too long\r\n";
    case Refusal::kEmptyZcfFile:
      return "empty ZCF file: ";
    case Refusal::kNone:
      break;
  }
  return "";
}

// The exit status of a load whose import ended so, once the cities are committed without
// failure: 1 for a refusal, 0 otherwise.
inline int refusal_status(Refusal refusal) {
  return refusal == Refusal::kNone ? 0 : 1;
}

template <typename Sink>
constexpr bool checks_lines() {
  if constexpr (requires { Sink::kChecksLines; }) {
    return Sink::kChecksLines;
  } else {
    return false;
  }
}

// The ids an import starts from, after the scan: when the file holds no city with a
// positive id, the first city loaded gets id FIRST_LOADED_CITY_ID.
inline ScanResult first_ids(ScanResult scanned) {
  if (scanned.highest_city_id == 0) scanned.highest_city_id = zcf::FIRST_LOADED_CITY_ID - 1;
  return scanned;
}

// The most a unit may take, written a block at a time: a city record, and a note record read
// straight behind it.
inline constexpr size_t kMaxCitySize = zcf::block_store_size(kMaxCityRecord);
inline constexpr size_t kMaxUnitSize = kMaxCitySize + zcf::kHeaderSize + CsvReader::kNoteSize;

// The record of a fast line, built already in the sink.
struct BuiltCity {
  uint8_t* record = nullptr;  // none: the record is built from the reader's column texts
  size_t size = 0;
  std::string_view name;
};

// One line of the text after its city line has been read: the checks that may refuse it, the
// progress line, the note, and the city gathered whole. The note is read straight into the
// sink behind the city record, and nothing counts until the unit is whole: a failure while
// the note is read (a stop request included), or a note too long, drops the city.
template <typename Sink, typename Progress>
Import import_city(CsvReader& reader, ScanResult& ids, Sink& sink, Progress& progress,
                   const BuiltCity& built) {
  bool noted = reader.has_note();
  if (ids.highest_city_id >= kLargestId) return {{}, Refusal::kNoFreeCityId};
  if (noted && ids.highest_note_id >= kLargestId) return {{}, Refusal::kNoFreeNoteId};

  Import result;
  bool fast_line = built.record != nullptr;
  result.failure = progress.line(fast_line ? built.name : reader.column(0), fast_line);
  if (result.failure) return result;
  auto city_id = static_cast<uint16_t>(ids.highest_city_id + 1);
  auto note_id = static_cast<uint16_t>(ids.highest_note_id + 1);
  int16_t note_slot = noted ? static_cast<int16_t>(note_id) : zcf::NO_NOTE;
  uint8_t* destination = built.record;
  size_t n = built.size;
  if (destination == nullptr) {
    std::string_view columns[zcf::kValueColumns];
    for (int k = 0; k < zcf::kValueColumns; ++k) columns[k] = reader.column(k);
    result.failure = sink.reserve(noted ? kMaxUnitSize : kMaxCitySize, &destination);
    if (result.failure) return result;
    n = build_city_record_fast(columns, city_id, note_slot, destination);
  } else if (noted) {
    set_note_id(destination, note_slot);
  }
  if (noted) {
    uint8_t* note = destination + n;
    result.failure = reader.template read_note_fast<checks_lines<Sink>()>(
        reinterpret_cast<char*>(note + zcf::kHeaderSize));
    if (result.failure) return result;
    if (reader.note_too_long()) return {{}, Refusal::kNoteTooLong};
    n += build_note_header(reader.note().size(), note_id, note);
    ids.highest_note_id = note_id;
  }
  ids.highest_city_id = city_id;
  sink.commit_unit(n);
  return result;
}

// The import of the whole text, from the reader's place, with the ids after the scan. A fast
// line goes straight into the sink when that holds the largest unit without writing
// anything out, so the load's buffer is written out where it would be for the same line read
// by the rule form. Any other line is read by the rule form.
template <typename Sink, typename Progress>
Import import_text(CsvReader& reader, ScanResult& ids, Sink& sink, Progress& progress,
                   bool zcf_empty) {
  for (;;) {
    uint8_t* destination = zcf_empty ? nullptr : sink.destination(kMaxUnitSize);
    if (destination != nullptr) {
      FastLine fast;
      auto city_id = static_cast<uint16_t>(ids.highest_city_id + 1);
      zcf::Failure failure =
          reader.template read_city_line_fast<checks_lines<Sink>()>(city_id, destination, &fast);
      if (failure) return {failure};
      if (fast.taken != 0) {
        const char* payload = reinterpret_cast<const char*>(destination + zcf::kHeaderSize);
        BuiltCity built{
            destination, fast.record_size, {payload + zcf::STRING_AREA_START, fast.name_size}};
        Import result = import_city(reader, ids, sink, progress, built);
        if (result.failure || result.refusal != Refusal::kNone) return result;
        continue;
      }
    }
    Line line;
    zcf::Failure failure = reader.read_city_line_by_rule(&line);
    if (failure) return {failure};
    if (line != Line::kCity) return {{}, Refusal::kNone, line};
    if (zcf_empty) return {{}, Refusal::kEmptyZcfFile};
    Import result = import_city(reader, ids, sink, progress, {});
    if (result.failure || result.refusal != Refusal::kNone) return result;
  }
}

}  // namespace load
