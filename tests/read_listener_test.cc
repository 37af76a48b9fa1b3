// What the reader's rule form tells a listener, event by event, with the byte position and
// the column: the check's findings stand on these. Each text is read as the load reads it
// (lines by the rule form, each note after its line), in buffers of several sizes, so that
// the reader's shortcuts hand over to its steps at each event wherever a buffer ends.
#include "load/read_listener.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "load/csv_reader.h"
#include "load/fast_line.h"
#include "zcf/memory_file.h"

namespace {

using load::ReadEvent;

class Recorder final : public load::ReadListener {
 public:
  void heard(ReadEvent event, uint64_t position, int column) override {
    if (event == ReadEvent::kCityLineStarts) {
      heard_ += "|" + std::to_string(position);
      return;
    }
    heard_ += " " + std::string(kNames[static_cast<int>(event)]) + "@" + std::to_string(position);
    if (column >= 0) heard_ += ":" + std::to_string(column);
  }
  void text_read(const uint8_t*, size_t n, uint64_t) override { read_ += n; }
  void text_taken(const uint8_t*, size_t n, uint64_t) override { taken_ += n; }

  std::string heard_;
  uint64_t read_ = 0;
  uint64_t taken_ = 0;

 private:
  static constexpr const char* kNames[] = {"line",    "apostrophe", "full", "zero",
                                           "ctrl-z",  "break",      "open", "slash-n",
                                           "slash-r", "two-quotes", "comma"};
};

// The events of reading `text` as the load reads it by its rule form alone or, `checked`, as
// the check reads it: the fast form's checked entries first, the rule form for the rest.
std::string events_of(const std::string& text, size_t buffer_size, bool checked = false) {
  zcf::os::MemoryFile file(text);
  load::CsvReader reader(buffer_size);
  Recorder recorder;
  reader.attach(file.file());
  reader.listen(&recorder);
  std::vector<uint8_t> record(70000);
  for (;;) {
    load::FastLine fast;
    if (checked) {
      EXPECT_FALSE(reader.read_city_line_fast<true>(481, record.data(), &fast));
    }
    if (fast.taken == 0) {
      load::Line line;
      EXPECT_FALSE(reader.read_city_line_by_rule(&line));
      if (line != load::Line::kCity) break;
    }
    if (reader.has_note()) {
      EXPECT_FALSE(checked ? reader.read_note_fast<true>() : reader.read_note());
    }
  }
  EXPECT_LE(recorder.read_, text.size());
  EXPECT_LE(recorder.taken_, recorder.read_);
  return recorder.heard_;
}

struct Case {
  const char* name;
  std::string text;
  const char* events;
};

TEST(ReadListener, EachEventWhereItHappens) {
  const std::string twelve = "a,b,c,,,,,,,,,,";
  const Case cases[] = {
      {"a plain line", "a,b,c\r\n", "|0|7"},
      {"an apostrophe at a column's start", "'a,b,'c\r\n", "|0 apostrophe@0:0 apostrophe@5:2|9"},
      {"one in the middle", "a'b,c,d\r\n", "|0|9"},
      {"a full text", std::string(256, 'x') + ",b,c\n", "|0 full@255:0|261"},
      {"a byte 0", std::string("a\0b,c,d\n", 8), "|0 zero@1|8"},
      {"a Ctrl-Z", "a,b,c\n\x1a,e,f\n",
       ""},  // filled in below: when it is heard depends on the buffer
      {"a line break inside quotes", "\"a\nb\",c,d\n", "|0 break@2:0|10"},
      {"quotes open at the end", "a,\"b,c\nd", "|0 break@6:1 open@8:1"},
      {"a slash and n, a slash and r", twelve + "x/ny/rz\n", "|0 slash-n@16:12 slash-r@19:12|23"},
      {"the same in quotes", twelve + "\"x/ny/rz\"\n", "|0 slash-n@17:12 slash-r@20:12"},
      {"two double quotes", twelve + "\"\",x\n", "|0 two-quotes@17:12|20"},
      {"a comma in an unquoted note", twelve + "x,y\n", "|0 comma@16:12|19"},
      {"a comma in a quoted note", twelve + "\"x,y\"\n", "|0"},
      {"a note's quote open at the end", twelve + "\"x\ny", "|0 open@19:12"},
  };
  // The lines the fast form begins tell no start of their own.
  auto without_starts = [](std::string events) {
    std::string kept;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i] != '|') {
        kept += events[i];
        continue;
      }
      while (i + 1 < events.size() && events[i + 1] >= '0' && events[i + 1] <= '9') ++i;
    }
    return kept;
  };
  for (const Case& c : cases) {
    if (*c.events == '\0') continue;
    for (size_t buffer : {size_t{1}, size_t{3}, size_t{64}, size_t{1} << 16}) {
      EXPECT_EQ(events_of(c.text, buffer), c.events) << c.name << ", buffer " << buffer;
      EXPECT_EQ(without_starts(events_of(c.text, buffer, true)), without_starts(c.events))
          << c.name << ", read as the check reads, buffer " << buffer;
    }
  }
}

TEST(ReadListener, TheCtrlZIsHeardAsItsChunkIsRead) {
  const std::string text = "a,b,c\n\x1a,e,f\n";
  EXPECT_EQ(events_of(text, 1), "|0|6 ctrl-z@6");
  EXPECT_EQ(events_of(text, 64), " ctrl-z@6|0|6");
}

// With a listener the fast form takes only the lines on which the rule form would tell of
// nothing and whose columns hold nothing the check must see as texts; the lines it takes it
// builds as the load's fast form does.
TEST(ReadListener, TheCheckedFastLineDeclinesWhatTheCheckMustSee) {
  struct Line {
    std::string text;
    bool taken;
  };
  const Line lines[] = {
      {"Oslo,NO,'0150,,60,,0,-7,32767,,,,", true},
      {"''Oslo,NO,,,60,,0,0,0,,,,", true},  // zcfdump's doubled apostrophe
      {"'Oslo,NO,,,60,,0,0,0,,,,", false},
      {"Oslo,NO,,,60000,,0,0,0,,,,", false},
      {"Oslo,NO,,,-32769,,0,0,0,,,,", false},
      {"Oslo,NO,,, 60,,0,0,0,,,,", false},
      {"Oslo,NO,,,$3C,,0,0,0,,,,", false},
      {"Oslo,NO,,,x,,0,0,0,,,,", false},
  };
  for (const Line& line : lines) {
    std::string bytes = line.text + "\r\n" + std::string(load::kFastLineReach + 64, '\n');
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    std::vector<uint8_t> plain(70000), checked(70000);
    load::FastLine fast = load::build_fast_line(p, bytes.size(), 481, plain.data());
    load::FastLine seen = load::build_checked_fast_line(p, bytes.size(), 481, checked.data());
    ASSERT_NE(fast.taken, 0u) << line.text;
    EXPECT_EQ(seen.taken != 0, line.taken) << line.text;
    if (seen.taken == 0) continue;
    EXPECT_EQ(seen.taken, fast.taken);
    EXPECT_EQ(std::string(checked.begin(), checked.begin() + std::ptrdiff_t(seen.record_size)),
              std::string(plain.begin(), plain.begin() + std::ptrdiff_t(fast.record_size)))
        << line.text;
  }
}

}  // namespace
