// The scan of the ZCF file before an import: its highest ids and where to append.
#include "load/scan.h"

#include <algorithm>

#include "zcf/format.h"
#include "zcf/walk.h"

namespace load {

using zcf::Failure;

Failure clear_header_field(zcf::os::File file, zcf::RecordWalk& walk, HeaderField header_field) {
  const uint8_t* payload;
  // The payload is read before the kLeave test, so the check meets the same read failures as the
  // load.
  Failure failure = walk.payload(&payload);
  if (failure || header_field == HeaderField::kLeave) return failure;
  size_t size = walk.header().payload_length();
  if (size <= zcf::kHeaderFieldOffset) return zcf::kNoFailure;
  // A payload may end inside the field. If it holds just two of the field's bytes, n is 2, and
  // neither the zero test nor the write reaches into the record behind it.
  size_t n = std::min(size - zcf::kHeaderFieldOffset, zcf::kHeaderFieldSize);
  const uint8_t* field = payload + zcf::kHeaderFieldOffset;
  if (std::all_of(field, field + n, [](uint8_t b) { return b == 0; })) return zcf::kNoFailure;
  static constexpr uint8_t kZeros[zcf::kHeaderFieldSize] = {};
  size_t written;
  return zcf::os::write_at(file, kZeros, n,
                           walk.position() + zcf::kHeaderSize + zcf::kHeaderFieldOffset, &written,
                           zcf::Target::kZcfFile);
}

Failure scan_records(zcf::FileWindow& window, zcf::os::File file, uint64_t size,
                     HeaderField header_field, ScanResult* result) {
  // The sixth argument, a visitor that does nothing, selects the template in the header. With five
  // arguments this function would call itself.
  return scan_records(window, file, size, header_field, result, [](const zcf::RecordHeader&) {});
}

}  // namespace load
