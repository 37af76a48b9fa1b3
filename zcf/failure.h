// How a failed operation travels up to main: as a value, never by ending the process.
//
// The codes keep their historical meanings (they are what scripts around the tools test):
//   2 file not found, 3 path not found, 4 too many open files, 5 access denied (also a ZCF
//   file in use by another load), 8 not enough memory, 100 a read delivered fewer bytes than asked,
//   101 a write stored fewer bytes than asked, 103 the file is not open, 150 + n a device failed
//   (150 write-protected, 152 not ready, 162 general failure). 255 is an interrupt: no report, only
//   the exit status.
//
// The location names the failing operation as two groups of four hex digits: the file it
// concerns, then the operation (see Target and Op). It is stable across runs and builds.
#pragma once

#include <cstdint>

namespace zcf {

enum Code : uint16_t {
  kOk = 0,
  kFileNotFound = 2,
  kPathNotFound = 3,
  kTooManyOpenFiles = 4,
  kAccessDenied = 5,
  kNotEnoughMemory = 8,
  kShortRead = 100,
  kShortWrite = 101,
  kNotOpen = 103,
  kWriteProtected = 150,
  kNotReady = 152,
  kGeneralFailure = 162,
  kInterrupted = 255,
};

// First group of the location: which file the operation concerns.
enum class Target : uint16_t {
  kNoFile = 0,  // memory
  kZcfFile = 1,
  kTextFile = 2,
  kStdout = 3,
};

// Second group of the location: what was being done.
enum class Op : uint16_t {
  kOpen = 1,
  kSize = 2,         // taking the file's size
  kReadHeader = 3,   // a record header
  kReadPayload = 4,  // a record payload
  kReadNote = 5,     // the note record a city refers to
  kWrite = 6,
  kTruncate = 7,
  kSync = 8,  // flushing the file to disk
  kClose = 9,
  kReadText = 10,  // the city CSV text
  kCheck = 11,     // checking that standard output is open
  kLock = 12,      // taking the ZCF file for one load alone
  kAllocate = 13,  // the tool's buffers, at its start
};

struct [[nodiscard]] Failure {
  uint16_t code = kOk;
  Target target = Target::kZcfFile;
  Op op = Op::kOpen;

  explicit operator bool() const { return code != kOk; }
};

inline constexpr Failure kNoFailure{};

inline Failure fail(uint16_t code, Target target, Op op) {
  return Failure{code, target, op};
}

}  // namespace zcf
