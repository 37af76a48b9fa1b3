// The operating-system layer on Windows (Win32).
//
// Files are handles. The ZCF file is read and written at explicit offsets (the OVERLAPPED
// offsets of ReadFile and WriteFile), so no call depends on a file pointer. One load at a
// time comes from the share mode of its open: a load lets others read the file but not write
// it, so a second load, or a load while another program writes the file, fails with a sharing
// violation. No byte range is ever locked: Windows locks are mandatory, and a dump's reads of
// locked bytes would fail.
//
// Stop requests come from the console (Ctrl-C, Ctrl-Break, closing its window) through a
// control handler that runs on a thread of its own. It raises a flag and sets an event; every
// wait on a file is an overlapped read waited on together with that event. A write to a pipe
// or console that blocks is cut short from the handler's thread (see cut_blocked_calls).
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "zcf/os.h"
#include "zcf/os_fault.h"
#include "zcf/os_system.h"

namespace zcf::os {
namespace {

std::atomic<bool> g_stop{false};
// Set by a stop request; every wait waits for it too, so a request that comes between a test
// of the flag and the wait still ends the wait. Manual reset: it stays set for all of them.
// Made before main, so that a stop requested in-process (request_stop) wakes waits as well.
HANDLE g_stop_event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
// The tool's own thread, whose blocked calls the handler's thread cuts short.
HANDLE g_main_thread = nullptr;
// True while a call that may block in the system is under way: a write to a pipe or console,
// or a read of a console, which waits however it is asked.
std::atomic<bool> g_call_may_block{false};
std::atomic<bool> g_cutter_running{false};

// The most one ReadFile or WriteFile moves: its count is 32 bits.
constexpr size_t kMostPerCall = size_t{1} << 30;

DWORD chunk(size_t n) {
  return static_cast<DWORD>(n < kMostPerCall ? n : kMostPerCall);
}

OVERLAPPED at_offset(uint64_t pos) {
  OVERLAPPED ov = {};
  ov.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
  ov.OffsetHigh = static_cast<DWORD>(pos >> 32);
  return ov;
}

HANDLE handle_of(File file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

// The layer takes names as UTF-8 (arguments() gives them so) and the system as UTF-16.
bool to_wide(const char* text, std::wstring* wide) {
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
  if (n <= 0) return false;
  wide->resize(static_cast<size_t>(n));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, wide->data(), n);
  wide->pop_back();  // the terminating 0 that the count included
  return true;
}

bool is_one_of(std::wstring_view word, std::initializer_list<std::wstring_view> names) {
  for (std::wstring_view name : names) {
    if (::CompareStringOrdinal(word.data(), static_cast<int>(word.size()), name.data(),
                               static_cast<int>(name.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

// A name of a device rather than a file: anything in the \\.\ namespace, or a DOS device name
// (CON, NUL, AUX, PRN, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, and COM and LPT with a
// superscript 1, 2 or 3) as the last part of a path, with or without an extension (spaces
// before it too) or a colon after it (NUL:, nul.txt:), which names the device in every folder.
// Opening a device may wait or act on it, so a ZCF file of such a name is refused before any
// open.
bool names_a_device(const std::wstring& path) {
  if (path.starts_with(L"\\\\.\\") || path.starts_with(L"//./")) return true;
  std::wstring_view last(path);
  if (last.ends_with(L':')) last.remove_suffix(1);
  size_t start = last.find_last_of(L"\\/:");
  last.remove_prefix(start == std::wstring_view::npos ? 0 : start + 1);
  last = last.substr(0, last.find(L'.'));
  while (!last.empty() && last.back() == L' ') last.remove_suffix(1);
  if (is_one_of(last, {L"CON", L"NUL", L"AUX", L"PRN", L"CONIN$", L"CONOUT$"})) return true;
  if (last.size() != 4 || !is_one_of(last.substr(0, 3), {L"COM", L"LPT"})) return false;
  wchar_t digit = last[3];
  return (digit >= L'1' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' ||
         digit == L'\u00B3';
}

// The name to open: as it is, or, when its full path is longer than MAX_PATH allows (259
// characters), that full path in the \\?\ form, which the system takes without that limit
// and as it is (GetFullPathNameW has already resolved ".", ".." and "/").
std::wstring name_to_open(const std::wstring& name) {
  if (name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) return name;
  DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n <= MAX_PATH) return name;  // also 0: the open then says what is wrong with the name
  std::wstring full(n, L'\0');
  DWORD length = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (length == 0 || length >= n) return name;
  full.resize(length);
  if (full.starts_with(L"\\\\?\\") || full.starts_with(L"\\\\.\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
  return L"\\\\?\\" + full;
}

enum class Wait { kDone, kStopped, kFailed };

// Finishes an overlapped call on `handle` that is under way, or ends it at a stop request.
// *moved is what it moved; *err is set for kFailed.
Wait finish_overlapped(HANDLE handle, OVERLAPPED* ov, DWORD* moved, DWORD* err) {
  HANDLE events[2] = {ov->hEvent, g_stop_event};
  DWORD count = g_stop_event != nullptr ? 2 : 1;
  DWORD which = ::WaitForMultipleObjects(count, events, FALSE, INFINITE);
  if (which == WAIT_OBJECT_0 + 1) {
    ::CancelIoEx(handle, ov);
    // The call must be over before its OVERLAPPED goes out of scope.
    ::GetOverlappedResult(handle, ov, moved, TRUE);
    return Wait::kStopped;
  }
  if (::GetOverlappedResult(handle, ov, moved, TRUE)) return Wait::kDone;
  *err = ::GetLastError();
  return Wait::kFailed;
}

// A write to a pipe in non-blocking mode that found no room waits a millisecond before it
// tries again, or less when a stop request comes.
void pause_for_room() {
  if (g_stop_event == nullptr || ::WaitForSingleObject(g_stop_event, 1) == WAIT_FAILED) {
    ::Sleep(1);
  }
}

// The end of the text: a pipe whose writer has gone (closed, or disconnected its end) ends as
// a file does.
bool is_end(DWORD err) {
  return err == ERROR_HANDLE_EOF || err == ERROR_BROKEN_PIPE || err == ERROR_PIPE_NOT_CONNECTED;
}

// A read of a text that may wait that succeeds with no bytes is its end only where nothing
// else is meant (NUL; a console's Ctrl-Z). From a pipe it is the writer's write of no bytes,
// since a pipe ends when its writer has gone (is_end). From a console in line-input mode with
// ERROR_OPERATION_ABORTED it is a Ctrl-C: a stop request, heard on the next round, or nothing
// when Ctrl-C was turned off at the start.
bool empty_read_ends(HANDLE h, DWORD why_empty) {
  return why_empty != ERROR_OPERATION_ABORTED && ::GetFileType(h) != FILE_TYPE_PIPE;
}

// Runs on the control handler's thread after a stop request, for as long as the process
// lives: a call that blocked after its last test of the flag (or that began after the
// request and cannot go on), such as a write to a pipe whose reader has stalled, is
// cancelled within a tenth of a second.
void cut_blocked_calls() {
  if (g_cutter_running.exchange(true)) return;
  for (;;) {
    if (g_call_may_block && g_main_thread != nullptr) ::CancelSynchronousIo(g_main_thread);
    ::Sleep(100);
  }
}

BOOL WINAPI on_console_control(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      request_stop();
      cut_blocked_calls();  // does not return unless a cutter already runs
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The system ends the process as soon as this returns: the tool must first reach its
      // safe point and exit by itself, which ends this thread too.
      request_stop();
      cut_blocked_calls();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Missing from MinGW-w64's winerror.h.
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

// The injector's errors as the system's own: a device error, a full disk, a call cut short
// before it did anything (a cancelled call), and one that would have had to wait.
const SystemErrors kSystemErrors = {ERROR_GEN_FAILURE, ERROR_DISK_FULL, ERROR_OPERATION_ABORTED,
                                    ERROR_IO_PENDING, ERROR_IO_PENDING};

SystemError last_error() {
  return ::GetLastError();
}

void set_last_error(SystemError err) {
  ::SetLastError(err);
}

uint16_t code_for_system_error(int err) {
  switch (static_cast<DWORD>(err)) {
    case ERROR_FILE_NOT_FOUND:
    // A name no file can have (a character Windows refuses in names): no such file.
    case ERROR_INVALID_NAME:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    // A name too long, as ENAMETOOLONG on POSIX systems.
    case ERROR_FILENAME_EXCED_RANGE:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return kAccessDenied;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kNotEnoughMemory;
    case ERROR_INVALID_HANDLE:
      return kNotOpen;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    // The user's quota, and the file system's largest file, as EDQUOT and EFBIG.
    case kDiskQuotaExceeded:
    case ERROR_FILE_TOO_LARGE:
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    // A write to a pipe whose reader has gone, as a named pipe (and under Wine a POSIX pipe)
    // reports it.
    case ERROR_PIPE_NOT_CONNECTED:
      return kShortWrite;
    default:
      // The device errors keep their order: write-protected, unknown unit, not ready, ...
      // general failure, as 150 to 162.
      if (err >= ERROR_WRITE_PROTECT && err <= ERROR_GEN_FAILURE) {
        return static_cast<uint16_t>(kWriteProtected + (err - ERROR_WRITE_PROTECT));
      }
      return kGeneralFailure;
  }
}

// The system itself tells a missing file (2) from a missing folder (3).
uint16_t code_for_open_error(int err, const char*) {
  return code_for_system_error(err);
}

namespace system {

Failure open_existing(const char* path, OpenMode mode, Target target, File* file, uint64_t* size) {
  std::wstring name;
  if (!to_wide(path, &name)) {
    return fail(code_for_open_error(ERROR_INVALID_NAME, path), target, Op::kOpen);
  }
  bool update = mode == OpenMode::kUpdateRecords;
  bool records = mode != OpenMode::kReadText;
  if (records && names_a_device(name)) return fail(kAccessDenied, target, Op::kOpen);
  name = name_to_open(name);

  DWORD access = GENERIC_READ;
  // A dump shares reading and writing: it never blocks a load nor is blocked by one. The
  // text may be changed or removed by anyone while it is read.
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (update) {
    // One load at a time: others may read the file, and nobody may write it meanwhile.
    access |= GENERIC_WRITE;
    share = FILE_SHARE_READ;
  }
  if (!records) flags |= FILE_FLAG_OVERLAPPED;  // a read from a pipe is waited on with a stop
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD err = 0;
  bool opened;
  do {
    opened = control(Call::kOpen, &err, [&] {
      h = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
      return h != INVALID_HANDLE_VALUE;
    });
  } while (!opened && retry(err));
  if (!opened) {
    // Another load, or another program writing the file, holds what a load asks for.
    if (update && (err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION)) {
      return fail(kAccessDenied, target, Op::kLock);
    }
    return fail(code_for_open_error(static_cast<int>(err), path), target, Op::kOpen);
  }

  auto refuse = [h](Failure failure) {
    ::CloseHandle(h);
    return failure;
  };
  DWORD type = FILE_TYPE_UNKNOWN;
  LARGE_INTEGER bytes = {};
  bool sized;
  do {
    sized = control(Call::kSize, &err, [&] {
      ::SetLastError(NO_ERROR);
      type = ::GetFileType(h);
      if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return false;
      return type != FILE_TYPE_DISK || ::GetFileSizeEx(h, &bytes) != 0;
    });
  } while (!sized && retry(err));
  if (!sized) return refuse(fail(code_for_system_error(static_cast<int>(err)), target, Op::kSize));
  bool regular = type == FILE_TYPE_DISK;
  if (records && !regular) return refuse(fail(kAccessDenied, target, Op::kOpen));
  if (!records && regular) {
    // A text that is a file never waits: a handle without overlapped calls reads it many
    // times faster (and keeps its own place in it).
    HANDLE plain = ::ReOpenFile(h, access, share, 0);
    if (plain == INVALID_HANDLE_VALUE) {
      plain = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (plain == INVALID_HANDLE_VALUE) {
      return refuse(
          fail(code_for_open_error(static_cast<int>(::GetLastError()), path), target, Op::kOpen));
    }
    ::CloseHandle(h);
    h = plain;
  }
  *file = File{reinterpret_cast<std::intptr_t>(h), !regular};
  *size = regular ? static_cast<uint64_t>(bytes.QuadPart) : 0;
  return kNoFailure;
}

Failure file_size(File file, Target target, uint64_t* size) {
  DWORD err = 0;
  LARGE_INTEGER bytes = {};
  bool sized;
  do {
    sized =
        control(Call::kSize, &err, [&] { return ::GetFileSizeEx(handle_of(file), &bytes) != 0; });
  } while (!sized && retry(err));
  if (!sized) return fail(code_for_system_error(static_cast<int>(err)), target, Op::kSize);
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return kNoFailure;
}

Failure close(File file, Target target) {
  if (file.handle == kNoHandle) return kNoFailure;
  size_t none = 0;
  Plan plan = consult(Call::kClose, &none);
  if (plan.crash) std::_Exit(kCrashStatus);
  // The handle is gone after CloseHandle whatever it says: never retried.
  DWORD err = ::CloseHandle(handle_of(file)) ? plan.error : ::GetLastError();
  if (err == 0 || retry(err)) return kNoFailure;
  return fail(code_for_system_error(static_cast<int>(err)), target, Op::kClose);
}

// Runs io, ReadFile or WriteFile, on up to n bytes at pos, as the injector plans it; gives
// the call's error (or the injected one), and in *moved the bytes it moved.
template <typename Io, typename Bytes>
DWORD transfer_at(Call call, Io io, HANDLE h, Bytes* p, size_t n, uint64_t pos, DWORD* moved) {
  Plan plan = consult(call, &n);
  DWORD err = plan.error;
  *moved = 0;
  if (err == 0) {
    OVERLAPPED ov = at_offset(pos);
    if (!io(h, p, chunk(n), moved, &ov)) err = ::GetLastError();
  }
  // A simulated crash: the process ends right behind a transfer, which may have moved only
  // part of its bytes.
  if (plan.crash) std::_Exit(kCrashStatus);
  return err;
}

Failure read_at(File file, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op) {
  *got = 0;
  if (g_stop) return stopped(target, op);
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    DWORD moved;
    DWORD err = transfer_at(Call::kReadAt, ::ReadFile, handle_of(file), p + done, n - done,
                            pos + done, &moved);
    if (err == ERROR_HANDLE_EOF) break;
    if (err != 0) {
      if (retry(err)) continue;
      *got = done;
      return fail(code_for_system_error(static_cast<int>(err)), target, op);
    }
    if (moved == 0) break;
    done += moved;
  }
  *got = done;
  return kNoFailure;
}

// A text that may wait (a pipe, a device) was opened for overlapped calls, and each read of
// it is waited on together with the stop event; a file is read as it is.
Failure read_some(File file, void* buf, size_t n, size_t* got, Target target, Op op) {
  *got = 0;
  HANDLE h = handle_of(file);
  for (;;) {
    if (g_stop) return stopped(target, op);
    DWORD err = 0;
    size_t count = n;
    Plan plan = consult(Call::kReadSome, &count);
    if (plan.error != 0) {
      if (retry(plan.error)) continue;
      return fail(code_for_system_error(static_cast<int>(plan.error)), target, op);
    }
    DWORD moved = 0;
    DWORD why_empty = NO_ERROR;  // what the system says of a read that gave no bytes
    Wait w = Wait::kDone;
    if (!file.waits) {
      if (!::ReadFile(h, buf, chunk(count), &moved, nullptr)) err = ::GetLastError();
    } else {
      OVERLAPPED ov = {};
      ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
      if (ov.hEvent == nullptr) {
        return fail(code_for_system_error(static_cast<int>(::GetLastError())), target, op);
      }
      g_call_may_block = true;  // a console reads as it is asked, waiting
      ::SetLastError(NO_ERROR);
      bool done = ::ReadFile(h, buf, chunk(count), &moved, &ov) != 0;
      if (done && moved == 0) why_empty = ::GetLastError();
      g_call_may_block = false;
      if (!done) {
        err = ::GetLastError();
        if (err == ERROR_IO_PENDING) {
          err = 0;
          w = finish_overlapped(h, &ov, &moved, &err);
        }
      }
      ::CloseHandle(ov.hEvent);
    }
    if (plan.crash) std::_Exit(kCrashStatus);
    if (w == Wait::kStopped) return stopped(target, op);
    if (err != 0 && is_end(err)) return kNoFailure;
    if (err != 0) {
      if (retry(err)) continue;
      return fail(code_for_system_error(static_cast<int>(err)), target, op);
    }
    if (moved == 0 && file.waits && !empty_read_ends(h, why_empty)) continue;
    *got = moved;
    return kNoFailure;
  }
}

Failure write_at(File file, const void* buf, size_t n, uint64_t pos, size_t* written,
                 Target target) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  while (done < n) {
    DWORD moved;
    DWORD err = transfer_at(Call::kWriteAt, ::WriteFile, handle_of(file), p + done, n - done,
                            pos + done, &moved);
    if (err != 0 && retry(err)) continue;
    if (err != 0 || moved == 0) {
      *written = done;
      return fail(err != 0 ? code_for_system_error(static_cast<int>(err)) : uint16_t{kShortWrite},
                  target, Op::kWrite);
    }
    done += moved;
  }
  *written = done;
  return kNoFailure;
}

Failure write_all(File file, const void* buf, size_t n, size_t* written, Target target) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  bool cut = false;
  // The most one write asks for: halved each time a pipe in non-blocking mode has no room,
  // since some take all of a write or nothing, and one larger than the pipe would never go.
  size_t most = kMostPerCall;
  while (done < n) {
    // No wait for room here: the write itself blocks, and a stop request cuts it short
    // (cut_blocked_calls); a non-blocking pipe without room waits below.
    size_t count = n - done < most ? n - done : most;
    Plan plan = consult(Call::kWriteAll, &count);
    DWORD err = plan.error;
    DWORD moved = 0;
    if (err == 0) {
      g_call_may_block = file.waits;
      if (!::WriteFile(handle_of(file), p + done, chunk(count), &moved, nullptr)) {
        err = ::GetLastError();
      }
      g_call_may_block = false;
    }
    if (plan.crash) std::_Exit(kCrashStatus);
    if (moved > 0) {
      done += moved;
      most = most < kMostPerCall / 2 ? most * 2 : kMostPerCall;
      continue;
    }
    // A pipe in non-blocking mode (PIPE_NOWAIT) that has no room yet takes nothing and says
    // so by success: a wait, for which Windows offers nothing to wait on but time, and which
    // a stop request ends.
    bool no_room = err == 0 && file.waits && count > 0;
    if (no_room || (err != 0 && retry(err))) {
      if (g_stop) {
        cut = true;
        break;
      }
      if (no_room) {
        pause_for_room();
        most = count > 1 ? count / 2 : 1;
      }
      continue;
    }
    *written = done;
    return fail(err != 0 ? code_for_system_error(static_cast<int>(err)) : uint16_t{kShortWrite},
                target, Op::kWrite);
  }
  *written = done;
  if ((file.waits || cut) && g_stop) return stopped(target, Op::kWrite);
  return kNoFailure;
}

// Windows has no hint that starts the writing of some bytes without waiting for it; the
// final sync writes them all.
void start_writeback(File, uint64_t, uint64_t) {}

Failure truncate(File file, uint64_t size, Target target) {
  DWORD err = 0;
  bool cut;
  do {
    cut = control(Call::kTruncate, &err, [&] {
      LARGE_INTEGER at;
      at.QuadPart = static_cast<LONGLONG>(size);
      return ::SetFilePointerEx(handle_of(file), at, nullptr, FILE_BEGIN) &&
             ::SetEndOfFile(handle_of(file));
    });
  } while (!cut && retry(err));
  if (!cut) return fail(code_for_system_error(static_cast<int>(err)), target, Op::kTruncate);
  return kNoFailure;
}

Failure sync(File file, Target target) {
  DWORD err = 0;
  bool flushed;
  do {
    flushed = control(Call::kSync, &err, [&] { return ::FlushFileBuffers(handle_of(file)) != 0; });
  } while (!flushed && retry(err));
  if (!flushed) return fail(code_for_system_error(static_cast<int>(err)), target, Op::kSync);
  return kNoFailure;
}

// The handle as it is: WriteFile takes the bytes as they are, with none of the C runtime's
// LF to CR LF translation, whether it is a console, a file or a pipe.
}  // namespace system

namespace {

File standard_handle(DWORD which) {
  HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return File{kNoHandle, false};
  return File{reinterpret_cast<std::intptr_t>(h), ::GetFileType(h) != FILE_TYPE_DISK};
}

}  // namespace

File standard_output() {
  return standard_handle(STD_OUTPUT_HANDLE);
}

File standard_error() {
  return standard_handle(STD_ERROR_HANDLE);
}

namespace system {

// A process started without standard output has no handle, or one that names nothing.
Failure check_open(File file, Target target) {
  if (file.handle == kNoHandle || file.handle == 0) return fail(kNotOpen, target, Op::kCheck);
  ::SetLastError(NO_ERROR);
  if (::GetFileType(handle_of(file)) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) {
    return fail(kNotOpen, target, Op::kCheck);
  }
  return kNoFailure;
}

// Large pages on Windows need a privilege that tools are not given: every buffer is the same.
void* allocate(size_t n, Use /*use*/) {
  size_t asked = n;
  DWORD err = consult(Call::kAllocate, &asked).error;
  if (err != 0 && !retry(err)) return nullptr;
  return std::malloc(n);
}

void release(void* p) {
  std::free(p);
}

}  // namespace system

// A process whose Ctrl-C was turned off when it started (SetConsoleCtrlHandler(NULL, TRUE),
// inherited) is not told of Ctrl-C: that stays so.
void install_stop_handlers() {
  if (g_main_thread == nullptr) {
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(),
                      &g_main_thread, 0, FALSE, DUPLICATE_SAME_ACCESS);
  }
  ::SetConsoleCtrlHandler(on_console_control, TRUE);
}

bool stop_requested() {
  return g_stop;
}

void request_stop() {
  g_stop = true;
  if (g_stop_event != nullptr) ::SetEvent(g_stop_event);
}

void clear_stop_request() {
  g_stop = false;
  if (g_stop_event != nullptr) ::ResetEvent(g_stop_event);
}

Arguments arguments(int argc, wchar_t** argv) {
  // Kept until the process ends, as main's own argv is.
  char** utf8 = static_cast<char**>(std::calloc(static_cast<size_t>(argc) + 1, sizeof(char*)));
  if (utf8 == nullptr) return Arguments{0, nullptr};
  for (int i = 0; i < argc; ++i) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    utf8[i] = static_cast<char*>(std::malloc(static_cast<size_t>(n > 0 ? n : 1)));
    if (utf8[i] == nullptr) return Arguments{i, utf8};
    utf8[i][0] = '\0';
    if (n > 0) ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8[i], n, nullptr, nullptr);
  }
  return Arguments{argc, utf8};
}

}  // namespace zcf::os
