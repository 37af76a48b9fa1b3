// The load driver: opens the files, scans the ZCF file for its ids, and imports the text a
// unit at a time through the reader, the record builder and the appender.
#include "load/load.h"

#include <algorithm>
#include <string_view>

#include "load/appender.h"
#include "load/csv_reader.h"
#include "load/record_builder.h"
#include "load/scan.h"
#include "zcf/byte_block.h"
#include "zcf/city.h"
#include "zcf/os.h"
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

// The files of a run; those still open when it ends early are closed here. The ZCF file's
// close on the normal path is checked by the driver itself.
struct Files {
  zcf::os::File zcf;
  zcf::os::File text;
  ~Files() {
    (void)zcf::os::close(zcf, Target::kZcfFile);
    (void)zcf::os::close(text, Target::kTextFile);
  }
};

// "importing NAME" and the line end. The name is a column of the reader, behind which a block
// may be read, so it goes a block at a time, which may write up to a block past the line's
// end, where the next line overwrites it or nothing reads it.
Failure write_progress(zcf::Output& out, std::string_view name) {
  char* room;
  constexpr std::string_view kImporting = "importing ";
  Failure failure = out.reserve(zcf::block_store_size(kImporting.size() + name.size() + 2), &room);
  if (failure) return failure;
  char* p = std::copy(kImporting.begin(), kImporting.end(), room);
  for (size_t i = 0; i < name.size(); i += zcf::kBlockSize) {
    zcf::store_block(p + i, zcf::load_block(name.data() + i));
  }
  p += name.size();
  *p++ = '\r';
  *p++ = '\n';
  out.advance(static_cast<size_t>(p - room));
  return zcf::kNoFailure;
}

// The most a unit may take, written a block at a time: a city record, and a note record read
// straight behind it.
constexpr size_t kMaxCityRoom = zcf::block_store_size(kMaxCityRecord);
constexpr size_t kMaxUnitRoom = kMaxCityRoom + zcf::kHeaderSize + CsvReader::kNoteSize;

// The record of a fast line, built already in the append buffer.
struct BuiltCity {
  uint8_t* record = nullptr;  // none: the record is built from the reader's column texts
  size_t size = 0;
  std::string_view name;
};

// One line of the text after its city line has been read: the checks that may refuse it, the
// progress line, the note, and the city gathered whole. The note is read straight into the
// append buffer behind the city record, and nothing counts until the unit is whole: a failure while
// the note is read (a stop request included), or a note too long, drops the city.
Import import_city(CsvReader& reader, ScanResult& ids, Appender& appender, zcf::Output& out,
                   const BuiltCity& built) {
  bool noted = reader.has_note();
  if (ids.city_counter >= kLargestId) return {{}, Stop::kNoFreeCityId};
  if (noted && ids.note_counter >= kLargestId) return {{}, Stop::kNoFreeNoteId};

  Import result;
  result.failure = write_progress(out, built.record != nullptr ? built.name : reader.column(0));
  if (result.failure) return result;
  auto city_id = static_cast<uint16_t>(ids.city_counter + 1);
  auto note_id = static_cast<uint16_t>(ids.note_counter + 1);
  int16_t note_slot = noted ? static_cast<int16_t>(note_id) : zcf::NO_NOTE;
  uint8_t* room = built.record;
  size_t n = built.size;
  if (room == nullptr) {
    std::string_view columns[zcf::kValueColumns];
    for (int k = 0; k < zcf::kValueColumns; ++k) columns[k] = reader.column(k);
    result.failure = appender.reserve(noted ? kMaxUnitRoom : kMaxCityRoom, &room);
    if (result.failure) return result;
    n = build_city_record_fast(columns, city_id, note_slot, room);
  } else if (noted) {
    set_note_id(room, note_slot);
  }
  if (noted) {
    uint8_t* note = room + n;
    result.failure = reader.read_note_fast(reinterpret_cast<char*>(note + zcf::kHeaderSize));
    if (result.failure) return result;
    if (reader.note_too_long()) return {{}, Stop::kNoteTooLong};
    n += build_note_header(reader.note().size(), note_id, note);
    ids.note_counter = note_id;
  }
  ids.city_counter = city_id;
  appender.commit_unit(n);
  return result;
}

