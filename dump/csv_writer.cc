// The writer's two forms (dump/csv_writer.h): the fast form first, then the rule form.
#include "dump/csv_writer.h"

#include <charconv>
#include <utility>

#include "zcf/format.h"
#include "zcf/word_scan.h"

namespace dump {
namespace {

using zcf::Block;
using zcf::kBlockSize;

bool forces_quotes(uint8_t c) {
  return c == ',' || c == '"' || c == '\r' || c == '\n';
}

bool needs_quotes(std::string_view text) {
  for (char c : text) {
    if (forces_quotes(static_cast<uint8_t>(c))) return true;
  }
  return false;
}

// The value in decimal, minus sign when negative, and a comma.
char* write_number_by_rule(int16_t value, char* p) {
  p = std::to_chars(p, p + 6, value).ptr;
  *p++ = ',';
  return p;
}

// The decimal form of every number below 10000 with its comma, made by the compiler: bytes 0
// to 4 the digits and the comma, byte 7 how many of them there are. 80 KB that earn a fifth of
// the dump: zcfdump on bench/run.sh's inputs takes 7.3 ms with it and 9.1 ms with
// write_number_by_rule() in place of write_number_fast() on 100,000 cities (68.6 against
// 85.5 ms on 1,000,000), medians of 21 alternating runs of the two builds under
// bench/timed.cc.
struct SmallNumbers {
  uint8_t entries[10000][8] = {};

