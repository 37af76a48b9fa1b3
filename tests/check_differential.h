// zcfcheck held to zcfload on the same bytes, in-process on files in memory: what the check
// says a load would do against what a real load on a copy does. Shared by the test over
// generated cases (check_test.cc) and the fuzz target (fuzz/check_fuzz.cc).
//
//   - the last line's N, M and S are the cities the load appended, those of them with a note
//     record, and its exit status;
//   - with --preview, standard output is exactly the lines a dump of the loaded copy ends
//     with; without, it is the report, whose last line is the same;
//   - neither file's bytes change.
// Returns what differs, or nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "check/check.h"
#include "dump/dump.h"
#include "load/load.h"
#include "zcf/memory_file.h"

namespace zcftest {

struct CheckRun {
  int status = -1;
  std::string out;
  std::string err;
};

inline CheckRun run_check_in_process(std::initializer_list<const char*> args) {
  zcf::os::MemoryFile out, err;
  const char* argv[8] = {"zcfcheck"};
  int argc = 1;
  for (const char* a : args) argv[argc++] = a;
  argv[argc] = nullptr;
  CheckRun run;
  run.status = check::run_to(argc, argv, out.file(), err.file());
  run.out = out.bytes();
  run.err = err.bytes();
  return run;
}

// Positions in bytes in memory: size_t, whatever the machine's width.
inline uint16_t u16_of(std::string_view bytes, size_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[pos]) |
                               (static_cast<uint8_t>(bytes[pos + 1]) << 8));
}

// Where a load appends to these bytes: the first live end record, or the end of the file.
// Written from the format, not from the code under test.
inline size_t append_position(std::string_view bytes) {
  size_t pos = 4;
  while (pos + 6 <= bytes.size()) {
    auto kind = static_cast<uint8_t>(bytes[pos]);
    auto flags = static_cast<uint8_t>(bytes[pos + 1]);
    if (kind == 31 && (flags & 1) == 0) return pos;
    pos += 6u + static_cast<uint16_t>(u16_of(bytes, pos + 2) - 6u);
  }
  return bytes.size();
}

struct Appended {
  uint64_t cities = 0;
  uint64_t noted = 0;
};

// The city records behind `from`, and those followed by a note record.
inline Appended count_appended(std::string_view bytes, size_t from) {
  Appended appended;
  size_t pos = from;
  while (pos + 6 <= bytes.size()) {
    auto kind = static_cast<uint8_t>(bytes[pos]);
    if (kind == 11) ++appended.cities;
    if (kind == 9) ++appended.noted;
    uint16_t length = u16_of(bytes, pos + 2);
    if (length < 6) break;  // never written by a load
    pos += length;
  }
  return appended;
}

inline std::string last_line(const std::string& report) {
  size_t end = report.size();
  if (end == 0 || report[end - 1] != '\n') return {};
  size_t start = report.rfind('\n', end - 2);
  return report.substr(start == std::string::npos ? 0 : start + 1);
}

// *imported (when given): the cities the load appended.
inline std::string compare_check_with_load(std::string_view zcf_bytes, std::string_view text,
                                           uint64_t* imported = nullptr) {
  zcf::os::MemoryFile zcf(zcf_bytes), csv(text);
  CheckRun plain = run_check_in_process({zcf.name(), csv.name()});
  CheckRun preview = run_check_in_process({"--preview", zcf.name(), csv.name()});
  if (zcf.bytes() != zcf_bytes) return "the check changed the ZCF file";
  if (csv.bytes() != text) return "the check changed the text";
  if (!plain.err.empty()) return "the check wrote to standard error: " + plain.err;

  // The real load, on a copy, and a dump of what it made.
  zcf::os::MemoryFile loaded(zcf_bytes), text_copy(text), load_out, dump_out;
  const char* load_argv[] = {"zcfload", loaded.name(), text_copy.name(), nullptr};
  int load_status = load::run(3, load_argv, load_out.file());
  Appended appended;
  if (load_status == 0 || load_status == 1) {
    appended = count_appended(loaded.bytes(), append_position(zcf_bytes));
  }
  if (imported != nullptr) *imported = appended.cities;
  std::string expected = "zcfload would import " + std::to_string(appended.cities) + " cities (" +
                         std::to_string(appended.noted) + " with notes) and end with status " +
                         std::to_string(load_status) + ".\n";
  if (last_line(plain.out) != expected) {
    return "last line " + last_line(plain.out) + " but the load gives " + expected;
  }
  if (last_line(preview.err) != expected) return "the preview's last line differs";
  const char* dump_argv[] = {"zcfdump", loaded.name(), nullptr};
  int dump_status = dump::run(2, dump_argv, dump_out.file());
  std::string_view dumped = dump_out.bytes();
  if (dump_status == 0 && (dumped.size() < preview.out.size() || !dumped.ends_with(preview.out))) {
    return "the preview is not what the dump of the loaded file ends with";
  }
  if (appended.cities == 0 && !preview.out.empty()) return "a preview without new cities";
  int expected_status = load_status != 0 || appended.cities == 0 ? 2 : -1;
  if (expected_status == 2 && plain.status != 2) return "status " + std::to_string(plain.status);
  if (plain.status != preview.status) return "the preview's status differs";
  return {};
}

}  // namespace zcftest
