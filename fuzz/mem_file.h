// In-memory files for the fuzz targets: the tools open files by name, so each buffer is a
// memfd reached through /proc/self/fd. One file per role is made once and refilled per input.
#pragma once

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zcf/os.h"

namespace fuzz {

// Stops the fuzzer with a message when something that must hold does not.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

class MemFile {
 public:
  explicit MemFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemFile(const MemFile&) = delete;
  MemFile& operator=(const MemFile&) = delete;

  int fd() const { return fd_; }
  zcf::os::File file() const { return zcf::os::File{fd_, false}; }
  const char* path() const { return path_.c_str(); }

  // Replaces the contents and rewinds the descriptor's own offset.
  void assign(std::string_view bytes) {
    FUZZ_CHECK(::ftruncate(fd_, 0) == 0);
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<size_t>(n);
    }
    FUZZ_CHECK(::lseek(fd_, 0, SEEK_SET) == 0);
  }

  std::string contents() const {
    std::string out;
    char buf[1 << 16];
    off_t pos = 0;
    for (;;) {
      ssize_t n = ::pread(fd_, buf, sizeof buf, pos);
      FUZZ_CHECK(n >= 0);
      if (n == 0) break;
      out.append(buf, static_cast<size_t>(n));
      pos += n;
    }
    return out;
  }

 private:
  int fd_;
  std::string path_;
};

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
