// The check of the text: the load's own import (load/import.h) run into memory, with the
// reader's listener attached, so that every city the check says the load would take, and
// where and why the import would end, is what the load's code does with the text. What the
// reader tells (load/read_listener.h) and what the columns hold become the findings, each on
// the text's line where its city line starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "check/report.h"
#include "check/zcf_check.h"
#include "load/csv_reader.h"
#include "load/import.h"
#include "load/read_listener.h"
#include "zcf/buffer.h"
#include "zcf/failure.h"
#include "zcf/os.h"

namespace check {

// The buffers of the text's check, all taken at the start.
struct TextCheckBuffers {
  load::CsvReader reader;
  zcf::Buffer unit{load::kMaxUnitSize};
  zcf::Buffer rest{size_t{1} << 16};  // the text behind where the import ends, to count it
  bool allocated() const { return reader.allocated() && unit.allocated() && rest.allocated(); }
};

// What the import would do.
struct ImportForecast {
  load::Import import;
  uint64_t cities = 0;
  uint64_t noted = 0;
};

// Where the new records go: nowhere (only counted), or a file in memory for the preview.
struct NewRecords {
  zcf::os::File file;  // kNoHandle: nowhere
  uint64_t size = 0;
};

// Imports the open text `file`, named `name`, with the ids `ids` (after the scan) and as
// into an empty ZCF file when `zcf_empty`, reporting what it finds. `facts` says what the
// ZCF file's texts look like.
ImportForecast check_text(TextCheckBuffers& buffers, zcf::os::File file, std::string_view name,
                          load::ScanResult ids, bool zcf_empty, const ZcfFacts& facts,
                          std::string_view zcf_name, NewRecords* records, Report& report);

}  // namespace check
