// Where the note of each note id is: the position of the live note record with that id
// furthest into the file. It covers every 16-bit id, so no note that exists is ever missed.
// Position 0 means none: no record can start there.
#pragma once

#include <cstdint>
#include <memory>

namespace dump {

class NoteIndex {
 public:
  NoteIndex() : positions_(new uint64_t[kEntries]()) {}

  void clear();
  void set(uint16_t id, uint64_t position) { positions_[id] = position; }
  uint64_t find(uint16_t id) const { return positions_[id]; }

 private:
  static constexpr size_t kEntries = 65536;
  std::unique_ptr<uint64_t[]> positions_;
};

}  // namespace dump