  constexpr SmallNumbers() {
    for (unsigned m = 0; m < 10000; ++m) {
      unsigned digits = 1u + unsigned{m >= 10} + unsigned{m >= 100} + unsigned{m >= 1000};
      unsigned rest = m;
      for (unsigned d = digits; d-- > 0; rest /= 10)
        entries[m][d] = static_cast<uint8_t>('0' + rest % 10);
      entries[m][digits] = ',';
      entries[m][7] = static_cast<uint8_t>(digits + 1);
    }
  }
};
constexpr SmallNumbers kSmallNumbers;

// Fast path of write_number_by_rule(): the same bytes. The minus sign is written always and
// counted only for a negative value, which saves a branch; a magnitude below 10000, most
// of them, is one 8-byte copy from the table and its length; a larger one (at most 32768)
// is its five digits. Writes up to 8 bytes.
char* write_number_fast(int16_t value, char* p) {
  *p = '-';
  p += value < 0 ? 1 : 0;
  auto m = static_cast<unsigned>(value < 0 ? -value : value);
  if (m < 10000) {
    const uint8_t* entry = kSmallNumbers.entries[m];
    zcf::store_word(p, zcf::load_word(entry));
    return p + entry[7];
  }
  for (int d = 4; d >= 0; --d) {
    p[d] = static_cast<char>('0' + m % 10);
    m /= 10;
  }
  p[5] = ',';
  return p + 6;
}

constexpr size_t kQuoted = ~size_t{0};

// The bytes of a block that may end an unquoted text or make it need quotes: 0, LF and CR
// among the low control bytes (the others then take the byte loop), the comma and the double
// quote.
zcf::Matches text_ends(Block b) {
  return zcf::low_control_bytes(b) | zcf::bytes_equal(b, ',') | zcf::bytes_equal(b, '"');
}

// The rest of unquoted_text_length() from byte i on, one byte at a time.
size_t unquoted_text_length_from(const uint8_t* src, size_t i, size_t limit, char* out) {
  for (; i < limit; ++i) {
    uint8_t c = src[i];
    if (c == 0) return i;
    if (forces_quotes(c)) return kQuoted;
    out[i] = static_cast<char>(c);
  }
  return limit;
}

// The length of the text at src, which ends at its first 0 byte or after `limit` bytes, when
// it holds no byte that forces quotes; kQuoted when it does. The text is copied to out on the
// way, a block at a time: one block is copied and tested once for every byte that may matter
// (text_ends). A block without one needs no quotes through and through; the first one found
// decides, as the byte loop would decide on reaching it, unless it is one of the harmless
// control bytes that the test also takes in. Reads src and writes out up to kBlockSize - 1
// bytes past `limit`.
size_t unquoted_text_length(const uint8_t* src, size_t limit, char* out) {
  for (size_t i = 0;; i += kBlockSize) {
    Block b = zcf::load_block(src + i);
    zcf::store_block(out + i, b);
    size_t at = i + zcf::first_match(text_ends(b));
    if (at >= limit) return limit;
    if (at == i + kBlockSize) continue;
    if (src[at] == 0) return at;
    if (forces_quotes(src[at])) return kQuoted;
    return unquoted_text_length_from(src, at, limit, out);
  }
}

// The quoted form of the text at src, which ends at its first 0 byte or after `limit` bytes,
// and its comma, as write_text_column_by_rule() writes a text that needs quotes; `apostrophe`:
// the text begins with one, which is doubled. A block is copied whole and tested once for the
// two bytes that end or change the copy, the 0 byte and the double quote; the bytes before
// the first of them stand as copied, and a double quote is then written doubled, as the byte
// loop does. Reads src and writes p up to kBlockSize - 1 bytes past the text and the column.
char* write_quoted_text(const uint8_t* src, size_t limit, bool apostrophe, char* p) {
  *p++ = '"';
  if (apostrophe) *p++ = '\'';
  size_t i = 0;
  while (i < limit) {
    Block b = zcf::load_block(src + i);
    zcf::store_block(p, b);
    size_t at = zcf::first_match(zcf::bytes_equal(b, 0) | zcf::bytes_equal(b, '"'));
    if (at >= limit - i) {
      p += limit - i;
      break;
    }
    p += at;
    i += at;
    if (at == kBlockSize) continue;
    if (src[i] == 0) break;
    *p++ = '"';
    *p++ = '"';
    ++i;
  }
  *p++ = '"';
  *p++ = ',';
  return p;
}

// The texts write_text() does not settle in its first two blocks: longer ones, and those that
// need quotes (a third of the benchmark's cities have one). The text starts at src and may run
// for `available` bytes (at least 1); `apostrophe`: it begins with one; `prefix` is 1 when
// write_text() has written a leading apostrophe at p for the text unquoted. Written here a
// block at a time, not by write_text_column_by_rule(), which earns an eighth of the dump:
// zcfdump on bench/run.sh's inputs takes 7.6 ms this way and 8.6 ms with the rule form in its
// place on 100,000 cities (72.1 against 81.5 ms on 1,000,000), medians of 21 alternating runs
// of the two builds under bench/timed.cc.
char* write_long_text(const uint8_t* src, size_t available, bool apostrophe, size_t prefix,
                      char* p) {
  size_t limit = available < zcf::kMaxText ? available : zcf::kMaxText;
  size_t length = unquoted_text_length(src, limit, p + prefix);
  if (length == kQuoted) return write_quoted_text(src, limit, apostrophe, p);
  p[prefix + length] = ',';
  return p + prefix + length + 1;
}

// Text column k of a payload whose slots are all there, as write_text_column_by_rule() writes
// it. The common text fits in two blocks: each block is tested once for every byte that may
// matter (text_ends) and stored whole; the second is looked at only when the first holds
// none. When the first such byte is the text's 0 byte, or lies past the payload's end, the
// text holds nothing that forces quotes and stands as stored (a text of exactly one or two
// blocks meets its 0 byte right behind them). The leading apostrophe is written first and
// overwritten by the text when there is none, which saves a branch. Anything else goes to
// write_long_text().
template <int k>
char* write_text(const uint8_t* payload, size_t size, char* p) {
  size_t slot = zcf::get_u16(payload + zcf::slot_offset(k));
  if (slot >= size) {
    *p = ',';  // a text outside the payload is empty
    return p + 1;
  }
  const uint8_t* src = payload + slot;
  size_t available = size - slot;
  // The leading apostrophe: one that begins the text is doubled, and a leading zero kept.
  bool apostrophe = src[0] == '\'';
  size_t prefix = static_cast<size_t>(apostrophe) |
                  (static_cast<size_t>(src[0] == '0') & static_cast<size_t>(keeps_leading_zero(k)));
  p[0] = '\'';
  Block b = zcf::load_block(src);
  zcf::store_block(p + prefix, b);
  size_t at = zcf::first_match(text_ends(b));
  if (at == kBlockSize && available > kBlockSize) {
    Block second = zcf::load_block(src + kBlockSize);
    zcf::store_block(p + prefix + kBlockSize, second);
    at = kBlockSize + zcf::first_match(text_ends(second));
  }
  size_t length = available;
  if (at < available) {
    if (src[at] != 0) return write_long_text(src, available, apostrophe, prefix, p);
    length = at;
  }
  p[prefix + length] = ',';
  return p + prefix + length + 1;
}

// The value columns of a payload whose slots are all there. Each column's kind is known at
// compile time, so the column loop unrolls into straight code; payload, size and table stay
// in locals, which the stores into the line cannot be taken to change.
template <int... k>
char* write_columns(const uint8_t* payload, size_t size, char* p,
                    std::integer_sequence<int, k...>) {
  auto column = [&]<int c>(std::integral_constant<int, c>) {
    if constexpr (zcf::is_text_column(c)) {
      p = write_text<c>(payload, size, p);
    } else {
      p = write_number_fast(static_cast<int16_t>(zcf::get_u16(payload + zcf::slot_offset(c))), p);
    }
  };
  (column(std::integral_constant<int, k>{}), ...);
  return p;
}

}  // namespace

size_t write_value_columns_fast(const zcf::CityRecord& city, char* out) {
  // Slots that do not all lie inside the payload: each read on its own, checked.
  if (city.size < zcf::kNoteIdOffset) return write_value_columns_by_rule(city, out);
  char* end = write_columns(city.payload, city.size, out,
                            std::make_integer_sequence<int, zcf::kValueColumns>{});
  return static_cast<size_t>(end - out);
}

// The note column, whose rule form is the tests' (tests/reference/note_column.h): a block is copied
// whole and tested once for a double quote or a CR; the bytes before the first such byte stand as
// copied, and that byte is then written doubled (a quote) or left out (a CR), as the byte loop
// does. Reads and writes reach at most kBlockSize - 1 bytes past the note and its column.
size_t write_note_column_fast(const uint8_t* note, size_t size, char* out) {
  char* p = out;
  *p++ = '"';
  size_t i = 0;
  while (i < size) {
    Block b = zcf::load_block(note + i);
    zcf::store_block(p, b);
    zcf::Matches found = zcf::bytes_equal(b, '"') | zcf::bytes_equal(b, '\r');
    if (!zcf::any_match(found)) {
      if (size - i <= kBlockSize) {
        p += size - i;
        break;
      }
      p += kBlockSize;
      i += kBlockSize;
      continue;
    }
    size_t at = zcf::first_match(found);
    if (at >= size - i) {
      p += size - i;
      break;
    }
    p += at;
    i += at;
    if (note[i] == '"') {
      *p++ = '"';
      *p++ = '"';
    }
    ++i;
  }
  *p++ = '"';
  *p++ = '\r';
  *p++ = '\n';
  return static_cast<size_t>(p - out);
}

size_t write_text_column_by_rule(int k, std::string_view text, char* out) {
  char* p = out;
  bool quoted = needs_quotes(text);
  if (quoted) *p++ = '"';
  if (!text.empty() &&
      (text.front() == '\'' || (!quoted && text.front() == '0' && keeps_leading_zero(k)))) {
    *p++ = '\'';
  }
  for (char c : text) {
    if (quoted && c == '"') *p++ = '"';
    *p++ = c;
  }
  if (quoted) *p++ = '"';
  *p++ = ',';
  return static_cast<size_t>(p - out);
}

size_t write_value_columns_by_rule(const zcf::CityRecord& city, char* out) {
  char* p = out;
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    if (zcf::is_text_column(k)) {
      p += write_text_column_by_rule(k, city.text(k), p);
    } else {
      p = write_number_by_rule(city.number(k), p);
    }
  }
  return static_cast<size_t>(p - out);
}

}  // namespace dump
