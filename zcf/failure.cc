// The report line of a failure (zcf/failure.h), written out by hand: it must not allocate,
// since a failure to have memory is reported this way too.
#include "zcf/failure.h"

#include <string_view>

namespace zcf {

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
