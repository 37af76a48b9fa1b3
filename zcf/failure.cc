#include "zcf/failure.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

namespace zcf {

uint16_t code_for_errno(int err) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
      return kAccessDenied;
    case EBADF:
      return kNotOpen;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EPIPE:
      return kShortWrite;
    case EROFS:
      return kWriteProtected;
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kNotReady;
    default:
      return kGeneralFailure;
  }
}

uint16_t code_for_open_errno(int err, const char* path) {
  if (err != ENOENT) return code_for_errno(err);
  std::string_view name(path);
  size_t slash = name.find_last_of('/');
  if (slash == std::string_view::npos) return kFileNotFound;
  std::string folder(name.substr(0, slash == 0 ? 1 : slash));
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return kPathNotFound;
  return kFileNotFound;
}

namespace {

char* put_hex4(char* p, uint16_t v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) *p++ = kDigits[(v >> shift) & 0xF];
  return p;
}

char* put_text(char* p, std::string_view s) {
  for (char c : s) *p++ = c;
  return p;
}

}  // namespace

size_t format_report(const Failure& failure, char* out) {
  char* p = put_text(out, "Runtime error ");
  uint16_t code = failure.code % 1000;
  *p++ = static_cast<char>('0' + code / 100);
  *p++ = static_cast<char>('0' + code / 10 % 10);
  *p++ = static_cast<char>('0' + code % 10);
  p = put_text(p, " at ");
  p = put_hex4(p, static_cast<uint16_t>(failure.target));
  *p++ = ':';
  p = put_hex4(p, static_cast<uint16_t>(failure.op));
  p = put_text(p, ".\r\n");
  return static_cast<size_t>(p - out);
}

}  // namespace zcf
