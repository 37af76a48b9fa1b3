// The rule form of the dump's note column (tests/reference/note_column.h).
#include "tests/reference/note_column.h"

namespace dump {

size_t write_note_column_by_rule(const uint8_t* note, size_t size, char* out) {
  char* p = out;
  *p++ = '"';
  for (size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(note[i]);
    if (c == '\r') continue;
    if (c == '"') *p++ = '"';
    *p++ = c;
  }
  *p++ = '"';
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

}  // namespace dump
