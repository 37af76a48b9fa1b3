// zcf_copy_floor ZCFfile: the dump's own walk over a ZCF file (dump/city_walk.h: the same
// windows, note index and note fetches) and its output buffer, writing each live city's
// payload and its note's payload to standard output as they are, without formatting. What
// the dump does besides formatting costs the same here, so bench/run.sh sets the dump's
// speed beside this one: the floor a dump of the same file cannot go below.
#include <cstring>

#include "dump/city_walk.h"
#include "dump/dump.h"
#include "zcf/buffer.h"
#include "zcf/city.h"
#include "zcf/format.h"
#include "zcf/os.h"
#include "zcf/output.h"
#include "zcf/report.h"

namespace {

using zcf::Failure;

class PayloadCopies {
 public:
  static constexpr size_t kColumnsSize = zcf::kMaxPayload;

  static char* columns(const zcf::CityRecord& city, char* destination) {
    std::memcpy(destination, city.payload, city.size);
    return destination + city.size;
  }

  static char* line_end(char* p) { return p; }

  static Failure note(const uint8_t* record, zcf::Output& out) {
    if (record == nullptr) return zcf::kNoFailure;
    size_t size = zcf::decode_header(record).payload_length();
    char* destination;
    Failure failure = out.reserve(size, &destination);
    if (failure) return failure;
    std::memcpy(destination, record + zcf::kHeaderSize, size);
    out.advance(size);
    return zcf::kNoFailure;
  }
};

}  // namespace

int main(int argc, char** argv) {
  zcf::os::install_stop_handlers();
  zcf::Output out(zcf::os::standard_output(), size_t{1} << 18);
  dump::Dumper dumper;
  if (!out.allocated() || !dumper.allocated()) return zcf::finish(out, zcf::no_memory());
  if (argc != 2) return zcf::finish(out, out.write("usage: zcf_copy_floor ZCFfile\r\n"));
  zcf::os::File file;
  uint64_t size;
  Failure failure = zcf::os::open_existing(argv[1], zcf::os::OpenMode::kReadRecords,
                                           zcf::Target::kZcfFile, &file, &size);
  if (failure) return zcf::finish_with_line(out, "ZCF file not found: ", argv[1], failure);
  PayloadCopies lines;
  failure = dump::walk_file(dumper, file, size, lines, out);
  Failure closed = zcf::os::close(file, zcf::Target::kZcfFile);
  if (!failure) failure = closed;
  return zcf::finish(out, failure);
}
