// What the reader's rule form tells a listener of what it did with the text, for the check,
// which says it before a load does it. The load attaches none: the calls stand in branches
// that are rare already, or once a line, and test for a listener there. With a listener the
// reader takes every byte one at a time through the rule form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace load {

enum class ReadEvent : uint8_t {
  kCityLineStarts,     // a city line is read from here
  kApostropheDropped,  // at the start of value column `column`
  kTextFull,           // a character dropped, value column `column` holding 255 already
  kZeroByte,           // a byte 0, no character, dropped
  kCtrlZ,              // the text ends at this byte 26; nothing behind it is read
  kLineBreakInQuotes,  // a LF taken into value column `column`, inside quotes
  kQuotesOpenAtEnd,    // the text ended inside quotes (in a value column, or in the note)
  kSlashN,             // in a note: a slash and n, stored as a line break
  kSlashR,             // in a note: a slash and r, stored as nothing
  kTwoQuotesNoNote,    // the note column begins with two double quotes: no note
  kCommaInNote,        // in a note, outside quotes: a comma, stored as itself
};

class ReadListener {
 public:
  virtual ~ReadListener() = default;
  // `position`: the byte of the text the event concerns, counted from the text's start;
  // `column`: the value column, for the events that name one (-1 for the others).
  virtual void heard(ReadEvent event, uint64_t position, int column) = 0;
  // The n bytes of the text read from `position` on, as they arrive, before any is taken
  // (what lies behind a byte 26 in them included).
  virtual void text_read(const uint8_t* bytes, size_t n, uint64_t position) = 0;
};

}  // namespace load
