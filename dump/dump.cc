// The dump driver: opens the ZCF file and walks its cities (dump/city_walk.h), a line each,
// written by the CSV writer to standard output.
#include "dump/dump.h"

#include <cstring>

#include "dump/city_walk.h"
#include "dump/csv_writer.h"
#include "zcf/city.h"
#include "zcf/format.h"
#include "zcf/os.h"
#include "zcf/report.h"

namespace dump {
namespace {

using zcf::Failure;
using zcf::Target;

// The city CSV lines.
class CsvLines {
 public:
  static constexpr size_t kColumnsSize = dump::kColumnsSize;

  static char* columns(const zcf::CityRecord& city, char* destination) {
    return destination + write_value_columns_fast(city, destination);
  }

  static char* line_end(char* p) {
    std::memcpy(p, kLineEnd.data(), kLineEnd.size());
    return p + kLineEnd.size();
  }

  static Failure note(const uint8_t* record, zcf::Output& out) {
    char* destination;
    if (record == nullptr) {
      Failure failure = out.reserve(kNoteNotFound.size() + kLineEnd.size(), &destination);
      if (failure) return failure;
      std::memcpy(destination, kNoteNotFound.data(), kNoteNotFound.size());
      std::memcpy(destination + kNoteNotFound.size(), kLineEnd.data(), kLineEnd.size());
      out.advance(kNoteNotFound.size() + kLineEnd.size());
      return zcf::kNoFailure;
    }
    size_t size = zcf::decode_header(record).payload_length();
    Failure failure = out.reserve(note_column_size(size), &destination);
    if (failure) return failure;
    out.advance(write_note_column_fast(record + zcf::kHeaderSize, size, destination));
    return zcf::kNoFailure;
  }
};

}  // namespace

bool Dumper::allocated() const {
  return walk_window.allocated() && notes.allocated() && index.allocated();
}

Failure dump_cities(Dumper& dumper, zcf::os::File file, uint64_t size, zcf::Output& out) {
  CsvLines lines;
  return walk_file(dumper, file, size, lines, out);
}

int run(int argc, const char* const* argv, zcf::os::File out_file) {
  if (Failure failure = zcf::os::check_open(out_file, Target::kStdout)) return failure.code;
  // Every buffer is taken before anything is opened.
  zcf::Output out(out_file, size_t{1} << 18);
  Dumper dumper;
  constexpr std::string_view kUsage = "usage: zcfdump ZCFfile\r\n  dumps Zenolan data\r\n";
  if (int status = zcf::check_start(out, dumper.allocated(), argc, 2, kUsage); status >= 0) {
    return status;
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
