// Notes that were read alone, kept for when a city asks for them again: in a file whose note
// ids start again from 1 now and then, every round of cities asks for the same notes, and a
// note that stands alone would otherwise cost a read of its own each time.
//
// The records go into a ring of fixed size in the order they are kept, the oldest making room
// for the newest; a table of slots finds them by their position in the file, four slots for
// each hash value so that notes asked for in every round seldom push each other out. A
// slot names the record by where it was put in the ring counted from the start (never
// wrapping), so a record that newer ones have overwritten is known as gone, never read as
// another one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "zcf/buffer.h"
#include "zcf/byte_block.h"

namespace dump {

class NoteCache {
 public:
  // Records larger than this are not kept: they would push out too many others.
  static constexpr size_t kMaxKept = 4096;

  NoteCache() : ring_(kRingSize), slots_(kSlots * sizeof(Slot)) {
    ring_.touch();  // a file with few notes kept would fill it only in part
  }

  bool allocated() const { return ring_.allocated() && slots_.allocated(); }

  void clear() {
    std::memset(slots_.data(), 0, slots_.size());
    written_ = 0;
  }

  // The kept record whose header is at pos, or nullptr. Behind it lie kMaxBlockSize readable
  // bytes, as behind the bytes of a read window.
  const uint8_t* find(uint64_t pos) const {
    const Slot* set = set_of(pos);
    for (size_t i = 0; i < kWays; ++i) {
      if (set[i].pos == pos && written_ - set[i].at <= kRingSize) {
        return ring_.data() + set[i].at % kRingSize;
      }
    }
    return nullptr;
  }

  // Keeps the n bytes of the record at pos (n <= kMaxKept) and returns where they now are.
  const uint8_t* keep(uint64_t pos, const uint8_t* record, size_t n) {
    uint64_t offset = written_ % kRingSize;
    if (kRingSize - offset < n) written_ += kRingSize - offset;  // records never wrap around
    size_t at = written_ % kRingSize;
    uint8_t* to = ring_.data() + at;
    std::memcpy(to, record, n);
    ring_.end_data_at(at + n);
    Slot* set = set_of(pos);
    size_t oldest = 0;
    for (size_t i = 1; i < kWays; ++i) {
      if (set[i].at < set[oldest].at) oldest = i;
    }
    set[oldest] = Slot{pos, written_};
    written_ += n;
    return to;
  }

 private:
  static constexpr size_t kRingSize = size_t{1} << 18;
  static constexpr size_t kWays = 4;
  static constexpr int kSetBits = 11;
  static constexpr size_t kSlots = kWays << kSetBits;

  struct Slot {
    uint64_t pos;  // 0: empty (no record starts there)
    uint64_t at;   // where the record was put, counted from the start of the ring's life
  };

  Slot* set_of(uint64_t pos) const {
    auto hash = static_cast<size_t>((pos * 0x9E3779B97F4A7C15u) >> (64 - kSetBits));
    return reinterpret_cast<Slot*>(slots_.data()) + kWays * hash;
  }

  zcf::SlackBuffer ring_;
  zcf::Buffer slots_;
  uint64_t written_ = 0;
};

}  // namespace dump
