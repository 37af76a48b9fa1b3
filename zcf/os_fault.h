// The fault injector's seam in the operating-system layer. Each system call of the layer
// first asks the hook, when one is set, what to do; tests set it to fail the k-th call, to
// cut a transfer short, or to end the process in the middle of a write (a simulated crash).
// With no hook set (as in the tools themselves) each call costs one test of a pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zcf::os {

// The system calls the layer makes, as the injector counts them.
enum class Call : uint8_t {
  kOpen,
  kLock,
  kSize,
  kRead,     // read_some's read
  kReadAt,   // read_at's positioned read
  kWrite,    // write_all's write
  kWriteAt,  // write_at's positioned write
  kWait,     // the wait before a read or a write that cannot go on
  kTruncate,
  kSync,
  kClose,
  kAllocate,
};

enum class Fault : uint8_t {
  kNone,
  kIo,          // a device error (EIO)
  kNoSpace,     // the disk is full (ENOSPC)
  kInterrupt,   // the call was interrupted before it did anything (EINTR)
  kWouldBlock,  // the call would have had to wait (EAGAIN)
  kShort,       // a read or write moves only *n bytes (the hook sets *n, at least 1)
  kCrash,       // a write moves only *n bytes, then the process ends with kCrashStatus;
                // any other call ends the process right before it is made
};

inline constexpr int kCrashStatus = 86;

// Called before each system call with the bytes it is about to move (0 for calls that move
// none); returns what to do, and for kShort and kCrash sets *n.
using FaultHook = Fault (*)(Call call, size_t* n);

void set_fault_hook(FaultHook hook);

// For the layer's implementations: what the hook says of the call about to be made, with *n
// the bytes it may then move (cut short for kShort and kCrash, as asked otherwise). kNone
// when no hook is set.
Fault injected_fault(Call call, size_t* n);

}  // namespace zcf::os
