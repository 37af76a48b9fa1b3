#include "load/load.h"

#include <unistd.h>

#include <algorithm>
#include <string_view>

#include "load/appender.h"
#include "load/csv_reader.h"
#include "load/record_builder.h"
#include "load/scan.h"
#include "zcf/city.h"
#include "zcf/interrupt.h"
#include "zcf/io.h"
#include "zcf/output.h"
#include "zcf/report.h"

namespace load {
namespace {

using zcf::Failure;
using zcf::Target;

// Ids stay within what a later scan, comparing them as signed 16-bit numbers, still counts.
constexpr uint16_t kLargestId = 32767;

// Why an import stopped, when it is not a failed file operation.
enum class Stop { kNone, kNoFreeCityId, kNoFreeNoteId, kNoteTooLong, kEmptyZcfFile };

struct Import {
  Failure failure;
  Stop stop = Stop::kNone;
};

struct Files {
  int zcf = -1;
  int text = -1;
  ~Files() {
    if (zcf >= 0) ::close(zcf);
    if (text >= 0) ::close(text);
  }
};

Failure write_progress(zcf::Output& out, std::string_view name) {
  char* room;
  constexpr std::string_view kImporting = "importing ";
  Failure failure = out.reserve(kImporting.size() + name.size() + 2, &room);
  if (failure) return failure;
  char* p = room;
  p = std::copy(kImporting.begin(), kImporting.end(), p);
  p = std::copy(name.begin(), name.end(), p);
  *p++ = '\r';
  *p++ = '\n';
  out.advance(static_cast<size_t>(p - room));
  return zcf::kNoFailure;
}

// One line of the text after its city line has been read: the checks that may refuse it, the
// progress line, the note, and the city written whole.
Import import_city(CsvReader& reader, ScanResult& ids, Appender& appender, zcf::Output& out) {
  bool noted = reader.has_note();
  if (ids.city_counter >= kLargestId) return {{}, Stop::kNoFreeCityId};
  if (noted && ids.note_counter >= kLargestId) return {{}, Stop::kNoFreeNoteId};

  Import result;
  result.failure = write_progress(out, reader.column(0));
  if (result.failure) return result;

  // Once its progress line is out the city is finished whole, whatever signal comes.
  reader.set_interruptible(false);
  if (noted) {
    reader.read_note();
    if (reader.failure()) return {reader.failure(), Stop::kNone};
    if (reader.note_too_long()) return {{}, Stop::kNoteTooLong};
  }
  std::string_view columns[zcf::kValueColumns];
  for (int k = 0; k < zcf::kValueColumns; ++k) columns[k] = reader.column(k);

  uint8_t* room;
  result.failure =
      appender.reserve(kMaxCityRecord + zcf::kHeaderSize + reader.note().size(), &room);
  if (result.failure) return result;
  int16_t note_id = zcf::NO_NOTE;
  if (noted) note_id = static_cast<int16_t>(++ids.note_counter);
  size_t n = build_city_record(columns, ++ids.city_counter, note_id, room);
  if (noted) n += build_note_record(reader.note(), ids.note_counter, room + n);
  appender.commit_unit(n);
  return result;
}

Import import_text(CsvReader& reader, ScanResult& ids, Appender& appender, zcf::Output& out,
                   bool zcf_empty) {
  for (;;) {
    // A stop request is honoured between cities, never inside one.
    if (zcf::stop_requested())
      return {zcf::fail(zcf::kInterrupted, Target::kTextFile, zcf::Op::kReadText), Stop::kNone};
    reader.set_interruptible(true);
    if (reader.at_end()) break;
    bool city = reader.read_city_line();
    if (reader.failure()) return {reader.failure(), Stop::kNone};
    if (!city) break;
    if (zcf_empty) return {{}, Stop::kEmptyZcfFile};
    Import result = import_city(reader, ids, appender, out);
    if (result.failure || result.stop != Stop::kNone) return result;
  }
  return {reader.failure(), Stop::kNone};
}

std::string_view stop_message(Stop stop) {
  switch (stop) {
    case Stop::kNoFreeCityId:
      return "no free city id\r\n";
    case Stop::kNoFreeNoteId:
      return "no free note id\r\n";
    case Stop::kNoteTooLong:
      return "note too long\r\n";
    default:
      return "";
  }
}

int load_files(const char* zcf_name, const char* text_name, zcf::Output& out) {
  Files files;
  uint64_t size;
  uint64_t unused;
  Failure failure = zcf::open_existing(zcf_name, true, Target::kZcfFile, &files.zcf, &size);
  if (failure) return zcf::finish_not_found(out, "ZCF file not found: ", zcf_name, failure);
  failure = zcf::open_existing(text_name, false, Target::kTextFile, &files.text, &unused);
  if (failure) return zcf::finish_not_found(out, "file not found: ", text_name, failure);

  ScanResult ids;
  failure = scan_records(files.zcf, size, &ids);
  if (failure) return zcf::finish(out, failure);
  if (zcf::stop_requested())
    return zcf::finish(out, zcf::fail(zcf::kInterrupted, Target::kZcfFile, zcf::Op::kTruncate));
  if (ids.city_counter == 0) ids.city_counter = zcf::FIRST_LOADED_CITY_ID - 1;
  if (ids.cut) {
    failure = zcf::truncate_at(files.zcf, ids.append_position, Target::kZcfFile);
    if (failure) return zcf::finish(out, failure);
  }

  CsvReader reader(files.text);
  // A quarter MiB of records per write is as fast as more, and holds memory down.
  Appender appender(files.zcf, ids.append_position, size_t{1} << 18);
  Import result = import_text(reader, ids, appender, out, size == 0);
  // Whatever ended the import, the cities gathered so far are whole: they go to the file.
  Failure written = appender.flush_and_sync();
  if (!result.failure) result.failure = written;
  if (result.failure) return zcf::finish(out, result.failure);

  if (result.stop == Stop::kEmptyZcfFile) {
    (void)out.write("empty ZCF file: ");
    (void)out.write(zcf_name);
    (void)out.write("\r\n");
  } else {
    (void)out.write(stop_message(result.stop));
  }
  int status = zcf::finish(out, zcf::kNoFailure);
  return status != 0 || result.stop == Stop::kNone ? status : 1;
}

}  // namespace

int run(int argc, const char* const* argv, int out_fd) {
  // Progress lines are short: a small buffer keeps the tool's memory the same at any size.
  zcf::Output out(out_fd, size_t{1} << 16);
  if (Failure failure = zcf::check_open(out_fd)) return failure.code;
  if (argc != 3) {
    return zcf::finish(out, out.write("usage: zcfload ZCFfile TextFile\r\n"
                                      "  loads Zenolan files with cities in CSV text file\r\n"));
  }
  return load_files(argv[1], argv[2], out);
}

}  // namespace load
