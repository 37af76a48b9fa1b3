#include "dump/csv_writer.h"

#include <bit>
#include <charconv>
#include <cstring>

#include "zcf/format.h"
#include "zcf/word_scan.h"

namespace dump {
namespace {

using zcf::bytes_below;
using zcf::bytes_equal;
using zcf::first_flagged;
using zcf::load_word;
using zcf::store_word;

bool forces_quotes(uint8_t c) {
  return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool needs_quotes(std::string_view text) {
  for (char c : text) {
    if (forces_quotes(static_cast<uint8_t>(c))) return true;
  }
  return false;
}

constexpr size_t kQuoted = ~size_t{0};

// Copies the text at src, up to its first 0 byte and at most n bytes, to out and returns its
// length; kQuoted, with out holding scraps, when it holds a byte that forces quotes. Writes
// no byte of out past n.
size_t copy_unquoted(const uint8_t* src, size_t n, char* out) {
  size_t i = 0;
  for (; n - i >= 8; i += 8) {
    uint64_t w = load_word(src + i);
    store_word(out + i, w);
    // Bytes below 14 take in 0, LF and CR; a comma or a double quote are the others.
    uint64_t mask = bytes_below(w, 14) | bytes_equal(w, ',') | bytes_equal(w, '"');
    if (mask == 0) continue;
    i += first_flagged(mask);
    if (src[i] == 0) return i;
    break;  // the byte at i decides; the loop below takes it from there
  }
  for (; i < n; ++i) {
    uint8_t c = src[i];
    if (c == 0) return i;
    if (forces_quotes(c)) return kQuoted;
    out[i] = static_cast<char>(c);
  }
  return n;
}

// Text column k whose text starts at src and may run for n bytes, as write_text_column writes
// it; the plain text, by far the most common, without a second pass over its bytes.
size_t write_text_at(int k, const uint8_t* src, size_t n, char* out) {
  if (n > zcf::kMaxText) n = zcf::kMaxText;
  if (n == 0 || src[0] == 0) {
    *out = ',';
    return 1;
  }
  uint8_t c0 = src[0];
  size_t prefix =
      static_cast<size_t>(c0 == '\'') |
      (static_cast<size_t>(c0 == '0') & static_cast<size_t>(zcf::keeps_leading_zero(k)));
  out[0] = '\'';  // the text overwrites it when there is no prefix
  size_t length = copy_unquoted(src, n, out + prefix);
  if (length == kQuoted) {
    const void* zero = std::memchr(src, 0, n);
    if (zero != nullptr) n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - src);
    return write_text_column(k, {reinterpret_cast<const char*>(src), n}, out);
  }
  out[prefix + length] = ',';
  return prefix + length + 1;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

uint64_t digit_pair(unsigned v) {
  uint16_t pair;
  std::memcpy(&pair, kDigitPairs + 2 * v, 2);
  return pair;
}

// The value in decimal, minus sign when negative, and a comma.
char* write_number_plainly(int16_t value, char* p) {
  p = std::to_chars(p, p + 6, value).ptr;
  *p++ = ',';
  return p;
}

// The same bytes as write_number_plainly. All five digits are laid out in one word and the
// leading zeros shifted out, so the number of digits costs no branch. Writes up to 9 bytes.
char* write_number(int16_t value, char* p) {
  if constexpr (std::endian::native != std::endian::little) {
    return write_number_plainly(value, p);
  } else {
    *p = '-';
    p += value < 0 ? 1 : 0;
    auto v = static_cast<unsigned>(value < 0 ? -value : value);
    unsigned digits = 1u + (v >= 10u) + (v >= 100u) + (v >= 1000u) + (v >= 10000u);
    unsigned high = v / 100;
    uint64_t w = ('0' + high / 100) | digit_pair(high % 100) << 8 | digit_pair(v % 100) << 24 |
                 uint64_t{','} << 40;
    store_word(p, w >> (8 * (5 - digits)));
    return p + digits + 1;
  }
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
  // Slots that do not all lie inside the payload: each read on its own, checked.
  if (city.size < zcf::kNoteIdOffset) {
    for (int k = 0; k < zcf::kValueColumns; ++k) {
      if (zcf::is_text_column(k)) {
        p += write_text_column(k, city.text(k), p);
      } else {
        p = write_number_plainly(city.number(k), p);
      }
    }
    return static_cast<size_t>(p - out);
  }
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    uint16_t slot = zcf::get_u16(city.payload + 2 * k);
    if (!zcf::is_text_column(k)) {
      p = write_number(static_cast<int16_t>(slot), p);
    } else if (slot >= city.size) {
      *p++ = ',';  // a text outside the payload is empty
    } else {
      p += write_text_at(k, city.payload + slot, city.size - slot, p);
    }
  }
  return static_cast<size_t>(p - out);
}

size_t write_note_column(const uint8_t* note, size_t size, char* out) {
  char* p = out;
  *p++ = '"';
  size_t i = 0;
  // A word without a double quote or a CR is copied whole; else the bytes before the first
  // such byte are, and that byte is handled alone.
  while (size - i >= 8) {
    uint64_t w = load_word(note + i);
    store_word(p, w);
    uint64_t mask = bytes_equal(w, '"') | bytes_equal(w, '\r');
    if (mask == 0) {
      p += 8;
      i += 8;
      continue;
    }
    size_t j = first_flagged(mask);
    p += j;
    i += j;
    if (note[i++] == '"') {
      *p++ = '"';
      *p++ = '"';
    }
  }
  for (; i < size; ++i) {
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