// A fast line goes straight into the append buffer when that holds the largest unit without
// writing anything out, so the buffer is written out where it would be for the same line read
// by the rule form. Any other line is read by the rule form, from where the fast form left it.
Import import_text(CsvReader& reader, ScanResult& ids, Appender& appender, zcf::Output& out,
                   bool zcf_empty) {
  for (;;) {
    uint8_t* room = zcf_empty ? nullptr : appender.destination(kMaxUnitRoom);
    if (room != nullptr) {
      FastLine fast;
      auto city_id = static_cast<uint16_t>(ids.city_counter + 1);
      Failure failure = reader.read_city_line_fast(city_id, room, &fast);
      if (failure) return {failure, Stop::kNone};
      if (fast.taken != 0) {
        const char* payload = reinterpret_cast<const char*>(room + zcf::kHeaderSize);
        BuiltCity built{room, fast.record_size, {payload + zcf::STRING_AREA_START, fast.name_size}};
        Import result = import_city(reader, ids, appender, out, built);
        if (result.failure || result.stop != Stop::kNone) return result;
        continue;
      }
    }
    Line line;
    Failure failure = reader.read_city_line_by_rule(&line);
    if (failure) return {failure, Stop::kNone};
    if (line != Line::kCity) return {};
    if (zcf_empty) return {{}, Stop::kEmptyZcfFile};
    Import result = import_city(reader, ids, appender, out, {});
    if (result.failure || result.stop != Stop::kNone) return result;
  }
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

int load_files(Loader& loader, const char* zcf_name, const char* text_name, zcf::Output& out) {
  Files files;
  uint64_t size;
  uint64_t unused;
  Failure failure = zcf::os::open_existing(zcf_name, zcf::os::OpenMode::kUpdateRecords,
                                           Target::kZcfFile, &files.zcf, &size);
  if (zcf::os::in_use(failure)) {
    return zcf::finish_with_line(out, "ZCF file in use: ", zcf_name, failure);
  }
  if (failure && failure.op == zcf::Op::kLock) return zcf::finish(out, failure);
  if (failure) return zcf::finish_with_line(out, "ZCF file not found: ", zcf_name, failure);
  failure = zcf::os::open_existing(text_name, zcf::os::OpenMode::kReadText, Target::kTextFile,
                                   &files.text, &unused);
  if (failure) return zcf::finish_with_line(out, "file not found: ", text_name, failure);

  ScanResult ids;
  failure = scan_records(loader.scan_window, files.zcf, size, &ids);
  if (failure) return zcf::finish(out, failure);
  if (ids.city_counter == 0) ids.city_counter = zcf::FIRST_LOADED_CITY_ID - 1;

  loader.reader.attach(files.text);
  loader.appender.attach(files.zcf, ids.append_position, ids.live_end);
  Import result = import_text(loader.reader, ids, loader.appender, out, size == 0);
  // Whatever ended the import, the whole cities gathered so far go to the file, and the file
  // is committed: the first failure is the one reported.
  Failure written = loader.appender.flush();
  Failure committed = loader.appender.commit();
  Failure closed = zcf::os::close(files.zcf, Target::kZcfFile);
  files.zcf = {};
  for (Failure f : {written, committed, closed}) {
    if (!result.failure) result.failure = f;
  }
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

bool Loader::allocated() const {
  return scan_window.allocated() && reader.allocated() && appender.allocated();
}

int run(int argc, const char* const* argv, zcf::os::File out_file) {
  if (Failure failure = zcf::os::check_open(out_file, Target::kStdout)) return failure.code;
  // Every buffer is taken before anything is opened. Progress lines are short: a small
  // output buffer keeps the tool's memory the same at any size.
  zcf::Output out(out_file, size_t{1} << 16);
  Loader loader;
  constexpr std::string_view kUsage =
      "usage: zcfload ZCFfile TextFile\r\n  loads Zenolan files with cities in CSV text file\r\n";
  if (int status = zcf::check_start(out, loader.allocated(), argc, 3, kUsage); status >= 0) {
    return status;
  }
  return load_files(loader, argv[1], argv[2], out);
}

}  // namespace load
