// The check of the ZCF file: what the load's scan finds there (with the scan's own code,
// leaving the header record's field as it is, and counting the records as it passes them),
// whether the dump's walks go through (with the dump's own code, which also gives each live
// city's texts and whether its note is found), and from both: counts, the highest ids, notes
// not found, note ids used twice, bytes behind the live end record.
//
// A load may commit to the file meanwhile. The check sees one state of it: the dump's walks
// after the scan end where the scan's did, at its live end record, when it met one; a commit
// after that leaves those records as they were. A scan that ran after the commit saw no live
// end record, as every walk after it does.
#pragma once

#include <cstdint>
#include <string_view>

#include "check/report.h"
#include "dump/dump.h"
#include "load/scan.h"
#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/os.h"

namespace check {

// What the text's check needs of the ZCF file's.
struct ZcfFacts {
  zcf::Failure open_failure;  // the ZCF file could not be opened
  zcf::Failure scan_failure;  // the load's scan would fail so
  load::ScanResult scanned;   // the scan's result, when it went through
  uint64_t size = 0;
  // Whether the file's own texts show UTF-8 (valid sequences of non-ASCII bytes) or 8-bit
  // bytes of another code page.
  bool utf8_texts = false;
  bool other_8bit_texts = false;
  bool no_city_id_left = false;  // a load would refuse its first city

  bool loadable() const { return !open_failure && !scan_failure; }
  // The status with which zcfload would stop before importing anything; 0 when it would not.
  int stop_status() const {
    return open_failure ? open_failure.code : scan_failure ? scan_failure.code : 0;
  }
};

// The buffers of the ZCF file's check, all taken at the start.
struct ZcfCheckBuffers {
  dump::Dumper dumper;  // its walk window serves the load's scan too, which ends before
  bool allocated() const { return dumper.allocated(); }
};

// Checks the open ZCF file of `size` bytes, named `name`, into the report.
ZcfFacts check_zcf_file(ZcfCheckBuffers& buffers, zcf::os::File file, uint64_t size,
                        std::string_view name, Report& report);

// The finding of a file that cannot be opened; `what` the load's message for it (none: the
// load would not come to open it).
void report_open_failure(zcf::Failure failure, std::string_view name, std::string_view what,
                         int load_status, Report& report);

}  // namespace check
