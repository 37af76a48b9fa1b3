// Checked POSIX I/O. Each call retries partial transfers and EINTR, and turns errno into a
// Failure with the tool's codes. `interruptible` calls give up with kInterrupted when a stop
// was requested while they were blocked; the others finish their work first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/failure.h"

namespace zcf {

// Opens an existing file (never creates one). A folder, or for the ZCF file anything but a
// regular file, counts as a failed open, access denied. On success *size is the file's size,
// taken once here.
Failure open_existing(const char* path, bool writable, Target target, int* fd, uint64_t* size);

// Reads up to n bytes at pos; *got < n only at the end of the file.
Failure pread_full(int fd, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op);

// One read() of up to n bytes; *got == 0 means the end of the file.
Failure read_some(int fd, void* buf, size_t n, size_t* got, Target target, bool interruptible);

// Writes all n bytes at pos; on failure *written says how many made it.
Failure pwrite_all(int fd, const void* buf, size_t n, uint64_t pos, size_t* written, Target target);

// Writes all n bytes at the current position; on failure *written says how many made it.
Failure write_all(int fd, const void* buf, size_t n, size_t* written, Target target,
                  bool interruptible);

Failure truncate_at(int fd, uint64_t size, Target target);
Failure sync_file(int fd, Target target);

// Standard output must be open before the tool opens anything: a file opened while it is
// closed would get its descriptor and receive the tool's messages.
Failure check_open(int out_fd);

}  // namespace zcf
