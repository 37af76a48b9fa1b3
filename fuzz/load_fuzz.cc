// Arbitrary ZCF bytes and arbitrary city CSV text through the whole load tool, in-process.
// The input is split by its first two bytes (little-endian): that many bytes of ZCF file,
// the rest is the text.
//
// After each run, what must always hold is checked against a scan of our own over the
// original bytes:
//   - a failed scan (code 100) leaves the file as it was, apart from the header records'
//     bytes 8 to 11 that it had already zeroed;
//   - otherwise every byte before the append position is kept, apart from those header
//     bytes, wherever the header records stand;
//   - behind it there are only whole city records with fresh ids, each followed by its note
//     record when it has a note, and nothing else;
//   - standard output has one "importing" line per city appended, in order, and nothing else
//     but the message of an early stop;
//   - the dump tool reads the result to its end and shows the appended cities.
#include <cstdint>
#include <string>
#include <string_view>

#include "dump/dump.h"
#include "fuzz/fuzz_check.h"
#include "load/load.h"
#include "zcf/city.h"
#include "zcf/memory_file.h"
#include "zcf/os.h"

namespace {

using fuzz::u16_at;

struct Scan {
  bool ok = false;
  std::string zeroed;  // the original bytes with the header fields that the scan zeroes
  uint64_t append = 0;
  uint16_t city = 0;
  uint16_t note = 0;
};

void raise(uint16_t* counter, uint16_t id) {
  if (static_cast<int16_t>(id) > static_cast<int16_t>(*counter)) *counter = id;
}

// The scan as the file format describes it: the walk ends at a live end record, or when the
// read position behind the last header reaches the file size; then the cities may go on at
// the end only when that header has no payload.
Scan reference_scan(std::string_view bytes) {
  Scan scan;
  scan.zeroed = std::string(bytes);
  const uint64_t size = bytes.size();
  uint64_t pos = 4;
  uint64_t read_position = 0;
  bool any = false;
  uint16_t last_payload = 0;
  for (;;) {
    if (read_position >= size) {
      if (any && last_payload != 0) return scan;
      scan.append = size;
      break;
    }
    if (pos + 6 > size) return scan;
    auto kind = static_cast<uint8_t>(bytes[pos]);
    bool live = (static_cast<uint8_t>(bytes[pos + 1]) & 1) == 0;
    auto payload = static_cast<uint16_t>(u16_at(bytes, pos + 2) - 6);
    uint16_t id = u16_at(bytes, pos + 4);
    any = true;
    last_payload = payload;
    read_position = pos + 6;
    if (kind == 31 && live) {
      scan.append = pos;
      break;
    }
    if (kind == 0) {
      if (pos + 6 + payload > size) return scan;
      for (uint64_t i = 8; i < 12 && i < payload; ++i) scan.zeroed[pos + 6 + i] = 0;
    } else if (kind == 11) {
      raise(&scan.city, id);
    } else if (kind == 9) {
      raise(&scan.note, id);
    }
    pos += 6 + payload;
  }
  scan.ok = true;
  if (scan.city == 0) scan.city = 480;
  return scan;
}

// Checks one appended city payload as the load tool builds it and returns its note id and
// its column 0 text.
int16_t check_city_payload(std::string_view p, std::string* name) {
  FUZZ_CHECK(p.size() >= zcf::STRING_AREA_START && p[zcf::EMPTY_TEXT_OFFSET] == 0);
  size_t cursor = zcf::STRING_AREA_START;
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (!zcf::is_text_column(k)) continue;
    uint16_t slot = u16_at(p, zcf::slot_offset(k));
    std::string text;
    if (slot != zcf::EMPTY_TEXT_OFFSET) {
      FUZZ_CHECK(slot == cursor);
      size_t zero = p.find('\0', cursor);
      FUZZ_CHECK(zero != std::string_view::npos && zero > cursor && zero - cursor <= 255);
      text = std::string(p.substr(cursor, zero - cursor));
      cursor = zero + 1;
    }
    if (k == 0) *name = text;
  }
  FUZZ_CHECK(cursor == p.size());
  return static_cast<int16_t>(u16_at(p, zcf::kNoteIdOffset));
}

