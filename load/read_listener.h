// What the reader's rule form tells a listener of what it did with the text, for the check,
// which says it before a load does it. The load attaches none: the calls stand in branches
// that are rare already, or once a line, and test for a listener there. With a listener the
// reader takes every byte one at a time through the rule form.
#pragma once

#include <cstddef>
#include <cstdint>

namespace load {

// Each with the position it gives.
enum class ReadEvent : uint8_t {
  kCityLineStarts,     // a city line is read from here: its first byte
  kApostropheDropped,  // at the start of value column `column`: the apostrophe (the fast
                       // form's checked entries drop one before a 0 or a second apostrophe,
                       // as written for the drop, themselves)
  kTextFull,           // value column `column` holds 255 bytes: the byte dropped
  kZeroByte,           // a byte 0, no character: that byte
  kCtrlZ,              // the text ends at a byte 26: that byte (heard as its chunk is read)
  kLineBreakInQuotes,  // a LF taken into value column `column` inside quotes: the LF
  kQuotesOpenAtEnd,    // the text ended inside quotes, in a value column or the note: its end
  kSlashN,             // in a note, a slash and n, stored as a line break: the slash
  kSlashR,             // in a note, a slash and r, stored as nothing: the slash
  kTwoQuotesNoNote,    // the note column begins with two double quotes, no note: the byte
                       // read after them
  kCommaInNote,        // in a note, outside quotes, a comma, stored as itself: the comma
};

class ReadListener {
 public:
  virtual ~ReadListener() = default;
  // `position`: the byte of the text the event concerns, counted from the text's start;
  // `column`: the value column, for the events that name one (-1 for the others).
  virtual void heard(ReadEvent event, uint64_t position, int column) = 0;
  // The n bytes of the text read from `position` on, as they arrive, before any is taken
  // (what lies behind a byte 26 in them included); they stay where they are until
  // text_taken() tells of them.
  virtual void text_read(const uint8_t* bytes, size_t n, uint64_t position) = 0;
  // The same bytes, all taken (but what lies behind a byte 26), just before the next ones
  // are read in their place.
  virtual void text_taken(const uint8_t* bytes, size_t n, uint64_t position) = 0;
};

}  // namespace load
