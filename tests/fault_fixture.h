// A load to hold faulty runs against, shared by the tests of faults, interrupts and the ZCF
// file's safety: a ZCF file to extend, city CSV lines to extend it with, and what a clean run
// of the load tool makes of them.
#pragma once

#include <string>
#include <vector>

#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"

namespace zcftest {

// A file with a city, a note and the end record; its header field (bytes 8 to 11) is set.
inline std::string zcf_to_extend() {
  return zcf_file({city_record(17, City().text(0, "Oslo").number(4, 60).note(3)),
                   note_record(3, "Capital."), end_record()});
}

// The same file as every load run leaves it before the first appended city: header field
// zeroed, end record cut away.
inline std::string zcf_after_cut() {
  return preamble() + header_record(std::string(16, '\0')) +
         city_record(17, City().text(0, "Oslo").number(4, 60).note(3)) + note_record(3, "Capital.");
}

// A ZCF file of 200,000 short cities and no end record, for a dump whose output is far more
// than a pipe holds and lasts long enough to be stopped part-way.
inline std::string zcf_of_many_cities() {
  std::string bytes = preamble() + header_record();
  for (int i = 0; i < 200000; ++i) {
    bytes += city_record(static_cast<uint16_t>(i % 30000 + 1),
                         City().text(0, "Stavanger").text(1, "NO").number(4, -3));
  }
  return bytes;
}

// City lines numbered from `first`; every third has a note. `name_size` pads column 0.
inline std::string city_lines(int first, int count, size_t name_size = 8) {
  std::string text;
  for (int i = first; i < first + count; ++i) {
    std::string name = "City" + std::to_string(i);
    if (name.size() < name_size) name.append(name_size - name.size(), 'x');
    text += name + ",NO,'0" + std::to_string(i % 1000) + ",," + std::to_string(i % 30000) +
            ",,1,-2,$1F,,,,";
    if (i % 3 == 0) text += "\"note " + std::to_string(i) + "\r\nsecond line\"";
    text += "\r\n";
  }
  return text;
}

// The progress lines of a load of city_lines(first, count).
inline std::string progress_lines(int first, int count, size_t name_size = 8) {
  std::string out;
  for (int i = first; i < first + count; ++i) {
    std::string name = "City" + std::to_string(i);
    if (name.size() < name_size) name.append(name_size - name.size(), 'x');
    out += "importing " + name + "\r\n";
  }
  return out;
}

// What a load run without any fault makes of `zcf` and `text`.
inline std::string loaded_cleanly(const std::string& zcf, const std::string& text) {
  TempFile zcf_file(zcf);
  TempFile text_file(text);
  ToolRun run = run_tool(ZCFLOAD_PATH, {zcf_file.path(), text_file.path()});
  if (run.status != 0) throw std::runtime_error("the clean load failed: " + run.out);
  return zcf_file.read();
}

// Every position in an appended tail at which a whole city ends: behind its city record, or
// behind its note record when one follows.
inline std::vector<size_t> city_ends(const std::string& bytes, size_t from) {
  std::vector<size_t> ends{from};
  size_t pos = from;
  auto length = [&](size_t at) {
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at + 2]) |
                               (static_cast<uint8_t>(bytes[at + 3]) << 8));
  };
  while (pos + 6 <= bytes.size() && bytes[pos] == kKindCity) {
    pos += length(pos);
    if (pos + 6 <= bytes.size() && bytes[pos] == kKindNote) pos += length(pos);
    if (pos > bytes.size()) break;
    ends.push_back(pos);
  }
  return ends;
}

// True when `bytes` is the clean result cut at the end of a whole city.
inline bool is_clean_result_cut_at_a_city(const std::string& bytes, const std::string& clean) {
  if (bytes.size() > clean.size() || clean.compare(0, bytes.size(), bytes) != 0) return false;
  for (size_t end : city_ends(clean, zcf_after_cut().size())) {
    if (end == bytes.size()) return true;
  }
  return false;
}

inline std::string report(int code, const char* location) {
  std::string digits = std::to_string(code);
  digits.insert(0, 3 - digits.size(), '0');
  return "Runtime error " + digits + " at " + location + ".\r\n";
}

}  // namespace zcftest
