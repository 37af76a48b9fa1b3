// The system's own errors as the tools' codes: each error of the system's table, injected
// into a call of the operating-system layer, comes back as the code the tools report.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cerrno>
#include <string>

#include "tests/temp_files.h"
#include "zcf/failure.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"

namespace zcf {
namespace {

struct ErrnoCase {
  os::SystemError err;
  uint16_t code;
};

// The layer's own calls of the system fail with the system error that a test gave: the call
// of kind g_failed_call, once, or every time with g_fail_always.
os::Call g_failed_call = os::Call::kOpen;
bool g_failed_once = false;
bool g_fail_always = false;

os::Fault fail_once(os::Call call, size_t*) {
  if (call != g_failed_call || (g_failed_once && !g_fail_always)) return os::Fault::kNone;
  g_failed_once = true;
  return os::Fault::kSystemError;
}

// The code that a read of the file fails with when the system gives `err`: 0 when the layer
// takes the error as one to try again after.
uint16_t code_of_a_read_failing_with(os::SystemError err, bool always = false) {
  zcftest::TempFile file("bytes");
  os::File opened;
  uint64_t size;
  EXPECT_FALSE(os::open_existing(file.path().c_str(), os::OpenMode::kReadRecords, Target::kZcfFile,
                                 &opened, &size));
  g_failed_call = os::Call::kReadAt;
  g_failed_once = false;
  g_fail_always = always;
  os::set_injected_system_error(err);
  os::set_fault_hook(fail_once);
  char buf[8];
  size_t got;
  Failure failure =
      os::read_at(opened, buf, sizeof buf, 0, &got, Target::kZcfFile, Op::kReadHeader);
  os::set_fault_hook(nullptr);
  g_fail_always = false;
  EXPECT_FALSE(os::close(opened, Target::kZcfFile));
  return failure.code;
}

// The code that an open of `path` fails with when the system gives `err`, once or (`always`)
// at every try.
uint16_t code_of_an_open_failing_with(os::SystemError err, const std::string& path,
                                      bool always = false) {
  g_failed_call = os::Call::kOpen;
  g_failed_once = false;
  g_fail_always = always;
  os::set_injected_system_error(err);
  os::set_fault_hook(fail_once);
  os::File opened;
  uint64_t size;
  Failure failure =
      os::open_existing(path.c_str(), os::OpenMode::kReadRecords, Target::kZcfFile, &opened, &size);
  os::set_fault_hook(nullptr);
  g_fail_always = false;
  if (!failure) (void)os::close(opened, Target::kZcfFile);
  return failure.code;
}

TEST(SystemErrorCodes, EachSystemErrorKeepsItsHistoricalCode) {
#ifdef _WIN32
  // Windows' own numbers are the codes, where the codes have them; the device errors from
  // write-protected (19) to general failure (31) are 150 and up.
  const ErrnoCase cases[] = {
      {ERROR_FILE_NOT_FOUND, 2},
      {ERROR_INVALID_NAME, 2},
      {ERROR_PATH_NOT_FOUND, 3},
      {ERROR_FILENAME_EXCED_RANGE, 3},
      {ERROR_BAD_NETPATH, 3},
      {ERROR_BAD_NET_NAME, 3},
      {ERROR_CANT_RESOLVE_FILENAME, 3},  // a loop of links, as ELOOP
      {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5},
      // Another program holding the file for a moment (unshared, or a range of it locked) is
      // waited for: the read is tried again (held for good: below).
      {ERROR_SHARING_VIOLATION, 0},
      {ERROR_LOCK_VIOLATION, 0},
      {ERROR_USER_MAPPED_FILE, 5},  // a file another program has mapped, cut shorter
      {ERROR_NOT_ENOUGH_MEMORY, 8},
      {ERROR_OUTOFMEMORY, 8},
      {ERROR_INVALID_HANDLE, 103},
      {ERROR_HANDLE_DISK_FULL, 101},
      {ERROR_DISK_FULL, 101},
      {1295, 101},  // ERROR_DISK_QUOTA_EXCEEDED, which MinGW-w64's headers lack
      {ERROR_FILE_TOO_LARGE, 101},
      {ERROR_BROKEN_PIPE, 101},
      {ERROR_NO_DATA, 101},
      {ERROR_PIPE_NOT_CONNECTED, 101},
      {ERROR_WRITE_PROTECT, 150},
      {ERROR_BAD_UNIT, 151},
      {ERROR_NOT_READY, 152},
      {ERROR_CRC, 154},
      {ERROR_SECTOR_NOT_FOUND, 158},
      {ERROR_GEN_FAILURE, 162},
      {ERROR_INVALID_PARAMETER, 162},
      // A call cut short before it did anything (a cancelled call) is tried again.
      {ERROR_OPERATION_ABORTED, 0},
      {ERROR_WRONG_DISK, 162},
      {0x7FFFFFFF, 162},
  };
#else
  const ErrnoCase cases[] = {
      {ENOENT, 2},   {ENOTDIR, 3},     {ENAMETOOLONG, 3}, {ELOOP, 3},       {EMFILE, 4},
      {ENFILE, 4},   {EACCES, 5},      {EPERM, 5},        {EISDIR, 5},      {ETXTBSY, 5},
      {EBADF, 103},  {ENOSPC, 101},    {EDQUOT, 101},     {EFBIG, 101},     {EPIPE, 101},
      {EROFS, 150},  {ENXIO, 152},     {ENODEV, 152},     {ENOMEDIUM, 152}, {EIO, 162},
      {EINVAL, 162}, {EOVERFLOW, 162}, {ENOMEM, 8},
  };
#endif
  for (const ErrnoCase& c : cases) {
    EXPECT_EQ(code_of_a_read_failing_with(c.err), c.code) << "errno " << c.err;
  }
#ifdef _WIN32
  // Held for longer than the second the layer waits: access denied.
  EXPECT_EQ(code_of_a_read_failing_with(ERROR_LOCK_VIOLATION, true), 5);
#endif
}

TEST(OpenErrorCodes, MissingFileIsPathNotFoundOnlyWhenItsFolderIsMissing) {
#ifdef _WIN32
  // There the system itself tells a missing file from a missing folder.
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_FILE_NOT_FOUND, "no-such-folder/x.zcf"), 2);
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_PATH_NOT_FOUND, "x.zcf"), 3);
  // A file held by another program is waited for, about a second, before it counts.
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_SHARING_VIOLATION, "x.zcf", true), 5);
  EXPECT_EQ(code_of_an_open_failing_with(ERROR_SHARING_VIOLATION, "no-such-file.zcf"), 2)
      << "tried again";
  GTEST_SKIP() << "the folder test is the POSIX layer's: ENOENT says no more than 'missing'";
#else
  zcftest::TempFile file;
  std::string existing_folder = zcftest::temp_folder();
  struct Case {
    std::string path;
    uint16_t code;
  };
  const Case cases[] = {
      {"no-such-file.zcf", 2},
      {existing_folder + "/no-such-file.zcf", 2},
      {"/no-such-file.zcf", 2},
      {existing_folder + "/no-such-folder/x.zcf", 3},
      {"no-such-folder/x.zcf", 3},
      // The folder part names a file, not a folder.
      {file.path() + "/x.zcf", 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(code_of_an_open_failing_with(ENOENT, c.path), c.code) << c.path;
  }
  // Other errors of an open map as any other operation's.
  EXPECT_EQ(code_of_an_open_failing_with(EACCES, "x"), 5);
  EXPECT_EQ(code_of_an_open_failing_with(ENOTDIR, "a/b"), 3);
#endif
}

}  // namespace
}  // namespace zcf
