// The check's report (check/report.h).
#include "check/report.h"

#include <charconv>

#include "zcf/failure.h"

namespace check {
namespace {

// What the counting line says of each kind.
constexpr std::string_view kKindWords[] = {
    "files that cannot be opened",
    "empty files",
    "files without a header record",
    "walks that fail",
    "files without a live end record",
    "bytes behind the live end record",
    "cities whose note is not found",
    "note ids used twice",
    "counts",
    "ids used up",
    "ends of the import",
    "texts without a city line",
    "byte order marks",
    "header rows",
    "quotes that close on a later line",
    "quotes that never close",
    "lines with more than twelve value columns",
    "number columns that are no number",
    "number columns that do not fit",
    "texts cut to 255 bytes",
    "0 bytes dropped",
    "'/n' in notes",
    "'/r' in notes",
    "note columns that begin with two double quotes",
    "lines that are the tools' own messages",
    "apostrophes dropped",
    "cities without a name",
    "encoding guesses",
};
// The words are looked up by the kind's number, so they must stand in the enum's order; this
// checks only how many there are.
static_assert(std::size(kKindWords) == static_cast<size_t>(Kind::kCount_));

// Each word ends in a colon and a blank, two characters that count_the_rest() cuts off again.
constexpr std::string_view severity_word(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error: ";
    case Severity::kWarning:
      return "warning: ";
    case Severity::kNote:
      break;
  }
  return "note: ";
}

}  // namespace

// Errors and warnings are counted before the limit is applied, so has_errors() and has_warnings()
// also cover findings that are not shown.
bool Report::begin(Kind kind, Severity severity, std::string_view file, uint64_t line) {
  if (severity == Severity::kError) ++errors_;
  if (severity == Severity::kWarning) ++warnings_;
  Counted& counted = counted_[static_cast<size_t>(kind)];
  // The file and severity of the latest finding replace the earlier ones, and count_the_rest()
  // reports with them. Only a view of the name is kept, so its bytes must outlive the report.
  counted.file = file;
  counted.severity = severity;
  // The count is raised first: the fifth finding of a kind is shown and the sixth is not.
  shown_ = ++counted.count <= kShownPerKind;
  if (!shown_) return false;
  name(file);
  if (line != 0) {
    text(":");
    number(line);
  }
  text(": ");
  text(severity_word(severity));
  return true;
}

void Report::text(std::string_view words) {
  // Every part of a finding is written through here, so this one test silences all of a finding
  // that is only counted.
  if (shown_) (void)out_.write(words);
}

void Report::bytes(std::string_view bytes) {
  text("'");
  write_escaped(bytes);
  text("'");
}

void Report::name(std::string_view bytes) {
  write_escaped(bytes);
}

void Report::number(uint64_t n) {
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room.
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  text({digits, static_cast<size_t>(end - digits)});
}

void Report::signed_number(int64_t n) {
  char digits[24];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;
  text({digits, static_cast<size_t>(end - digits)});
}

void Report::failure(uint16_t code) {
  switch (code) {
    case zcf::kFileNotFound:
      return text("no such file");
    case zcf::kPathNotFound:
      return text("no such folder");
    case zcf::kTooManyOpenFiles:
      return text("too many open files");
    case zcf::kAccessDenied:
      return text("access denied, or not a file");
    case zcf::kNotEnoughMemory:
      return text("not enough memory");
    case zcf::kShortRead:
      return text("a read ran past the end of the file");
    case zcf::kShortWrite:
      return text(
          "the write did not fit (a full disk, a quota, a size limit), or the reader went away");
    case zcf::kNotOpen:
      return text("the output is not open");
    case zcf::kWriteProtected:
      return text("the device is write-protected");
    case zcf::kNotReady:
      return text("the device is not ready");
    default:
      break;
  }
  // Codes in this range with words of their own have already returned above.
  if (code > zcf::kWriteProtected && code <= zcf::kGeneralFailure) return text("a device failed");
  text("code ");
  number(code);
}

void Report::end() {
  text("\n");
}

void Report::write_escaped(std::string_view bytes) {
  // Start of the run of plain bytes not yet written. For a, tab, b: the tab at 1 writes "a" and
  // its escape and sets this to 2, and the last line writes "b".
  size_t plain = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    // Bytes above 127 pass unchanged. The unsigned cast matters: as negative chars they would
    // compare below 0x20 and be escaped.
    if (c >= 0x20 && c != 0x7F) continue;
    text(bytes.substr(plain, i - plain));
    plain = i + 1;
    if (c == '\t') {
      text("\\t");
    } else if (c == '\r') {
      text("\\r");
    } else if (c == '\n') {
      text("\\n");
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      // The four characters have no 0 behind them, so the length is given; byte 1B becomes \x1B.
      const char escape[4] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      text({escape, 4});
    }
  }
  text(bytes.substr(plain));
}

void Report::count_the_rest() {
  // The last finding may have been one that was only counted, which would leave these lines
  // silenced.
  shown_ = true;
  for (size_t k = 0; k < counted_.size(); ++k) {
    const Counted& counted = counted_[k];
    if (counted.count <= kShownPerKind) continue;
    name(counted.file);
    text(": note: ");
    number(counted.count - kShownPerKind);
    text(" more ");
    // Dropping the last two characters turns "warning: " into "warning", ready for a plural s.
    // With 8 warnings of a kind the line says "3 more warnings of this kind not shown" and "(8 in
    // all)"; with 6 it says "1 more warning".
    text(severity_word(counted.severity).substr(0, severity_word(counted.severity).size() - 2));
    text(counted.count - kShownPerKind == 1 ? " of " : "s of ");
    text("this kind not shown: ");
    text(kKindWords[k]);
    text(" (");
    number(counted.count);
    text(" in all)\n");
  }
}

void Report::line(std::string_view words) {
  // Shown whatever the last finding was, and counted under no kind; the words must bring their own
  // line end.
  shown_ = true;
  text(words);
}

}  // namespace check
