// The operating-system layer's test seams for faults: the fault hook, and the system error it
// may fail a call with. Each system call of the layer first asks the hook, when one is set,
// what to do; tests set it to fail the k-th call, to cut a transfer short, or to end the
// process in the middle of a write (a simulated crash). The tools never set either: with no
// hook set each call costs one test of a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcf::os {

// The system's own number for an error: errno on POSIX systems, GetLastError()'s DWORD on
// Windows.
#ifdef _WIN32
using SystemError = unsigned long;
#else
using SystemError = int;
#endif

// The steps of the layer's operations (os.h) that make a system call, as the injector counts
// them. Each system asks the hook only where it makes a call of its own: on Windows the open
// itself takes the ZCF file for one load, and a read or write is its own wait, so there no
// call is counted as kLock or kWait.
enum class Call : uint8_t {
  kOpen,      // open_existing's open of the name
  kLock,      // open_existing taking the ZCF file for one load alone
  kSize,      // open_existing learning the file's kind and size
  kReadSome,  // one read of read_some
  kReadAt,    // one read of read_at
  kWriteAll,  // one write of write_all
  kWriteAt,   // one write of write_at
  kWait,      // the wait before a read or a write that cannot go on
  kTruncate,
  kSync,
  kClose,
  kAllocate,
};

enum class Fault : uint8_t {
  kNone,
  kIo,           // a device error (EIO)
  kNoSpace,      // the disk is full (ENOSPC)
  kInterrupt,    // the call was interrupted before it did anything (EINTR)
  kWouldBlock,   // the call would have had to wait (EAGAIN)
  kShort,        // a read or write moves only *n bytes (the hook sets *n, at least 1)
  kCrash,        // a write moves only *n bytes, then the process ends with kCrashStatus;
                 // any other call ends the process right before it is made
  kSystemError,  // the call fails with the system's error set_injected_system_error() gave
};

inline constexpr int kCrashStatus = 86;

// Called before each system call with the bytes it is about to move (0 for calls that move
// none); returns what to do, and for kShort and kCrash sets *n.
using FaultHook = Fault (*)(Call call, size_t* n);

// Test seam: the hook every system call of the layer asks; nullptr (the tools') for none.
void set_fault_hook(FaultHook hook);

// Test seam: the system's own error that a call answered with Fault::kSystemError fails
// with, so that a test holds each of the system's errors to the tool's code, through the layer.
void set_injected_system_error(SystemError err);

}  // namespace zcf::os