// Walks what the load tool appended: whole units of a city record and its note record.
// Returns the "importing" lines those cities gave.
std::string check_appended(std::string_view tail, uint16_t city_counter, uint16_t note_counter) {
  std::string progress;
  uint64_t pos = 0;
  while (pos < tail.size()) {
    FUZZ_CHECK(pos + 6 <= tail.size());
    FUZZ_CHECK(tail[pos] == 11 && tail[pos + 1] == 2);
    uint16_t length = u16_at(tail, pos + 2);
    FUZZ_CHECK(length >= 6 + zcf::STRING_AREA_START && pos + length <= tail.size());
    FUZZ_CHECK(city_counter < 32767 && u16_at(tail, pos + 4) == ++city_counter);
    std::string name;
    int16_t note_id = check_city_payload(tail.substr(pos + 6, length - 6u), &name);
    progress += "importing " + name + "\r\n";
    pos += length;
    if (note_id == -1) continue;
    FUZZ_CHECK(note_counter < 32767 && note_id == ++note_counter);
    FUZZ_CHECK(pos + 6 <= tail.size());
    FUZZ_CHECK(tail[pos] == 9 && tail[pos + 1] == 2);
    FUZZ_CHECK(u16_at(tail, pos + 4) == static_cast<uint16_t>(note_id));
    uint16_t note_length = u16_at(tail, pos + 2);
    FUZZ_CHECK(note_length >= 6 && pos + note_length <= tail.size());
    pos += note_length;
  }
  return progress;
}

// What may follow the "importing" lines when the tool stops early with status 1.
bool is_stop_message(std::string_view rest, std::string_view zcf_name) {
  if (rest == "no free city id\r\n" || rest == "no free note id\r\n") return true;
  if (rest == "empty ZCF file: " + std::string(zcf_name) + "\r\n") return true;
  // A note too long: its city's progress line is out, its records are not.
  constexpr std::string_view kTooLong = "\r\nnote too long\r\n";
  return rest.starts_with("importing ") && rest.ends_with(kTooLong);
}

std::string dump_of(const zcf::os::MemoryFile& file, zcf::os::MemoryFile& out, int* status) {
  out.assign({});
  const char* argv[] = {"zcfdump", file.name(), nullptr};
  *status = dump::run(2, argv, out.file());
  return std::string(out.bytes());
}

}  // namespace

// Each run's buffers are the last run's: fresh pages for each would cost more than the run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zcf::os::keep_released_memory(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zcf::os::MemoryFile zcf_file;
  static zcf::os::MemoryFile text_file;
  static zcf::os::MemoryFile out;
  static zcf::os::MemoryFile appended;
  if (size < 2) return 0;
  size_t zcf_size = static_cast<size_t>(data[0] | (data[1] << 8));
  if (zcf_size > size - 2) zcf_size = size - 2;
  std::string_view original = fuzz::as_text(data + 2, zcf_size);
  std::string_view text = fuzz::as_text(data + 2 + zcf_size, size - 2 - zcf_size);

  zcf_file.assign(original);
  text_file.assign(text);
  out.assign({});
  const char* argv[] = {"zcfload", zcf_file.name(), text_file.name(), nullptr};
  int status = load::run(3, argv, out.file());
  std::string result(zcf_file.bytes());
  std::string messages(out.bytes());
  FUZZ_CHECK(text_file.bytes() == text);

  Scan scan = reference_scan(original);
  if (!scan.ok) {
    FUZZ_CHECK(status == 100 && fuzz::ends_with_report(messages, 100));
    FUZZ_CHECK(result == scan.zeroed);
    return 0;
  }
  FUZZ_CHECK(status == 0 || status == 1);
  FUZZ_CHECK(result.size() >= scan.append);
  FUZZ_CHECK(std::string_view(result).substr(0, scan.append) ==
             std::string_view(scan.zeroed).substr(0, scan.append));
  std::string_view tail = std::string_view(result).substr(scan.append);
  if (original.empty()) FUZZ_CHECK(tail.empty());
  std::string progress = check_appended(tail, scan.city, scan.note);
  FUZZ_CHECK(messages.starts_with(progress));
  std::string_view rest = std::string_view(messages).substr(progress.size());
  FUZZ_CHECK(status == 0 ? rest.empty() : is_stop_message(rest, zcf_file.name()));

  // The dump walks the whole result cleanly, and its last lines are those of the new cities.
  int dump_status;
  std::string whole = dump_of(zcf_file, out, &dump_status);
  FUZZ_CHECK(dump_status == 0);
  appended.assign("ZCF\x1a" + std::string(tail));
  std::string new_lines = dump_of(appended, out, &dump_status);
  FUZZ_CHECK(dump_status == 0);
  FUZZ_CHECK(whole.ends_with(new_lines));
  return 0;
}
