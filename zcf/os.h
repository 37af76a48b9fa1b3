// The operating-system layer: every system call of both tools goes through these functions,
// and nothing else in zcf/, dump/ or load/ knows which system it runs on. One implementation
// per system (os_posix.cc, os_win32.cc) is chosen at build time.
//
// Each call retries what the system may legitimately cut short (partial transfers, EINTR),
// treats "would block" as a wait, never as a failure, and turns the system's error numbers
// into the tools' codes (failure.h). A failure comes back as a Failure value carrying the
// caller's location (target and operation).
//
// Stop requests (Ctrl-C, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, closing the
// console) are heard here and only here; see "Stop requests" below for the whole policy.
//
// Besides the system's files, every file operation here also takes a file held in memory
// (zcf/memory_file.h), which tests and fuzz targets give the tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/failure.h"

namespace zcf::os {

inline constexpr std::intptr_t kNoHandle = -1;

// A file the tool has open: a descriptor on POSIX systems, a HANDLE on Windows.
struct File {
  std::intptr_t handle = kNoHandle;
  // Not a regular file (a pipe, FIFO, terminal, socket or device): reading or writing it may
  // have to wait, and every such wait also waits for a stop request.
  bool waits = false;
};

enum class OpenMode {
  // A ZCF file to dump: read-only, and it must be a regular file. A load may run meanwhile.
  kReadRecords,
  // A ZCF file to extend: read and write, a regular file, one load at a time. Another load
  // holding the file is a failure with code kAccessDenied at Op::kLock (see in_use()).
  kUpdateRecords,
  // The city CSV text: read-only; a regular file, a pipe, a FIFO, a terminal or a device.
  // Opening a FIFO does not wait for its writer; the first read does.
  kReadText,
};

// Opens an existing file (never creates one). A folder, or for the ZCF file anything but a
// regular file, is refused as access denied. *size is the file's size, taken once here (0 for
// a file that is not regular).
Failure open_existing(const char* path, OpenMode mode, Target target, File* file, uint64_t* size);

// True for the failure of a kUpdateRecords open because another load holds the file.
inline bool in_use(const Failure& failure) {
  return failure.code == kAccessDenied && failure.op == Op::kLock;
}

// The size of an open regular file as it is now, for a reader that finds the file has grown
// since the size that open_existing() took (a load committed meanwhile).
Failure file_size(File file, Target target, uint64_t* size);

// Closes the file; its failure (a delayed write error, say) is reported at Op::kClose.
Failure close(File file, Target target);

// A tool's ZCF file and text, closed when its run ends, however it ends. A run to which a
// close's failure matters closes the file itself first and clears it here.
struct RunFiles {
  File zcf;
  File text;
  ~RunFiles() {
    (void)close(zcf, Target::kZcfFile);
    (void)close(text, Target::kTextFile);
  }
};

// Reads n bytes at pos, or fewer at the end of the file: *got says how many.
Failure read_at(File file, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op);

// Reads what is there, up to n bytes, waiting for the first of them if there are none yet;
// *got == 0 is the end of the file.
Failure read_some(File file, void* buf, size_t n, size_t* got, Target target, Op op);

// Writes all n bytes at pos; on failure *written says how many made it.
Failure write_at(File file, const void* buf, size_t n, uint64_t pos, size_t* written,
                 Target target);

// Writes all n bytes at the current position, waiting while the file cannot take them (a
// full pipe, a non-blocking descriptor); on failure *written says how many made it.
Failure write_all(File file, const void* buf, size_t n, size_t* written, Target target);

// A hint that the n bytes written at pos will not be read again soon: the system may start
// writing them to the disk now, so that a later sync has less left to wait for.
void start_writeback(File file, uint64_t pos, uint64_t n);

Failure truncate(File file, uint64_t size, Target target);
// Flushes the file's data and size to the disk.
Failure sync(File file, Target target);

// Standard output, and the check made before anything is opened: a file opened while it is
// closed would take its place and receive the tool's messages (code 103).
File standard_output();
Failure check_open(File file, Target target);
// Standard error, for a tool that reports there (zcfcheck); the other two never write to it.
File standard_error();

// Memory for the tool's buffers, taken once at the start; nullptr when there is none.
//
// A buffer that the tool writes over whole as soon as it takes it (kWhole, see
// Buffer::touch()) and that fills half a huge page or more is placed, on Linux, where the
// system may back it with one 2 MiB huge page: one page fault for all of it instead of one
// per 4 KiB page, which costs a tool's start more than any other step. It then counts as the
// whole huge page in the tool's memory. Where the system gives no huge page, the buffer is
// faulted in 4 KiB pages as any other, and counts as its own size.
enum class Use { kInParts, kWhole };
void* allocate(size_t n, Use use = Use::kInParts);
void release(void* p);

// For tests and fuzz targets that run the tools many times in one process: while it is on,
// release() keeps what it is given, and allocate() hands it out again for the same size and
// use, so that a run need not map and fault in fresh pages for every buffer. A block handed
// out again holds what its last run left in it, and the fault hook is not asked about it.
// Off in the tools.
void keep_released_memory(bool keep);

// Stop requests.
//
// A stop request only raises a flag (and, so that no wait can miss it, wakes every wait).
// The tools test it at exactly two kinds of places, both in this layer:
//   - every wait on a file (a text read from a pipe, FIFO or terminal; a write to standard
//     output that cannot go on; an open that another process's lease on the file holds up,
//     or on Windows another program's oplock, or a file held for a moment by another program):
//     the wait ends at once with kInterrupted;
//   - every read of a file (read_at, read_some): a long run without waits, a huge ZCF file or
//     a never-ending line of text, is stopped at its next read window.
// Writes to the ZCF file, truncation, sync and close never test it: what a load has begun to
// commit is always finished. After a stop request, write_all still writes whatever standard
// output takes without waiting, then reports kInterrupted.
// What the tools do then: zcfdump ends between two city lines; zcfload drops the city whose
// line or note it was reading, keeps the whole cities it has, and commits them. Both end with
// exit status 255 and no report, also after a request heard where nothing tests it (during
// the commit, say): see zcf::finish().
//
// Installs the handlers; a stop signal that was ignored when the tool started stays ignored.
// Also makes a closed pipe and a file size limit failed writes, not the end of the process.
void install_stop_handlers();
bool stop_requested();
// For tests and fuzz targets that run the tools in the same process.
void request_stop();
void clear_stop_request();

// The command line's arguments, argv[0] first, as UTF-8. On Windows the tools' main is
// wmain, whose argv is the wide command line as the C runtime splits it: an ANSI argv holds
// only what the code page can (a name in another language would not open), and splitting the
// line with shell32 would load user32, after which the system no longer tells a console
// program of logoff and shutdown. There they are WTF-8: UTF-8 in which a lone surrogate,
// which a name on NTFS may hold, is written as a character is, so that such a name opens;
// and values is nullptr when there is no memory for them. Elsewhere they are argv as it is.
// Kept until the end.
struct Arguments {
  int count;
  char** values;
};
#ifdef _WIN32
using ArgumentChar = wchar_t;
#else
using ArgumentChar = char;
#endif
Arguments arguments(int argc, ArgumentChar** argv);

}  // namespace zcf::os
