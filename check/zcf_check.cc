// The check of the ZCF file (check/zcf_check.h).
#include "check/zcf_check.h"

#include <cstring>

#include "check/encoding.h"
#include "dump/city_walk.h"
#include "load/import.h"
#include "zcf/city.h"
#include "zcf/format.h"
#include "zcf/report.h"
#include "zcf/walk.h"

namespace check {
namespace {

using zcf::Failure;
using zcf::RecordKind;

// What the walk over every record finds.
struct Records {
  uint64_t live_cities = 0;
  uint64_t deleted_cities = 0;
  uint64_t live_notes = 0;
  uint64_t deleted_notes = 0;
  bool any = false;
  // Holds a header only once `any` is true. Code that looks at its kind tests `any` first, since a
  // scan can end before passing a single record.
  zcf::RecordHeader first;
};

// Which note ids a live note has been seen with, a bit each.
class SeenIds {
 public:
  // Marks the id and returns whether it was already marked, so the first call for an id gives
  // false and later ones true. Id 130 lands in word 2 (130 / 64) as bit 2 (130 % 64).
  bool see(uint16_t id) {
    uint64_t bit = uint64_t{1} << (id % 64);
    bool seen = (words_[id / 64] & bit) != 0;
    words_[id / 64] |= bit;
    return seen;
  }

 private:
  // One bit for each value a uint16_t can take, 1024 words in all, so no id can index past the
  // end. It must start zeroed, or a first sighting would count as a repeat.
  uint64_t words_[65536 / 64] = {};
};

// The city's string area, its texts and the 0 bytes between them, for the character-set
// guess; a look at each byte, and none once the file's texts have shown UTF-8.
void look_at_texts(const uint8_t* payload, size_t size, ZcfFacts* facts) {
  // The size test also keeps the subtraction below from wrapping around when a payload is too
  // short to have a string area.
  if (facts->utf8_texts || size <= zcf::STRING_AREA_START) return;
  const uint8_t* area = payload + zcf::STRING_AREA_START;
  size_t n = size - zcf::STRING_AREA_START;
  std::string_view texts{reinterpret_cast<const char*>(area), n};
  // Plain ASCII reads the same either way, so it sets neither flag.
  if (!any_high_byte(texts)) return;
  Bytes bytes = classify_bytes(texts, false);
  // The flags are only ever raised, never lowered. Both can end up true, when a city with other
  // 8-bit bytes comes before the first one that shows UTF-8.
  facts->utf8_texts |= bytes == Bytes::kUtf8;
  facts->other_8bit_texts |= bytes == Bytes::kOther;
}

void report_note_not_found(uint16_t city_id, int16_t note_id, const load::ScanResult& scanned,
                           std::string_view name, Report& report) {
  if (!report.begin(Kind::kNoteNotFound, Severity::kWarning, name)) return;
  report.text("city ");
  report.number(city_id);
  report.text(" refers to note ");
  report.signed_number(note_id);
  report.text(", which is not found: zcfdump shows \"Note not found\"");
  // Both sides are compared as signed 16-bit values. With 9 as the highest id, a missing note 12
  // gets the hint, while a missing note 5 does not.
  if (note_id > static_cast<int16_t>(scanned.highest_note_id)) {
    report.text("; a load that adds a note with that id gives it that note");
  }
  report.end();
}

// Counts the records as the scan passes them.
struct RecordCounter {
  // Pointers, because the scan is handed a temporary of this type: the counts have to land in the
  // caller's objects and outlive it.
  Records* records;
  SeenIds* seen;
  std::string_view name;
  Report* report;

  void operator()(const zcf::RecordHeader& h) {
    if (!records->any) records->first = h;
    records->any = true;
    if (h.kind == RecordKind::KIND_NOTE) {
      ++(h.live() ? records->live_notes : records->deleted_notes);
      // The order of the tests matters. Deleted notes never reach see(), so reusing a deleted
      // note's id is no finding, and see() runs before begin(), so the id is marked whatever the
      // report answers. Three live notes with one id ask for two findings.
      if (h.live() && seen->see(h.id) &&
          report->begin(Kind::kNoteIdTwice, Severity::kWarning, name)) {
        report->text("note id ");
        report->number(h.id);
        report->text(" is used by more than one live note: the one furthest into the file counts");
        report->end();
      }
    } else if (h.kind == RecordKind::KIND_CITY) {
      ++(h.live() ? records->live_cities : records->deleted_cities);
    }
  }
};

// The dump's city walk, writing nothing: whether it goes through, and on the way each live
// city's texts and whether its note is found, as the dump finds it.
struct CheckLines {
  // walk_cities() reserves this many bytes for each city. With 0 here, and with columns() and
  // line_end() handing back the pointer they were given, it advances the output by 0 bytes.
  static constexpr size_t kColumnsSize = 0;
  const load::ScanResult& scanned;
  std::string_view name;
  Report& report;
  ZcfFacts* facts;
  // City and note id of the city being visited. walk_cities() calls city(), then columns(), then
  // note() for the same city, and note() is given neither id, so the earlier calls leave them
  // here.
  uint16_t city_id = 0;
  int16_t note_id = zcf::NO_NOTE;

