// The operating-system layer on Windows (Win32).
//
// Files are handles. The ZCF file is read and written at explicit offsets (the OVERLAPPED
// offsets of ReadFile and WriteFile), so no call depends on a file pointer. One load at a
// time comes from the share mode of its open: a load lets others read the file but not write
// it, so a second load, or a load while another program writes the file, fails with a sharing
// violation. No byte range is ever locked: Windows locks are mandatory, and a dump's reads of
// locked bytes would fail. A file that another program holds for a moment (a backup, sync or
// scanning program opening it unshared, or locking some of its bytes) is tried again for
// about a second before that counts (see BusyRetry).
//
// Stop requests come from the console (Ctrl-C, Ctrl-Break, closing its window) through a
// control handler that runs on a thread of its own. It raises a flag and sets an event; every
// wait on a pipe is an overlapped call waited on together with that event. A call that blocks
// in the system (a write to a pipe or console, a read of a console, an open that waits for
// another program's oplock to break) is cut short from the handler's thread (see
// cut_blocked_calls).
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cwchar>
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
// a read of a console or device, which waits however it is asked, or an open, which may wait
// for another program's oplock to break.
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

// The layer takes names as WTF-8 (arguments() gives them so) and the system as UTF-16: UTF-8
// in which a lone surrogate, which NTFS allows in a name, is written as if it were a
// character, so that every name the system has survives the way there and back.
bool to_wide(const char* text, std::wstring* wide) {
  wide->clear();
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    unsigned c = *p++;
    int more = c < 0x80                ? 0
               : c >= 0xC2 && c < 0xE0 ? 1
               : c >= 0xE0 && c < 0xF0 ? 2
               : c >= 0xF0 && c < 0xF5 ? 3
                                       : -1;
    if (more < 0) return false;
    if (more > 0) c &= 0x3Fu >> more;
    for (int i = 0; i < more; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return false;
      c = c << 6 | (*p & 0x3Fu);
    }
    bool overlong = (more == 2 && c < 0x800) || (more == 3 && c < 0x10000);
    if (overlong || c > 0x10FFFF) return false;
    if (c < 0x10000) {
      wide->push_back(static_cast<wchar_t>(c));
    } else {
      wide->push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      wide->push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return true;
}

// The wide text as WTF-8, in `out` (3 bytes for each UTF-16 unit are enough, and the 0).
void to_wtf8(const wchar_t* wide, char* out) {
  auto put = [&out](unsigned byte) { *out++ = static_cast<char>(byte); };
  for (; *wide != 0; ++wide) {
    unsigned c = static_cast<unsigned>(*wide);
    if (c >= 0xD800 && c < 0xDC00 && wide[1] >= 0xDC00 && wide[1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned>(*++wide) - 0xDC00);
    }
    if (c < 0x80) {
      put(c);
    } else if (c < 0x800) {
      put(0xC0 | c >> 6);
      put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      put(0xE0 | c >> 12);
      put(0x80 | (c >> 6 & 0x3F));
      put(0x80 | (c & 0x3F));
    } else {
      put(0xF0 | c >> 18);
      put(0x80 | (c >> 12 & 0x3F));
      put(0x80 | (c >> 6 & 0x3F));
      put(0x80 | (c & 0x3F));
    }
  }
  *out = '\0';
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

// The name's full path as GetFullPathNameW makes it, or "" when it makes none.
std::wstring full_path(const std::wstring& name) {
  DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring full(n, L'\0');
  DWORD length = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  if (length == 0 || length >= n) return {};
  full.resize(length);
  return full;
}

// A DOS device name (CON, NUL, AUX, PRN, CONIN$, CONOUT$, COM1 to COM9, LPT1 to LPT9, and COM
// and LPT with a superscript 1, 2 or 3) as the last part of a path, with or without an
// extension (spaces before it too) or a colon after it (NUL:, nul.txt:). The system turns
// most of these into \\.\ names itself (see names_a_device); the superscripts not always.
bool ends_in_a_device_name(std::wstring_view last) {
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

// A \\?\ name reaches any object of the system (pipes, devices); only a drive's path, a
// share's and a volume's are files.
bool is_file_of_the_long_form(std::wstring_view name) {
  if (!name.starts_with(L"\\\\?\\")) return true;
  name.remove_prefix(4);
  bool drive = name.size() >= 3 &&
               ((name[0] >= L'A' && name[0] <= L'Z') || (name[0] >= L'a' && name[0] <= L'z')) &&
               name[1] == L':' && name[2] == L'\\';
  return drive || is_one_of(name.substr(0, 4), {L"UNC\\"}) ||
         is_one_of(name.substr(0, 7), {L"Volume{"});
}

// A name of a device rather than a file. The system's full path of every DOS device form
// (NUL, NUL:x, c:prn:aaa, com1.zcf:x, \\.\anything) is \\.\NAME; a \\?\ name may be any
// object. Opening a device may wait or act on it, so a ZCF file of such a name is refused
// before any open.
bool names_a_device(const std::wstring& name, const std::wstring& full) {
  if (name.starts_with(L"\\\\.\\") || name.starts_with(L"//./")) return true;
  if (!is_file_of_the_long_form(name) || ends_in_a_device_name(name)) return true;
  if (name.starts_with(L"\\\\?\\")) return false;  // taken as it is
  return full.starts_with(L"\\\\.\\") || !is_file_of_the_long_form(full);
}

// The name to open: as it is, or, when its full path is longer than MAX_PATH allows (259
// characters), that full path in the \\?\ form, which the system takes without that limit
// and as it is (GetFullPathNameW has already resolved ".", ".." and "/").
std::wstring name_to_open(const std::wstring& name, const std::wstring& full) {
  if (name.starts_with(L"\\\\?\\") || name.starts_with(L"\\\\.\\")) return name;
  // Also a name without full path: the open then says what is wrong with it.
  if (full.size() < MAX_PATH) return name;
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
      // safe point and exit by itself, which ends this thread too. Logoff and shutdown come
      // only as the system sees fit (it may end the process without them); the file is
      // whole either way.
      request_stop();
      cut_blocked_calls();
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

// Another program holds the file for a moment: it opened the file without sharing it, or
// locked a range of its bytes (LockFileEx), as backup, sync and scanning programs do.
bool held_by_another(DWORD err) {
  return err == ERROR_SHARING_VIOLATION || err == ERROR_LOCK_VIOLATION;
}

// A call that failed because another program holds the file is made again, for about a
// second, pausing between tries, before its failure counts.
enum class Busy { kNo, kAgain, kStopped };
class BusyRetry {
 public:
  static constexpr ULONGLONG kMostMs = 1000;
  static constexpr DWORD kPauseMs = 20;

  // kAgain: pause taken, call again. With `hears_stop` (an open, a read) the pause is a wait
  // that a stop request ends (kStopped); a write to the ZCF file, which never hears a stop,
  // just sleeps.
  Busy again(DWORD err, bool hears_stop) {
    if (!held_by_another(err)) return Busy::kNo;
    ULONGLONG now = ::GetTickCount64();
    if (!started_) start_ = now;
    started_ = true;
    if (now - start_ >= kMostMs) return Busy::kNo;
    if (!hears_stop || g_stop_event == nullptr) {
      ::Sleep(kPauseMs);
    } else if (g_stop || ::WaitForSingleObject(g_stop_event, kPauseMs) == WAIT_OBJECT_0) {
      return Busy::kStopped;
    }
    return Busy::kAgain;
  }

 private:
  ULONGLONG start_ = 0;
  bool started_ = false;
};

// Runs one system call that moves no bytes (`succeeded` says whether it did), as the injector
// plans it: the planned error instead of the call, or the end of the process right before it.
// Gives 0, or the call's error.
template <typename Succeeded>
DWORD attempt(Call call, Succeeded succeeded) {
  size_t none = 0;
  Plan plan = consult(call, &none);
  if (plan.error != 0) return plan.error;
  if (plan.crash) crash();
  return succeeded() ? 0 : ::GetLastError();
}

// The layer's one retry loop for a call that moves no bytes: the call again while it was cut
// short or would have had to wait (retry()). Gives 0, or the error it failed with. The open
// keeps the same set, but hears a stop request and waits out a file held by another program;
// the transfers retry the set in their byte loops.
template <typename Succeeded>
DWORD retried(Call call, Succeeded succeeded) {
  DWORD err;
  while ((err = attempt(call, succeeded)) != 0 && retry(err)) {
  }
  return err;
}

// A part of the name longer than a file system takes (255 characters): the system says the
// name is invalid or the file missing, where POSIX systems say ENAMETOOLONG.
bool has_a_part_too_long(const char* path) {
  std::wstring wide;
  if (!to_wide(path, &wide)) return false;
  size_t run = 0;
  for (wchar_t c : wide) {
    run = c == L'\\' || c == L'/' ? 0 : run + 1;
    if (run > 255) return true;
  }
  return false;
}

}  // namespace

// Missing from MinGW-w64's winerror.h.
constexpr DWORD kDiskQuotaExceeded = 1295;  // ERROR_DISK_QUOTA_EXCEEDED

// The injector's errors as the system's own: a device error, a full disk, a call cut short
// before it did anything (a cancelled call), and one that would have had to wait.
const SystemErrors kSystemErrors = {ERROR_GEN_FAILURE, ERROR_DISK_FULL, ERROR_OPERATION_ABORTED,
                                    ERROR_IO_PENDING, ERROR_IO_PENDING};

uint16_t code_for_system_error(SystemError err) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
    // A name no file can have (a character Windows refuses in names): no such file.
    case ERROR_INVALID_NAME:
      return kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    // A name too long, as ENAMETOOLONG on POSIX systems.
    case ERROR_FILENAME_EXCED_RANGE:
    // A server or share that is not there, as a folder that is not there.
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    // A loop of links, as ELOOP.
    case ERROR_CANT_RESOLVE_FILENAME:
      return kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // A file that another program has mapped cannot be cut shorter: the file is in use.
    case ERROR_USER_MAPPED_FILE:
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

// The system itself tells a missing file (2) from a missing folder (3); a part of the name too
// long is 3, as on POSIX systems.
uint16_t code_for_open_error(SystemError err, const char* path) {
  bool missing = err == ERROR_FILE_NOT_FOUND || err == ERROR_INVALID_NAME;
  if (missing && has_a_part_too_long(path)) return kPathNotFound;
  return code_for_system_error(err);
}

namespace system {
namespace {

// Opens the name. The open may wait in the system for another program's oplock on the file
// to break (over SMB for up to about 35 s): it is a blocked call that a stop request cuts
// short (cut_blocked_calls), and it then ends with the stop. A file another program holds for
// a moment is waited for (BusyRetry); after that, for a load, it is in use.
Failure open_name(const std::wstring& name, const char* path, OpenMode mode, Target target,
                  HANDLE* h) {
  bool update = mode == OpenMode::kUpdateRecords;
  DWORD access = update ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  // One load at a time: others may read the file, and nobody may write it meanwhile. A dump
  // shares reading and writing: it never blocks a load nor is blocked by one. The text may be
  // changed or removed by anyone while it is read.
  DWORD share = update ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A read from a pipe is waited on with a stop; any other text is opened again without
  // overlapped calls (reopen_plain).
  DWORD flags = mode == OpenMode::kReadText ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL;
  BusyRetry busy;
  for (;;) {
    DWORD err = attempt(Call::kOpen, [&] {
      g_call_may_block = true;
      *h = ::CreateFileW(name.c_str(), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
      g_call_may_block = false;
      return *h != INVALID_HANDLE_VALUE;
    });
    if (err == 0) return kNoFailure;
    if (retry(err)) {
      if (g_stop) return stopped(target, Op::kOpen);
      continue;
    }
    Busy held = busy.again(err, true);
    if (held == Busy::kAgain) continue;
    if (held == Busy::kStopped) return stopped(target, Op::kOpen);
    // Another load, or another program writing the file, holds what a load asks for.
    if (update && held_by_another(err)) return fail(kAccessDenied, target, Op::kLock);
    return fail(code_for_open_error(err, path), target, Op::kOpen);
  }
}

// The open file's type and, for a file on a disk, its size (0 for any other).
Failure type_and_size(HANDLE h, Target target, DWORD* type, uint64_t* size) {
  LARGE_INTEGER bytes = {};
  DWORD err = retried(Call::kSize, [&] {
    ::SetLastError(NO_ERROR);
    *type = ::GetFileType(h);
    if (*type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return false;
    return *type != FILE_TYPE_DISK || ::GetFileSizeEx(h, &bytes) != 0;
  });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kSize);
  *size = *type == FILE_TYPE_DISK ? static_cast<uint64_t>(bytes.QuadPart) : 0;
  return kNoFailure;
}

// A text that is not a pipe, opened again without overlapped calls. A file never waits, and
// is read many times faster so (keeping its own place in it). A console or device blocks in
// its reads, which a stop request cuts short: an overlapped read of a console that a Ctrl-C
// aborted could otherwise complete later, pending, and be taken for the end of the text.
Failure reopen_plain(const std::wstring& name, const char* path, Target target, HANDLE* h) {
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE plain = ::ReOpenFile(*h, GENERIC_READ, share, 0);
  if (plain == INVALID_HANDLE_VALUE) {
    // A console cannot be opened again so, and a device may take one open at a time.
    ::CloseHandle(*h);
    *h = INVALID_HANDLE_VALUE;
    plain = ::CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (plain == INVALID_HANDLE_VALUE) {
      return fail(code_for_open_error(::GetLastError(), path), target, Op::kOpen);
    }
  } else {
    ::CloseHandle(*h);
  }
  *h = plain;
  return kNoFailure;
}

// One read of the text. A pipe (which the layer opened for overlapped calls) is read through
// one, waited on together with the stop event; anything else as it is: a console or device
// may block there, and a stop request then cuts the read short (cut_blocked_calls). *moved is
// what it read; *why_empty what the system says of a read that gave no bytes.
DWORD read_once(File file, void* buf, DWORD count, DWORD* moved, DWORD* why_empty, Wait* w) {
  HANDLE h = handle_of(file);
  DWORD err = 0;
  if (!file.waits || ::GetFileType(h) != FILE_TYPE_PIPE) {
    g_call_may_block = file.waits;
    ::SetLastError(NO_ERROR);
    if (!::ReadFile(h, buf, count, moved, nullptr)) err = ::GetLastError();
    if (err == 0 && *moved == 0) *why_empty = ::GetLastError();
    g_call_may_block = false;
    return err;
  }
  OVERLAPPED ov = {};
  ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return ::GetLastError();
  ::SetLastError(NO_ERROR);
  if (!::ReadFile(h, buf, count, moved, &ov)) {
    err = ::GetLastError();
  } else if (*moved == 0) {
    *why_empty = ::GetLastError();
  }
  if (err == ERROR_IO_PENDING) {
    err = 0;
    *w = finish_overlapped(h, &ov, moved, &err);
  }
  ::CloseHandle(ov.hEvent);
  return err;
}

// One write to standard output. A pipe or device is written through an OVERLAPPED: a parent
// may have made its pipe overlapped (FILE_FLAG_OVERLAPPED), and a write to such a handle goes
// on apart from the call; it is waited on together with the stop event. On a handle without
// overlapped calls the write blocks as before, and a stop request cuts it short
// (cut_blocked_calls). A file on a disk is written at its own position, as it is.
DWORD write_once(File file, const void* p, DWORD count, DWORD* moved, Wait* w) {
  HANDLE h = handle_of(file);
  if (!file.waits) return ::WriteFile(h, p, count, moved, nullptr) ? 0 : ::GetLastError();
  OVERLAPPED ov = {};
  ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (ov.hEvent == nullptr) return ::GetLastError();
  DWORD err = 0;
  g_call_may_block = true;
  if (!::WriteFile(h, p, count, moved, &ov)) err = ::GetLastError();
  g_call_may_block = false;
  if (err == ERROR_IO_PENDING) {
    err = 0;
    *w = finish_overlapped(h, &ov, moved, &err);
  }
  ::CloseHandle(ov.hEvent);
  return err;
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
  if (plan.crash) crash();
  return err;
}

}  // namespace

Failure open_existing(const char* path, OpenMode mode, Target target, File* file, uint64_t* size) {
  std::wstring name;
  if (!to_wide(path, &name)) {
    return fail(code_for_open_error(ERROR_INVALID_NAME, path), target, Op::kOpen);
  }
  bool records = mode != OpenMode::kReadText;
  std::wstring full = full_path(name);
  if (records && names_a_device(name, full)) return fail(kAccessDenied, target, Op::kOpen);
  name = name_to_open(name, full);
  HANDLE h = INVALID_HANDLE_VALUE;
  Failure failure = open_name(name, path, mode, target, &h);
  if (failure) return failure;
  DWORD type = FILE_TYPE_UNKNOWN;
  failure = type_and_size(h, target, &type, size);
  if (!failure && records && type != FILE_TYPE_DISK) {
    failure = fail(kAccessDenied, target, Op::kOpen);
  }
  if (!failure && !records && type != FILE_TYPE_PIPE) {
    failure = reopen_plain(name, path, target, &h);
  }
  if (failure) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    return failure;
  }
  *file = File{reinterpret_cast<std::intptr_t>(h), type != FILE_TYPE_DISK};
  return kNoFailure;
}

Failure file_size(File file, Target target, uint64_t* size) {
  LARGE_INTEGER bytes = {};
  DWORD err = retried(Call::kSize, [&] { return ::GetFileSizeEx(handle_of(file), &bytes) != 0; });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kSize);
  *size = static_cast<uint64_t>(bytes.QuadPart);
  return kNoFailure;
}

Failure close(File file, Target target) {
  if (file.handle == kNoHandle) return kNoFailure;
  size_t none = 0;
  Plan plan = consult(Call::kClose, &none);
  if (plan.crash) crash();
  // The handle is gone after CloseHandle whatever it says: never retried.
  DWORD err = ::CloseHandle(handle_of(file)) ? plan.error : ::GetLastError();
  if (err == 0 || retry(err)) return kNoFailure;
  return fail(code_for_system_error(err), target, Op::kClose);
}

Failure read_at(File file, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op) {
  *got = 0;
  if (g_stop) return stopped(target, op);
  auto* p = static_cast<uint8_t*>(buf);
  size_t done = 0;
  BusyRetry busy;
  while (done < n) {
    DWORD moved;
    DWORD err = transfer_at(Call::kReadAt, ::ReadFile, handle_of(file), p + done, n - done,
                            pos + done, &moved);
    if (err == ERROR_HANDLE_EOF) break;
    if (err != 0) {
      if (retry(err)) continue;
      Busy held = busy.again(err, true);
      if (held == Busy::kAgain) continue;
      *got = done;
      if (held == Busy::kStopped) return stopped(target, op);
      return fail(code_for_system_error(err), target, op);
    }
    if (moved == 0) break;
    done += moved;
  }
  *got = done;
  return kNoFailure;
}

Failure read_some(File file, void* buf, size_t n, size_t* got, Target target, Op op) {
  *got = 0;
  BusyRetry busy;
  for (;;) {
    if (g_stop) return stopped(target, op);
    size_t count = n;
    Plan plan = consult(Call::kReadSome, &count);
    DWORD err = plan.error;
    DWORD moved = 0;
    DWORD why_empty = NO_ERROR;
    Wait w = Wait::kDone;
    if (err == 0) err = read_once(file, buf, chunk(count), &moved, &why_empty, &w);
    if (plan.crash) crash();
    if (w == Wait::kStopped) return stopped(target, op);
    if (err != 0 && is_end(err)) return kNoFailure;
    if (err != 0) {
      if (retry(err)) continue;
      Busy held = busy.again(err, true);
      if (held == Busy::kAgain) continue;
      if (held == Busy::kStopped) return stopped(target, op);
      return fail(code_for_system_error(err), target, op);
    }
    if (moved == 0 && file.waits && !empty_read_ends(handle_of(file), why_empty)) continue;
    *got = moved;
    return kNoFailure;
  }
}

Failure write_at(File file, const void* buf, size_t n, uint64_t pos, size_t* written,
                 Target target) {
  const auto* p = static_cast<const uint8_t*>(buf);
  size_t done = 0;
  BusyRetry busy;
  while (done < n) {
    DWORD moved;
    DWORD err = transfer_at(Call::kWriteAt, ::WriteFile, handle_of(file), p + done, n - done,
                            pos + done, &moved);
    if (err != 0 && (retry(err) || busy.again(err, false) == Busy::kAgain)) continue;
    if (err != 0 || moved == 0) {
      *written = done;
      return fail(err != 0 ? code_for_system_error(err) : uint16_t{kShortWrite}, target,
                  Op::kWrite);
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
    size_t count = n - done < most ? n - done : most;
    Plan plan = consult(Call::kWriteAll, &count);
    DWORD err = plan.error;
    DWORD moved = 0;
    Wait w = Wait::kDone;
    if (err == 0) err = write_once(file, p + done, chunk(count), &moved, &w);
    if (plan.crash) crash();
    done += moved;
    if (w == Wait::kStopped) {
      cut = true;
      break;
    }
    if (moved > 0) {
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
    return fail(err != 0 ? code_for_system_error(err) : uint16_t{kShortWrite}, target, Op::kWrite);
  }
  *written = done;
  if ((file.waits || cut) && g_stop) return stopped(target, Op::kWrite);
  return kNoFailure;
}

// Windows has no hint that starts the writing of some bytes without waiting for it; the
// final sync writes them all.
void start_writeback(File, uint64_t, uint64_t) {}

Failure truncate(File file, uint64_t size, Target target) {
  DWORD err = retried(Call::kTruncate, [&] {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(handle_of(file), at, nullptr, FILE_BEGIN) &&
           ::SetEndOfFile(handle_of(file));
  });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kTruncate);
  return kNoFailure;
}

Failure sync(File file, Target target) {
  DWORD err = retried(Call::kSync, [&] { return ::FlushFileBuffers(handle_of(file)) != 0; });
  if (err != 0) return fail(code_for_system_error(err), target, Op::kSync);
  return kNoFailure;
}

}  // namespace system

namespace {

// The handle as it is: WriteFile takes the bytes as they are, with none of the C runtime's
// LF to CR LF translation, whether it is a console, a file or a pipe.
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

// Taken as every buffer of the tool is (allocate(), which the fault injector reaches), and kept
// until the process ends, as main's own argv is. No memory for them: values is nullptr, and
// the tool ends with code 8 (zcf::tool_main).
Arguments arguments(int argc, wchar_t** argv) {
  auto** wtf8 = static_cast<char**>(allocate((static_cast<size_t>(argc) + 1) * sizeof(char*)));
  if (wtf8 == nullptr) return Arguments{0, nullptr};
  for (int i = 0; i < argc; ++i) {
    wtf8[i] = static_cast<char*>(allocate(3 * std::wcslen(argv[i]) + 1));
    if (wtf8[i] == nullptr) return Arguments{0, nullptr};
    to_wtf8(argv[i], wtf8[i]);
  }
  wtf8[argc] = nullptr;
  return Arguments{argc, wtf8};
}

}  // namespace zcf::os
