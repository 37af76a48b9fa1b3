// The fault plumbing of the operating-system layer, once for both systems: the hook, and what
// it asks of each system call, in the system's own error numbers.
#include "zcf/os_fault.h"

#include <cstdlib>

#include "zcf/os_system.h"

namespace zcf::os {
namespace {

FaultHook g_fault_hook = nullptr;
SystemError g_injected_system_error = 0;

// What the hook says of the call about to be made, with *n the bytes it may then move (cut
// short for kShort and kCrash, as asked otherwise).
Fault injected_fault(Call call, size_t* n) {
  size_t asked = *n;
  Fault fault = g_fault_hook(call, n);
  if (fault == Fault::kShort && (*n == 0 || *n > asked)) *n = asked;
  if (fault == Fault::kCrash && *n > asked) *n = asked;
  if (fault != Fault::kShort && fault != Fault::kCrash) *n = asked;
  return fault;
}

}  // namespace

void set_fault_hook(FaultHook hook) {
  g_fault_hook = hook;
}

void set_injected_system_error(SystemError err) {
  g_injected_system_error = err;
}

Plan consult(Call call, size_t* n) {
  if (g_fault_hook == nullptr) return {};
  switch (injected_fault(call, n)) {
    case Fault::kIo:
      return {kSystemErrors.io, false};
    case Fault::kNoSpace:
      return {kSystemErrors.no_space, false};
    case Fault::kInterrupt:
      return {kSystemErrors.interrupted, false};
    case Fault::kWouldBlock:
      return {kSystemErrors.would_block, false};
    case Fault::kSystemError:
      return {g_injected_system_error, false};
    case Fault::kCrash:
      return {0, true};
    default:
      return {};
  }
}

void crash() {
  std::_Exit(kCrashStatus);
}

}  // namespace zcf::os
