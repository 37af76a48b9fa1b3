// What the operating-system layer's own files share, and nothing outside the layer sees: the
// fault plumbing that both systems' files (os_posix.cc, os_win32.cc) run their system calls
// through (defined once, in os_fault.cc), the few things each system's file gives it, and the
// split of each file operation between a file in memory (os_memory.cc) and a file of the
// system.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/failure.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"

namespace zcf::os {

// The system's own errors for what every call of the layer treats alike. Each system's file
// defines kSystemErrors.
struct SystemErrors {
  SystemError io;               // a device error: what Fault::kIo fails a call with
  SystemError no_space;         // the disk is full: Fault::kNoSpace
  SystemError interrupted;      // cut short before it did anything: Fault::kInterrupt
  SystemError would_block;      // it would have had to wait: Fault::kWouldBlock
  SystemError would_block_too;  // another number for the same (or would_block again)
};
extern const SystemErrors kSystemErrors;

// The tool's code for the system's error number of a failed operation other than an open, and
// of a failed open of `path`. Each system's file holds its table.
uint16_t code_for_system_error(SystemError err);
uint16_t code_for_open_error(SystemError err, const char* path);

// A call cut short before it did anything, or one that would have had to wait: tried again.
inline bool retry(SystemError err) {
  return err == kSystemErrors.interrupted || err == kSystemErrors.would_block ||
         err == kSystemErrors.would_block_too;
}

inline Failure stopped(Target target, Op op) {
  return fail(kInterrupted, target, op);
}

// What the injector asks of the call about to be made: an error to fail with instead, and
// whether the process is to end right after it (the hook has then cut *n short). With no hook
// set, no error and no crash.
struct Plan {
  SystemError error = 0;
  bool crash = false;
};
Plan consult(Call call, size_t* n);

// A simulated crash: the process ends at once, as if it had been killed. The one way the
// layer ends the process.
[[noreturn]] void crash();

// A file in memory (see zcf/memory_file.h) has a handle below kNoHandle; every file operation
// of the layer sends such a file to os_memory.cc, and any other to the system's file.
inline bool in_memory(File file) {
  return file.handle < kNoHandle;
}

// The file operations of each system's file, which the layer's own (os.h) hand every file of
// the system to (a name is first looked up among the files in memory); and its memory, which
// allocate() and release() take when they keep no block for reuse.
namespace system {
Failure open_existing(const char* path, OpenMode mode, Target target, File* file, uint64_t* size);
Failure file_size(File file, Target target, uint64_t* size);
Failure close(File file, Target target);
Failure read_at(File file, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op);
Failure read_some(File file, void* buf, size_t n, size_t* got, Target target, Op op);
Failure write_at(File file, const void* buf, size_t n, uint64_t pos, size_t* written,
                 Target target);
Failure write_all(File file, const void* buf, size_t n, size_t* written, Target target);
void start_writeback(File file, uint64_t pos, uint64_t n);
Failure truncate(File file, uint64_t size, Target target);
Failure sync(File file, Target target);
Failure check_open(File file, Target target);
void* allocate(size_t n, Use use);
void release(void* p);
}  // namespace system

}  // namespace zcf::os
