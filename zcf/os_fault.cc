#include "zcf/os_fault.h"

namespace zcf::os {
namespace {

FaultHook g_fault_hook = nullptr;

}  // namespace

void set_fault_hook(FaultHook hook) {
  g_fault_hook = hook;
}

Fault injected_fault(Call call, size_t* n) {
  if (g_fault_hook == nullptr) return Fault::kNone;
  size_t asked = *n;
  Fault fault = g_fault_hook(call, n);
  if (fault == Fault::kShort && (*n == 0 || *n > asked)) *n = asked;
  if (fault == Fault::kCrash && *n > asked) *n = asked;
  if (fault != Fault::kShort && fault != Fault::kCrash) *n = asked;
  return fault;
}

}  // namespace zcf::os
