// The load tool's reader against the step-by-step reference, on many seeded random texts
// made of the bytes that matter to the rules, through buffers of several sizes.
#include "tests/reference_reader.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <random>
#include <string>

#include "load/csv_reader.h"
#include "tests/zcf_builder.h"

namespace zcftest {
namespace {

// What the load tool's reader makes of `text`, in the reference's terms.
ReferenceRead fast_read(const std::string& text, size_t buffer_size) {
#ifdef _WIN32
  // One file for all texts, opened once as the load tool opens its text, refilled when the
  // text changes and read from its start: a file made and opened for each of the many reads
  // would cost more than all of them under Wine.
  static TempFile temp;
  static std::string in_file;
  static HANDLE writer = open_for_test(temp.path(), GENERIC_WRITE, OPEN_EXISTING);
  static zcf::os::File file = [] {
    zcf::os::File opened;
    uint64_t size;
    EXPECT_FALSE(zcf::os::open_existing(temp.path().c_str(), zcf::os::OpenMode::kReadText,
                                        zcf::Target::kTextFile, &opened, &size));
    return opened;
  }();
  if (in_file != text) {
    DWORD n = 0;
    EXPECT_TRUE(::SetFilePointerEx(writer, LARGE_INTEGER{}, nullptr, FILE_BEGIN) &&
                ::SetEndOfFile(writer) &&
                ::WriteFile(writer, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    in_file = text;
  }
  EXPECT_TRUE(::SetFilePointerEx(reinterpret_cast<HANDLE>(file.handle), LARGE_INTEGER{}, nullptr,
                                 FILE_BEGIN));
#else
  int fd = ::memfd_create("text", MFD_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
  zcf::os::File file{fd, false};
#endif
  ReferenceRead result;
  {
    load::CsvReader reader(buffer_size);
    reader.attach(file);
    for (;;) {
      load::Line found;
      EXPECT_FALSE(reader.read_city_line(&found));
      if (found == load::Line::kEndOfText) break;
      if (found == load::Line::kTooShort) {
        result.ended_by_short_line = true;
        break;
      }
      ReferenceLine line;
      for (int k = 0; k < 12; ++k) line.columns[static_cast<size_t>(k)] = reader.column(k);
      line.has_note = reader.has_note();
      if (line.has_note) {
        EXPECT_FALSE(reader.read_note());
        if (reader.note_too_long()) {
          result.lines.push_back(line);
          result.note_too_long = true;
          break;
        }
        line.note = reader.note();
      }
      result.lines.push_back(line);
    }
  }
#ifndef _WIN32
  ::close(fd);
#endif
  return result;
}

// Random text from an alphabet weighted towards the bytes the rules treat specially.
std::string random_text(std::mt19937& rng, size_t length) {
  static const std::string kAlphabet = ",,,,,,,,,,\"\"\"\"\"''\r\r\n\n\n//rn\x1a\0ab0$ \t-+9Z\xff";
  std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
  std::string text;
  for (size_t i = 0; i < length; ++i) text += kAlphabet[pick(rng)];
  return text;
}

std::string visible(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

TEST(ReaderAgainstReference, RandomTexts) {
  std::mt19937 rng(20261222);
  std::uniform_int_distribution<size_t> length(0, 400);
  for (int i = 0; i < 20000; ++i) {
    std::string text = random_text(rng, length(rng));
    // Fewer special bytes in some texts, so that lines run long and columns fill up.
    if (i % 3 == 0) {
      for (char& c : text) {
        if ((c == '\n' || c == '\x1a' || c == '"') && rng() % 4 != 0) c = 'x';
      }
    }
    ReferenceRead expected = reference_read(text);
    for (size_t buffer_size : {size_t{1}, size_t{5}, size_t{64}, size_t{1} << 16}) {
      ASSERT_EQ(fast_read(text, buffer_size), expected)
          << "text: " << visible(text) << "\nbuffer: " << buffer_size;
    }
  }
}

// Lines of plain columns, as the reader's fast paths take them, with apostrophes at and
// after column starts and, now and then, one byte that is not simply stored right behind
// such an apostrophe or inside a column.
TEST(ReaderAgainstReference, PlainColumnsWithApostrophes) {
  std::mt19937 rng(20261224);
  static const std::string kRare("\",\r\n\0\t'\x1a", 8);
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    for (int line = 0; line < 6; ++line) {
      for (int k = 0; k < 13; ++k) {
        if (rng() % 3 == 0) text += '\'';
        if (rng() % 12 == 0) text += kRare[rng() % kRare.size()];
        text += std::string(rng() % 40, static_cast<char>('a' + rng() % 26));
        if (k < 12) text += ',';
      }
      text += "\r\n";
    }
    ReferenceRead expected = reference_read(text);
    for (size_t buffer_size : {size_t{64}, size_t{100}, size_t{1} << 16}) {
      ASSERT_EQ(fast_read(text, buffer_size), expected)
          << "text: " << visible(text) << "\nbuffer: " << buffer_size;
    }
  }
}

TEST(ReaderAgainstReference, LongColumnsAndNotes) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    std::string text;
    for (int line = 0; line < 4; ++line) {
      for (int k = 0; k < 12; ++k) text += std::string(rng() % 300, 'c') + ",";
      std::string note = random_text(rng, rng() % 3000);
      for (char& c : note) {
        if (c == '\x1a' || c == '\0') c = 'n';
      }
      text += rng() % 2 ? "\"" + note + "\"\r\n" : note + "\r\n";
    }
    ReferenceRead expected = reference_read(text);
    for (size_t buffer_size : {size_t{7}, size_t{4096}, size_t{1} << 16}) {
      ASSERT_EQ(fast_read(text, buffer_size), expected) << "buffer: " << buffer_size;
    }
  }
  // Notes around the limit of a record.
  for (size_t n : {65528u, 65529u, 65530u}) {
    for (const char* breaks : {"", "/n", "\n"}) {
      std::string text = std::string(12, ',') + "\"" + std::string(n - 2, 'x') + breaks + "\"\r\n";
      ASSERT_EQ(fast_read(text, 1 << 16), reference_read(text)) << n << " " << breaks;
    }
  }
}

}  // namespace
}  // namespace zcftest
