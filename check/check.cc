// The check driver: the command line, the ZCF file's check, the text's, the preview and the
// last line, which scripts read.
#include "check/check.h"

#include <memory>
#include <new>
#include <string_view>

#include "check/command_line.h"
#include "check/report.h"
#include "check/text_check.h"
#include "check/zcf_check.h"
#include "dump/dump.h"
#include "load/import.h"
#include "zcf/memory_file.h"
#include "zcf/output.h"

namespace check {
namespace {

using zcf::Failure;
using zcf::Target;

constexpr std::string_view kHelp =
    "usage: zcfcheck [--preview] ZCFfile [TextFile]\n"
    "  says what zcfload would do with ZCFfile and the city CSV TextFile, changing neither;\n"
    "  with ZCFfile alone, whether zcfload could extend it.\n"
    "\n"
    "  --preview   write to standard output the lines zcfdump would show for the new cities\n"
    "              after the load; the report goes to standard error\n"
    "  --help      show this help\n"
    "  --version   show the version\n"
    "\n"
    "The last line says what zcfload would do. Exit status: 0 when the load would import\n"
    "every city line as written and end with 0, 1 when there are warnings, 2 when the load\n"
    "would fail or import nothing, or the command line is wrong.\n";

constexpr std::string_view kVersion = "zcfcheck (zcftools) " ZCF_VERSION "\n";

int usage_error(zcf::Output& err, const Command& command) {
  (void)err.write("zcfcheck: ");
  (void)err.write(command.problem);
  (void)err.write(command.problem_word);
  (void)err.write("\n");
  (void)err.write(kUsageLine);
  (void)err.write("Try 'zcfcheck --help' for more information.\n");
  (void)err.flush();
  return kTrouble;
}

// The check's own failure (not the load's): a message on standard error, in words.
int own_error(zcf::Output& err, std::string_view what, Failure failure) {
  if (failure.code == zcf::kInterrupted) return zcf::kInterrupted;
  Report message(err);
  message.line("zcfcheck: ");
  message.text(what);
  message.text(": ");
  message.failure(failure.code);
  message.end();
  (void)err.flush();
  return kTrouble;
}

int write_and_end(zcf::Output& out, zcf::Output& err, std::string_view text,
                  std::string_view what) {
  Failure failure = out.write(text);
  if (!failure) failure = out.flush();
  return failure ? own_error(err, what, failure) : kClean;
}

// The buffers of a check, all taken at the start.
struct Checker {
  ZcfCheckBuffers zcf;
  TextCheckBuffers text;
  bool allocated() const { return zcf.allocated() && text.allocated(); }
};

void write_last_line(Report& report, uint64_t cities, uint64_t noted, int status) {
  report.count_the_rest();
  report.line("zcfload would import ");
  report.number(cities);
  report.text(" cities (");  // for 1 too: scripts read this line
  report.number(noted);
  report.text(" with notes) and end with status ");
  report.number(static_cast<uint64_t>(status));
  report.text(".\n");
}

// The check of a ZCF file alone.
int check_zcf_alone(const ZcfFacts& facts, Report& report) {
  report.count_the_rest();
  int stop = facts.stop_status();
  if (stop == 0 && facts.size == 0) stop = load::refusal_status(load::Refusal::kEmptyZcfFile);
  if (stop == 0 && facts.no_city_id_left) {
    stop = load::refusal_status(load::Refusal::kNoFreeCityId);
  }
  if (stop == 0) {
    report.line("zcfload could extend this file.\n");
  } else {
    report.line("zcfload would stop with status ");
    report.number(static_cast<uint64_t>(stop));
    report.text(".\n");
  }
  if (stop != 0 || report.has_errors()) return kTrouble;
  return report.has_warnings() ? kWarnings : kClean;
}

// The lines zcfdump would write for the new records, with the dump's own code over them.
Failure write_preview(Checker& checker, const NewRecords& records, zcf::Output& out) {
  Failure failure = dump::dump_cities(checker.zcf.dumper, records.file, records.size, out);
  if (!failure) failure = out.flush();
  return failure;
}

// The load's import of the open text, into memory, and the preview: -1 when the check goes
// on, else the exit status it ends with (its own failure). *status: the load's status so far,
// 0 when it would come to import.
int forecast_import(Checker& checker, const Command& command, zcf::os::File text,
                    const ZcfFacts& facts, Report& report, zcf::Output& out, zcf::Output& err,
                    int* status, ImportForecast* forecast) {
  load::ScanResult ids = load::first_ids(facts.loadable() ? facts.scanned : load::ScanResult{});
  NewRecords records;
  // The preview's records are kept in memory, as the dump would read them from the file:
  // behind the 4 bytes before the first record.
  static constexpr char kPreamble[zcf::kFirstRecordPosition] = {};
  std::unique_ptr<zcf::os::MemoryFile> image;
  try {
    if (command.preview && *status == 0) {
      image = std::make_unique<zcf::os::MemoryFile>(std::string_view{kPreamble, sizeof kPreamble});
      records.file = image->file();
      records.size = sizeof kPreamble;
    }
    // A ZCF file that cannot be opened is no empty one: its size says nothing.
    bool zcf_empty = !facts.open_failure && facts.size == 0;
    *forecast = check_text(checker.text, text, command.text_name, ids, zcf_empty, facts,
                           command.zcf_name, &records, report);
  } catch (const std::bad_alloc&) {
    return own_error(err, "cannot keep the preview", zcf::no_memory());
  }
  if (forecast->import.failure.code == zcf::kInterrupted) return zcf::kInterrupted;
  if (*status == 0) {
    *status = forecast->import.failure ? forecast->import.failure.code
                                       : load::refusal_status(forecast->import.refusal);
  } else {
    forecast->cities = forecast->noted = 0;  // the load imports nothing
  }
  if (image != nullptr) {
    Failure previewed = write_preview(checker, records, out);
    if (previewed) return own_error(err, "cannot write the preview", previewed);
  }
  return -1;
}

int check_files(Checker& checker, const Command& command, zcf::Output& out, zcf::Output& err) {
  Report report(command.preview ? err : out);
  std::string_view zcf_name = command.zcf_name;
  zcf::os::RunFiles files;  // read only: no close can lose anything
  uint64_t size = 0;
  ZcfFacts facts;
  facts.open_failure = zcf::os::open_existing(command.zcf_name, zcf::os::OpenMode::kReadRecords,
                                              Target::kZcfFile, &files.zcf, &size);
  if (facts.open_failure.code == zcf::kInterrupted) return zcf::kInterrupted;
  if (facts.open_failure) {
    report_open_failure(facts.open_failure, zcf_name,
                        "ZCF file not found: ", facts.open_failure.code, report);
  } else {
    facts = check_zcf_file(checker.zcf, files.zcf, size, zcf_name, report);
    if (facts.open_failure.code == zcf::kInterrupted) return zcf::kInterrupted;
  }
  if (command.text_name == nullptr) {
    int status = check_zcf_alone(facts, report);
    Failure written = report.out().flush();
    return written ? own_error(err, "cannot write the report", written) : status;
  }

  std::string_view text_name = command.text_name;
  uint64_t unused;
  Failure text_open = zcf::os::open_existing(command.text_name, zcf::os::OpenMode::kReadText,
                                             Target::kTextFile, &files.text, &unused);
  if (text_open.code == zcf::kInterrupted) return zcf::kInterrupted;
  // The load opens the ZCF file first: when that fails, the text's failure is not its status.
  int status = facts.open_failure ? facts.open_failure.code : 0;
  if (text_open) {
    report_open_failure(text_open, text_name, status != 0 ? "" : "file not found: ", text_open.code,
                        report);
    if (status == 0) status = text_open.code;
  } else if (status == 0 && facts.scan_failure) {
    status = facts.scan_failure.code;
  }

  ImportForecast forecast;
  if (!text_open) {
    int ended =
        forecast_import(checker, command, files.text, facts, report, out, err, &status, &forecast);
    if (ended >= 0) return ended;
  }
  write_last_line(report, forecast.cities, forecast.noted, status);
  Failure written = report.out().flush();
  if (written) return own_error(err, "cannot write the report", written);
  if (status != 0 || forecast.cities == 0 || report.has_errors()) return kTrouble;
  return report.has_warnings() ? kWarnings : kClean;
}

}  // namespace

int run_to(int argc, const char* const* argv, zcf::os::File out_file, zcf::os::File err_file) {
  zcf::Output out(out_file, size_t{1} << 16);
  zcf::Output err(err_file, size_t{1} << 16);
  Command command = read_command_line(argc, argv);
  switch (command.kind) {
    case Command::Kind::kHelp:
      return write_and_end(out, err, kHelp, "cannot write the help");
    case Command::Kind::kVersion:
      return write_and_end(out, err, kVersion, "cannot write the version");
    case Command::Kind::kUsageError:
      return usage_error(err, command);
    case Command::Kind::kCheck:
      break;
  }
  // Every buffer is taken before anything is opened.
  Checker checker;
  if (!out.allocated() || !err.allocated() || !checker.allocated()) {
    return own_error(err, "cannot take its buffers", zcf::no_memory());
  }
  return check_files(checker, command, out, err);
}

int run(int argc, const char* const* argv, zcf::os::File out) {
  return run_to(argc, argv, out, zcf::os::standard_error());
}

}  // namespace check