  void city(const zcf::RecordHeader& h) { city_id = h.id; }
  char* columns(const zcf::CityRecord& city, char* destination) {
    look_at_texts(city.payload, city.size, facts);
    note_id = city.note_id();
    return destination;
  }
  static char* line_end(char* p) { return p; }
  Failure note(const uint8_t* record, zcf::Output&) {
    // A null record means the index has no live note with this id. Cities without a note id go to
    // line_end() instead, and a failed note read ends the walk before this call. Returning no
    // failure lets the walk go on to the next city.
    if (record == nullptr) report_note_not_found(city_id, note_id, scanned, name, report);
    return zcf::kNoFailure;
  }
};

// "Runtime error NNN at TTTT:OOOO." as the tools write it, without the line end.
void report_text(Failure failure, Report& report) {
  // The form quoted above takes 31 characters and its line end 2 more, so 40 bytes hold it.
  char text[40];
  size_t n = zcf::format_report(failure, text);
  report.text("\"");
  report.text({text, n - 2});
  report.text("\"");
}

void report_counts(const Records& records, const load::ScanResult& scanned, std::string_view name,
                   Report& report) {
  if (!report.begin(Kind::kCounts, Severity::kNote, name)) return;
  report.number(records.live_cities);
  report.text(" live cities (");
  report.number(records.deleted_cities);
  report.text(" deleted), ");
  report.number(records.live_notes);
  report.text(" live notes (");
  report.number(records.deleted_notes);
  report.text(" deleted); highest city id ");
  report.number(scanned.highest_city_id);
  report.text(", highest note id ");
  report.number(scanned.highest_note_id);
  // The ids left are counted from where a load would start, as first_ids() gives it, and not from
  // the highest ids printed just before.
  load::ScanResult ids = load::first_ids(scanned);
  report.text("; ");
  report.number(load::kLargestId - ids.highest_city_id);
  report.text(" city ids and ");
  report.number(load::kLargestId - ids.highest_note_id);
  report.text(" note ids left");
  report.end();
}

void report_ids_left(ZcfFacts& facts, std::string_view name, Report& report) {
  load::ScanResult ids = load::first_ids(facts.scanned);
  // Set before the report is asked, so the caller learns it even when begin() turns the finding
  // down.
  facts.no_city_id_left = ids.highest_city_id >= load::kLargestId;
  if (facts.no_city_id_left && report.begin(Kind::kNoIdsLeft, Severity::kError, name)) {
    report.text(
        "no city id is left: zcfload would stop at the first city, writing \"no free "
        "city id\"");
    // An error here but a warning below: without a city id not even the first city goes in, while
    // without a note id the cities ahead of the first one with a note still do.
    report.end();
  } else if (ids.highest_note_id >= load::kLargestId &&
             report.begin(Kind::kNoIdsLeft, Severity::kWarning, name)) {
    report.text(
        "no note id is left: zcfload would stop at the first city with a note, writing "
        "\"no free note id\"");
    report.end();
  }
}

void report_first_record(const Records& records, uint64_t size, std::string_view name,
                         Report& report) {
  // Below this size not even one record header fits, so the kind of the first record is not looked
  // at.
  if (size < zcf::kFirstRecordPosition + zcf::kHeaderSize) {
    if (!report.begin(Kind::kNoHeaderRecord, Severity::kError, name)) return;
    report.text("the file is too short for a ZCF file (");
    report.number(size);
    report.text(" bytes): perhaps it is no ZCF file at all");
    report.end();
    return;
  }
  if (!records.any || records.first.kind == RecordKind::KIND_HEADER) return;
  if (!report.begin(Kind::kNoHeaderRecord, Severity::kError, name)) return;
  report.text("the first record is no header record (its kind is ");
  report.number(static_cast<uint8_t>(records.first.kind));
  report.text("): perhaps the file is no ZCF file at all");
  report.end();
}

// What the load's scan and the dump's walks found wrong with the records.
void report_walks(const Records& records, const ZcfFacts& facts, Failure dumped, uint64_t size,
                  std::string_view name, Report& report) {
  // An empty file is handled apart, as report_first_record() would also call it too short and give
  // a second finding for the same cause.
  if (size == 0) {
    if (report.begin(Kind::kEmptyZcf, Severity::kError, name)) {
      report.text("the file is empty (0 bytes): zcfload would take no city into it");
      report.end();
    }
  } else {
    report_first_record(records, size, name, report);
  }
  if (dumped && report.begin(Kind::kWalkFails, Severity::kError, name)) {
    report.text("zcfdump cannot walk the records: it would stop with ");
    report_text(dumped, report);
    report.text(" and status ");
    report.number(dumped.code);
    report.end();
  }
  if (facts.scan_failure) {
    // The first record's kind picks the finding for a failed scan: behind a header record it is
    // told as a missing live end record, otherwise as records that cannot be walked.
    if (records.any && records.first.kind == RecordKind::KIND_HEADER &&
        report.begin(Kind::kNoLiveEnd, Severity::kError, name)) {
      report.text(
          "the records have no live end record, as after a load: zcfload cannot extend this file; "
          "it would stop with status ");
      report.number(facts.scan_failure.code);
      report.text(" and change nothing. The way back is the copy kept before that load");
      report.end();
    } else if (report.begin(Kind::kWalkFails, Severity::kError, name)) {
      report.text("zcfload cannot walk the records: it would stop with ");
      report_text(facts.scan_failure, report);
      report.text(" and status ");
      report.number(facts.scan_failure.code);
      report.end();
    }
    // The scan's result counts only when the scan went through, so the append position below must
    // not be used after a failure.
    return;
  }
  // The append position is where the live end record starts, so the file should end one header
  // later. With the record at 1000 and a size of 1000 + kHeaderSize + 20, 20 bytes are reported.
  uint64_t behind = facts.scanned.append_position + zcf::kHeaderSize;
  if (facts.scanned.live_end && size > behind &&
      report.begin(Kind::kBehindEnd, Severity::kWarning, name)) {
    report.number(size - behind);
    report.text(" bytes stand behind the live end record (at offset ");
    report.number(facts.scanned.append_position);
    report.text("): a load cuts them off, and they are lost");
    report.end();
  }
}

}  // namespace

void report_open_failure(Failure failure, std::string_view name, std::string_view what,
                         int load_status, Report& report) {
  if (!report.begin(Kind::kCannotOpen, Severity::kError, name)) return;
  report.text("cannot be opened (");
  report.failure(failure.code);
  report.text(")");
  if (!what.empty()) {
    report.text(": zcfload would write \"");
    // The name follows with nothing between, so `what` has to bring its own separator.
    report.text(what);
    report.name(name);
    report.text("\" and end with status ");
    report.number(static_cast<uint64_t>(load_status));
  }
  report.end();
}

// The scan comes first because the city walk needs its highest note id and its end position.
// Repeated and missing notes are reported during the walks, so they come ahead of the findings on
// the file as a whole.
ZcfFacts check_zcf_file(ZcfCheckBuffers& buffers, zcf::os::File file, uint64_t size,
                        std::string_view name, Report& report) {
  ZcfFacts facts;
  facts.size = size;
  Records records;
  SeenIds seen;
  facts.scan_failure =
      load::scan_records(buffers.dumper.walk_window, file, size, load::HeaderField::kLeave,
                         &facts.scanned, RecordCounter{&records, &seen, name, &report});
  bool met_live_end = !facts.scan_failure && facts.scanned.live_end;
  // UINT64_MAX sets no bound. With a live end record at 5000, the walks stop before 5000 even if a
  // load has meanwhile turned that record into a city.
  uint64_t limit = met_live_end ? facts.scanned.append_position : UINT64_MAX;

  // The dump's two walks, as zcfdump would make them up to the live end record, writing
  // nothing; the city walk tells `facts` of each city.
  CheckLines lines{facts.scanned, name, report, &facts};
  zcf::Output& nowhere = report.out();  // nothing is reserved there
  Failure dumped = dump::walk_file(buffers.dumper, file, size, lines, nowhere, limit);
  // A stop request leaves the walk half done, so nothing is concluded from it. Kept as the open
  // failure, it makes loadable() false and stop_status() return its code.
  if (dumped.code == zcf::kInterrupted) {
    facts.open_failure = dumped;
    return facts;
  }
  report_walks(records, facts, dumped, size, name, report);
  // After a failed scan the counts would cover only the records passed so far, and an empty file
  // already has its own finding.
  if (!facts.scan_failure && size != 0) {
    report_counts(records, facts.scanned, name, report);
    report_ids_left(facts, name, report);
  }
  return facts;
}

}  // namespace check
