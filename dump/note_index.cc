/*
 * Zeroes all kEntries positions, so every id reads as having no note.
 */
#include "dump/note_index.h"

#include <algorithm>

namespace dump {

void NoteIndex::clear() {
  std::fill(positions_.get(), positions_.get() + kEntries, uint64_t{0});
}

}  // namespace dump
