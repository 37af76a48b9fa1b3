// The load driver: opens the files, scans the ZCF file for its ids, and imports the text a
// unit at a time through the reader, the record builder and the appender.
#include "load/load.h"

#include <algorithm>
#include <string_view>

#include "load/appender.h"
#include "load/csv_reader.h"
#include "load/import.h"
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

// "importing NAME" and the line end. The name is a column of the reader, behind which a block
// may be read, so it goes a block at a time, which may write up to a block past the line's
// end, where the next line overwrites it or nothing reads it.
Failure write_progress(zcf::Output& out, std::string_view name) {
  char* destination;
  constexpr std::string_view kImporting = "importing ";
  Failure failure =
      out.reserve(zcf::block_store_size(kImporting.size() + name.size() + 2), &destination);
  if (failure) return failure;
  char* p = std::copy(kImporting.begin(), kImporting.end(), destination);
  for (size_t i = 0; i < name.size(); i += zcf::kBlockSize) {
    zcf::store_block(p + i, zcf::load_block(name.data() + i));
  }
  p += name.size();
  *p++ = '\r';
  *p++ = '\n';
  out.advance(static_cast<size_t>(p - destination));
  return zcf::kNoFailure;
}

// The load's progress lines, to standard output.
struct ProgressLines {
  zcf::Output& out;
  Failure line(std::string_view name, bool) { return write_progress(out, name); }
};

int load_files(Loader& loader, const char* zcf_name, const char* text_name, zcf::Output& out) {
  zcf::os::RunFiles files;  // the ZCF file's close on the normal path is checked below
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

  ScanResult scanned;
  failure = scan_records(loader.scan_window, files.zcf, size, HeaderField::kClear, &scanned);
  if (failure) return zcf::finish(out, failure);
  ScanResult ids = first_ids(scanned);

  loader.reader.attach(files.text);
  loader.appender.attach(files.zcf, ids.append_position, ids.live_end);
  ProgressLines progress{out};
  Import result = import_text(loader.reader, ids, loader.appender, progress, size == 0);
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

  (void)out.write(refusal_message(result.refusal));
  if (result.refusal == Refusal::kEmptyZcfFile) {
    (void)out.write(zcf_name);
    (void)out.write("\r\n");
  }
  int status = zcf::finish(out, zcf::kNoFailure);
  return status != 0 ? status : refusal_status(result.refusal);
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
