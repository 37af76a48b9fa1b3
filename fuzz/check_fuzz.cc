// Arbitrary ZCF bytes and arbitrary city CSV text through zcfcheck and through a real load of
// a copy, in-process: what the check says the load would do must be what the load does (the
// last line's cities, cities with notes and status; with --preview, exactly the lines a dump
// of the loaded copy ends with), and neither file changes (tests/check_differential.h).
// The input is split as load_fuzz splits it: its first two bytes (little-endian) say how
// many bytes of ZCF file follow; the rest is the text.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_check.h"
#include "tests/check_differential.h"
#include "zcf/os.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool kept = (zcf::os::keep_released_memory(true), true);
  (void)kept;
  if (size < 2) return 0;
  size_t zcf_size = static_cast<size_t>(data[0] | (data[1] << 8));
  if (zcf_size > size - 2) zcf_size = size - 2;
  std::string_view zcf = fuzz::as_text(data + 2, zcf_size);
  std::string_view text = fuzz::as_text(data + 2 + zcf_size, size - 2 - zcf_size);
  std::string differs = zcftest::compare_check_with_load(zcf, text);
  if (!differs.empty()) std::fprintf(stderr, "%s\n", differs.c_str());
  FUZZ_CHECK(differs.empty());
  return 0;
}
