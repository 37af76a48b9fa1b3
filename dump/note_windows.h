// Where the dump reads the note a city refers to: through windows apart from the walk's, so
// the walk keeps its place.
//
// A note usually lies right behind its city, and then most often in the walk's window
// already: it is taken from there, which reads nothing and leaves the walk's window as it is.
// Where note ids repeat, a city's note is the last note with its id, far on in the file, and
// the notes of consecutive cities then lie in a row there, with now and then one in another
// row (where the later note with the id was deleted, an earlier one counts). Each row keeps a
// window of its own, so a lookup in one never throws away the window of another: with a
// single window each such jump would read a whole window twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zcf/failure.h"
#include "zcf/file_window.h"
#include "zcf/os.h"

namespace dump {

class NoteWindows {
 public:
  explicit NoteWindows(const zcf::FileWindow& walk);

  bool allocated() const;
  void attach(zcf::os::File file, uint64_t size);

  // Points *record at the whole note record whose header is at pos.
  zcf::Failure get(uint64_t pos, const uint8_t** record);

 private:
  static constexpr size_t kCount = 4;

  zcf::FileWindow& window_for(uint64_t pos);

  zcf::FileWindow windows_[kCount] = {zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                      zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                      zcf::FileWindow(zcf::FileWindow::kMinCapacity),
                                      zcf::FileWindow(zcf::FileWindow::kMinCapacity)};
  const zcf::FileWindow& walk_;
  uint64_t last_use_[kCount] = {};
  uint64_t clock_ = 0;
};

}  // namespace dump
