// Where the note of each note id is: the position of the live note record with that id
// furthest into the file. It covers every 16-bit id, so no note that exists is ever missed.
// Position 0 means none: no record can start there.
#pragma once

#include <cstdint>
#include <cstring>

#include "zcf/buffer.h"

namespace dump {

class NoteIndex {
 public:
  NoteIndex() : positions_(kEntries * sizeof(uint64_t)) {}

  bool allocated() const { return positions_.allocated(); }
  void clear() { std::memset(positions_.data(), 0, positions_.size()); }
  void set(uint16_t id, uint64_t position) { entries()[id] = position; }
  uint64_t find(uint16_t id) const { return entries()[id]; }

 private:
  static constexpr size_t kEntries = 65536;
  uint64_t* entries() const { return reinterpret_cast<uint64_t*>(positions_.data()); }

  zcf::Buffer positions_;
};

}  // namespace dump
