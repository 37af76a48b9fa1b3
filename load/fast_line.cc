// The fast line's marks, its commas and its columns put into the record (load/fast_line.h).
#include "load/fast_line.h"

#include <bit>
#include <string_view>
#include <utility>

#include "load/number.h"
#include "load/record_builder.h"
#include "zcf/byte_block.h"
#include "zcf/city.h"
#include "zcf/format.h"

namespace load {
namespace {

// Marks over kFastLineMarked (128) bytes as two words, bit j of word j / 64 for byte j.
struct Marks {
  uint64_t low = 0;
  uint64_t high = 0;

  // The first mark; 128 when there is none.
  size_t first() const {
    return low != 0 ? static_cast<size_t>(std::countr_zero(low))
                    : 64 + static_cast<size_t>(std::countr_zero(high));
  }
  // Keeps only the marks below byte `at` (0 to 128).
  void keep_below(size_t at) {
    low &= at >= 64 ? ~uint64_t{0} : (uint64_t{1} << at) - 1;
    high &= at >= 128 ? ~uint64_t{0} : at <= 64 ? 0 : (uint64_t{1} << (at - 64)) - 1;
  }
};

// The commas of a line, and the bytes that end a column's run otherwise: a double quote and
// the low control bytes, which take in CR, LF and 0 (the other control bytes among them would
// be stored, but only make the line no fast line, which the rule form then reads).
struct LineMarks {
  Marks commas;
  Marks others;
};

// Inlined into both forms of build() (the load's and the check's): called from two, the
// compiler keeps it apart and its marks go through memory, which costs the fast line 3 %
// (BM_BuildVariedCityLinesAsTheLoad in bench/micro_load_reader.cc: 67.3 against 65.2 ns,
// medians of 5 repetitions).
[[gnu::always_inline]] inline LineMarks mark_line(const uint8_t* p) {
  LineMarks marks;
  for (size_t j = 0; j < kFastLineMarked; j += zcf::kBlockSize) {
    zcf::Block b = zcf::load_block(p + j);
    uint64_t commas = zcf::match_bits(zcf::bytes_equal(b, ','));
    uint64_t others = zcf::match_bits(zcf::low_control_bytes(b) | zcf::bytes_equal(b, '"'));
    (j < 64 ? marks.commas.low : marks.commas.high) |= commas << (j % 64);
    (j < 64 ? marks.others.low : marks.others.high) |= others << (j % 64);
  }
  return marks;
}

// All ones when the condition holds, else 0.
uint64_t all_if(bool condition) {
  return uint64_t{0} - static_cast<uint64_t>(condition);
}

// The commas of a line before its first other end byte, in order. next() gives where the
// next one is; when none is left it gives 128 and sets `missing`: the line has fewer commas
// than value columns before that byte, and is no fast line.
struct Commas {
  Marks left;
  bool missing = false;

  // The low word until it runs out, then the high one.
  size_t next() {
    bool in_high = left.low == 0;
    uint64_t word = in_high ? left.high : left.low;
    missing |= word == 0;
    auto at = static_cast<size_t>(std::countr_zero(word)) + (in_high ? 64 : 0);
    uint64_t rest = word & (word - 1);
    left.low = in_high ? 0 : rest;
    left.high = in_high ? rest : left.high;
    return at;
  }
};

// The text of a column, copied to `to`: 32 bytes always, which hold most texts whole without
// a test of their length, then a block at a time. May write up to a block past the length,
// and 32 bytes at least.
constexpr size_t kAlwaysCopied = 32;

void copy_text(uint8_t* to, const uint8_t* text, size_t length) {
  for (size_t j = 0; j < kAlwaysCopied; j += zcf::kBlockSize) {
    zcf::store_block(to + j, zcf::load_block(text + j));
  }
  for (size_t j = kAlwaysCopied; j < length; j += zcf::kBlockSize) {
    zcf::store_block(to + j, zcf::load_block(text + j));
  }
}

// Column k, from `start` (just behind the comma before it) to the next comma, into its slot
// and the string area as the record builder puts it. An apostrophe at the start is dropped.
// An empty text's slot points at the 0 byte at EMPTY_TEXT_OFFSET, and what was copied for it
// at the cursor the next text overwrites. The column's kind is known at compile time.
//
// On a line with a comma missing, the positions run on to 128 and a little past it, within
// kFastLineReach, and the record is left unfinished: nothing reads it.
//
// Returns true for a column that the check must see read by the rule form, in its own form
// alone (kChecked, see build_checked_fast_line()); false otherwise.
template <int k, bool kChecked>
bool put_column(const uint8_t* line, Commas& commas, size_t* start, uint8_t* payload,
                size_t* cursor, size_t* name_size) {
  bool declined = false;
  size_t end = commas.next();
  size_t from = *start + static_cast<size_t>(line[*start] == '\'');
  if constexpr (kChecked) {
    declined = from != *start && line[from] != '0' && line[from] != '\'';
  }
  // Masks in place of branches: whether a text is empty varies from line to line. Only with
  // a comma missing can the end come before the start.
  size_t length = (end - from) & all_if(end > from);
  *start = end + 1;
  uint8_t* slot = payload + zcf::slot_offset(k);
  if constexpr (!zcf::is_text_column(k)) {
    std::string_view text{reinterpret_cast<const char*>(line + from), length};
    zcf::put_u16(slot, number_slot_fast(text));
    if constexpr (kChecked) {
      int32_t value;
      bool plain =
          length == 0 || (short_decimal_fast(text, &value) && value == static_cast<int16_t>(value));
      declined |= !plain;
    }
  } else {
    copy_text(payload + *cursor, line + from, length);
    payload[*cursor + length] = 0;
    size_t stored = all_if(length != 0);
    zcf::put_u16(slot, static_cast<uint16_t>(zcf::EMPTY_TEXT_OFFSET +
                                             ((*cursor - zcf::EMPTY_TEXT_OFFSET) & stored)));
    *cursor += (length + 1) & stored;
    if constexpr (k == 0) *name_size = length;
  }
  return declined;
}

template <bool kChecked, int... k>
FastLine build(const uint8_t* line, size_t n, uint16_t city_id, uint8_t* out,
               std::integer_sequence<int, k...>) {
  if (n < kFastLineReach) return {};
  LineMarks marks = mark_line(line);
  marks.commas.keep_below(marks.others.first());
  Commas commas{marks.commas};
  uint8_t* payload = out + zcf::kHeaderSize;
  size_t start = 0;
  size_t cursor = zcf::STRING_AREA_START;
  size_t name_size = 0;
  bool declined = false;
  ((declined |= put_column<k, kChecked>(line, commas, &start, payload, &cursor, &name_size)), ...);
  if (commas.missing || declined) return {};
  return {start, end_city_record(out, cursor, city_id, zcf::NO_NOTE), name_size};
}

}  // namespace

FastLine build_fast_line(const uint8_t* bytes, size_t n, uint16_t city_id, uint8_t* out) {
  return build<false>(bytes, n, city_id, out,
                      std::make_integer_sequence<int, zcf::kValueColumns>{});
}

FastLine build_checked_fast_line(const uint8_t* bytes, size_t n, uint16_t city_id, uint8_t* out) {
  return build<true>(bytes, n, city_id, out, std::make_integer_sequence<int, zcf::kValueColumns>{});
}

}  // namespace load
