// What every fuzz target needs besides its files (zcf::os::MemoryFile): a check that stops
// the fuzzer, and a few ways of looking at the bytes and the output of a run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// Stops the fuzzer with a message when something that must hold does not.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline uint16_t u16_at(std::string_view bytes, uint64_t pos) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[pos]) |
                               (static_cast<uint8_t>(bytes[pos + 1]) << 8));
}

// True when the tool's output ends with the report of a failure of this code.
inline bool ends_with_report(std::string_view out, int code) {
  constexpr std::string_view kStart = "Runtime error ";
  // "Runtime error NNN at TTTT:OOOO." CR LF
  constexpr size_t kReportSize = kStart.size() + 3 + 4 + 9 + 3;
  if (out.size() < kReportSize) return false;
  std::string_view report = out.substr(out.size() - kReportSize);
  char digits[4];
  std::snprintf(digits, sizeof digits, "%03d", code);
  return report.substr(0, kStart.size()) == kStart && report.substr(kStart.size(), 3) == digits &&
         report.substr(kStart.size() + 3, 4) == " at " && report[kReportSize - 8] == ':' &&
         report.substr(kReportSize - 3) == ".\r\n";
}

}  // namespace fuzz
