// Arbitrary bytes as a ZCF file: the record walk under both end tests, then the whole dump
// tool in-process.
//
// The walk must only ever move forward and fail only with a short read. The dump's exit
// status is predicted here by a walk of our own over the bytes (a header cut short, a live
// city whose payload runs past the end, or a note it refers to that does), so a dump that
// ends cleanly where it should have failed, or the reverse, stops the fuzzer as surely as a
// crash does. The same walk writes every line with the plain writers, a byte at a time, and
// the dump's output must be those lines (up to its report when it fails): so the fast
// writers, the windows and the note cache are held to the plain reading of the file.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "dump/csv_writer.h"
#include "dump/dump.h"
#include "fuzz/mem_file.h"
#include "zcf/file_window.h"
#include "zcf/format.h"
#include "zcf/walk.h"

namespace {

using fuzz::u16_at;

void check_walk(zcf::os::File fd, uint64_t size, zcf::EndTest end_test) {
  zcf::FileWindow window(0);
  window.attach(fd, size, zcf::Target::kZcfFile);
  zcf::RecordWalk walk(window, end_test);
  zcf::Failure failure;
  uint64_t last = 0;
  uint64_t visits = 0;
  while (walk.next(&failure)) {
    uint64_t pos = walk.position();
    FUZZ_CHECK(pos >= zcf::kFirstRecordPosition && (visits == 0 || pos > last));
    FUZZ_CHECK(pos + zcf::kHeaderSize <= size);
    last = pos;
    ++visits;
    const uint8_t* payload;
    zcf::Failure read = walk.payload(&payload);
    bool fits = pos + zcf::kHeaderSize + walk.header().payload_length() <= size;
    FUZZ_CHECK(fits ? read.ok() : read.code == zcf::kShortRead);
  }
  FUZZ_CHECK(failure.ok() || failure.code == zcf::kShortRead);
  FUZZ_CHECK(visits <= size / zcf::kHeaderSize + 1);
}

struct Expected {
  int status = 0;
  std::string text;  // every line, as far as the dump gets before a failure
};

// The plain line of the live city whose payload is `payload`, given its note's payload, or
// no note (nullptr and 0), or a note that is not there (nullptr and 1).
void add_plain_line(std::string_view payload, const char* note, size_t note_size,
                    std::string* text) {
  std::string line(dump::kMaxColumnsBytes + 2 * note_size + 20, '\0');
  const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
  size_t n = dump::write_value_columns_plainly(zcf::CityRecord{p, payload.size()}, line.data());
  text->append(line.data(), n);
  if (note != nullptr) {
    n = dump::write_note_column_plainly(reinterpret_cast<const uint8_t*>(note), note_size,
                                        line.data());
    text->append(line.data(), n);
  } else if (note_size != 0) {
    text->append(dump::kNoteNotFound);
    text->append(dump::kLineEnd);
  } else {
    text->append(dump::kLineEnd);
  }
}

// The dump's exit status and output, worked out from the bytes alone.
Expected expected_dump(std::string_view bytes) {
  const uint64_t size = bytes.size();
  struct Rec {
    uint64_t pos;
    uint8_t kind;
    bool live;
    uint64_t payload_end;
  };
  // Both passes walk the same records; a header cut short fails the first pass already.
  std::map<uint64_t, Rec> records;
  std::map<uint16_t, uint64_t> notes;
  for (uint64_t pos = 4; pos < size;) {
    if (pos + 6 > size) return {100, ""};
    auto kind = static_cast<uint8_t>(bytes[pos]);
    bool live = (static_cast<uint8_t>(bytes[pos + 1]) & 1) == 0;
    uint16_t payload = static_cast<uint16_t>(u16_at(bytes, pos + 2) - 6);
    if (kind == 31 && live) break;
    records[pos] = Rec{pos, kind, live, pos + 6 + payload};
    if (kind == 9 && live) notes[u16_at(bytes, pos + 4)] = pos;
    pos += 6 + payload;
  }
  Expected expected;
  for (const auto& [pos, rec] : records) {
    if (rec.kind != 11 || !rec.live) continue;
    if (rec.payload_end > size) return {100, expected.text};
    uint64_t payload_size = rec.payload_end - pos - 6;
    std::string_view payload = bytes.substr(pos + 6, payload_size);
    if (payload_size < 26) {  // no note id field: no note
      add_plain_line(payload, nullptr, 0, &expected.text);
      continue;
    }
    uint16_t note_id = u16_at(bytes, pos + 6 + 24);
    if (note_id == 0xFFFF) {
      add_plain_line(payload, nullptr, 0, &expected.text);
      continue;
    }
    auto note = notes.find(note_id);
    if (note == notes.end()) {
      add_plain_line(payload, nullptr, 1, &expected.text);
      continue;
    }
    uint64_t note_pos = note->second;
    uint16_t note_size = static_cast<uint16_t>(u16_at(bytes, note_pos + 2) - 6);
    if (note_pos + 6 + note_size > size) {
      // The columns are written, then the report on the same line.
      std::string line(dump::kMaxColumnsBytes, '\0');
      const auto* p = reinterpret_cast<const uint8_t*>(payload.data());
      size_t n = dump::write_value_columns_plainly(zcf::CityRecord{p, payload.size()}, line.data());
      expected.text.append(line.data(), n);
      return {100, expected.text};
    }
    add_plain_line(payload, bytes.data() + note_pos + 6, note_size, &expected.text);
  }
  return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::MemFile zcf_file("zcf");
  static fuzz::MemFile out("out");
  std::string_view bytes = fuzz::as_text(data, size);
  zcf_file.assign(bytes);
  out.assign({});

  check_walk(zcf_file.file(), size, zcf::EndTest::kBeforeHeader);
  check_walk(zcf_file.file(), size, zcf::EndTest::kBehindHeader);

  const char* argv[] = {"zcfdump", zcf_file.path(), nullptr};
  int status = dump::run(2, argv, out.file());
  std::string text = out.contents();
  Expected expected = expected_dump(bytes);
  FUZZ_CHECK(status == expected.status);
  if (status == 0) {
    FUZZ_CHECK(text.empty() || text.substr(text.size() - 2) == "\r\n");
    FUZZ_CHECK(text == expected.text);
  } else {
    FUZZ_CHECK(fuzz::ends_with_report(text, status));
    FUZZ_CHECK(text.substr(0, text.rfind("Runtime error ")) == expected.text);
  }
  FUZZ_CHECK(zcf_file.contents() == bytes);  // the dump never changes its file
  return 0;
}
