// The check's report: one finding a line, as compilers give theirs,
//   FILE:LINE: warning: what the load would do
//   FILE: error: what the load would do
// with the bytes of the files' texts shown as they are but control characters, which are
// escaped (\t, \r, \n, \xHH). After the first few findings of one kind the rest are only
// counted, and one line at the end says how many there were.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zcf/output.h"

namespace check {

enum class Severity { kError, kWarning, kNote };

// The kinds of findings, each counted on its own.
enum class Kind : uint8_t {
  kCannotOpen,
  kEmptyZcf,
  kNoHeaderRecord,
  kWalkFails,
  kNoLiveEnd,
  kBehindEnd,
  kNoteNotFound,
  kNoteIdTwice,
  kCounts,
  kNoIdsLeft,
  kImportEnds,
  kNoCityLine,
  kByteOrderMark,
  kHeaderRow,
  kQuoteOverLines,
  kQuoteNeverCloses,
  kNoteColumns,
  kNotANumber,
  kNumberTooLarge,
  kTextCut,
  kZeroByte,
  kSlashN,
  kSlashR,
  kTwoQuotesNoNote,
  kToolMessage,
  kApostrophe,
  kNoName,
  kEncoding,
  kCount_
};

class Report {
 public:
  // Findings of one kind shown before the rest are only counted.
  static constexpr uint64_t kShownPerKind = 5;

  explicit Report(zcf::Output& out) : out_(out) {}

  // Begins a finding about `file` (and its line, when line != 0). False when it is only
  // counted: then nothing is to be added to it.
  bool begin(Kind kind, Severity severity, std::string_view file, uint64_t line = 0);
  // Parts of the finding begun last; nothing when it is only counted.
  void text(std::string_view words);
  void bytes(std::string_view bytes);  // escaped, in single quotes
  void name(std::string_view bytes);   // escaped, as it stands
  void number(uint64_t n);
  void signed_number(int64_t n);
  // What a failed file operation with this code means, in words.
  void failure(uint16_t code);
  void end();

  // The lines that count what was not shown; call once, before the last line.
  void count_the_rest();
  // A line of its own (the last line).
  void line(std::string_view words);

  bool has_errors() const { return errors_ != 0; }
  bool has_warnings() const { return warnings_ != 0; }
  zcf::Output& out() { return out_; }

 private:
  struct Counted {
    uint64_t count = 0;
    std::string_view file;
    Severity severity = Severity::kNote;
  };
  void write_escaped(std::string_view bytes);

  zcf::Output& out_;
  std::array<Counted, static_cast<size_t>(Kind::kCount_)> counted_{};
  uint64_t errors_ = 0;
  uint64_t warnings_ = 0;
  bool shown_ = true;
};

}  // namespace check
