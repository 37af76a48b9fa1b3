#include "dump/csv_writer.h"

#include <charconv>
#include <cstring>

namespace dump {
namespace {

bool needs_quotes(std::string_view text) {
  for (char c : text) {
    if (c == ',' || c == '"' || c == '\r' || c == '\n') return true;
  }
  return false;
}

}  // namespace

size_t write_text_column(int k, std::string_view text, char* out) {
  char* p = out;
  if (needs_quotes(text)) {
    *p++ = '"';
    if (text.front() == '\'') *p++ = '\'';
    for (char c : text) {
      if (c == '"') *p++ = '"';
      *p++ = c;
    }
    *p++ = '"';
  } else if (!text.empty()) {
    if (text.front() == '\'' || (text.front() == '0' && zcf::keeps_leading_zero(k))) *p++ = '\'';
    std::memcpy(p, text.data(), text.size());
    p += text.size();
  }
  *p++ = ',';
  return static_cast<size_t>(p - out);
}

size_t write_value_columns(const zcf::CityRecord& city, char* out) {
  char* p = out;
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (zcf::is_text_column(k)) {
      p += write_text_column(k, city.text(k), p);
    } else {
      p = std::to_chars(p, p + 6, city.number(k)).ptr;
      *p++ = ',';
    }
  }
  return static_cast<size_t>(p - out);
}

size_t write_note_column(const uint8_t* note, size_t size, char* out) {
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
