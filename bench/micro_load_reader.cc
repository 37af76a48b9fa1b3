// The hot loops of the load: reading one city line and its note from the city CSV, building
// its record, and the number rule of the number columns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "dump/csv_writer.h"
#include "load/csv_reader.h"
#include "load/number.h"
#include "load/record_builder.h"
#include "tests/reference/record.h"
#include "zcf/city.h"

namespace {

// Lines as zcfdump writes them: short cities, a third with a short note, some multi-line.
constexpr std::string_view kShortLines[] = {
    "Tafaniwu,Medinuv,511462,'00,9132,Lukoki Hoj Bekolota,6,61,4860,BOT,,,\r\n",
    "Nidek-Wepiho,Posewan-Cu,339153,'06849,1653,Lesizegon,78,-79,-181,CET,,,"
    "\"Dalihe Lopo, Nufatalic Kemeba\"\r\n",
    "Toci-Hudaref,Cuhuzese,90198,'01,9325,Sacogig-Po-Fep-Mati,78,-26,531,CET,,Zulalehi,\r\n",
    "\"''s-Molenvaart\",Lowlands,,'0356,6,\"South, East\",35,14,-32768,UTC+3,,"
    "\"small, old, \"\"walled\"\"\",\r\n",
    "Lof Lus,Febij,751065,'03,7106,Sewuwa,64,-120,2180,BOT,,,\"Bunurumut Lo Zur Nefipe\n"
    "rilel Sunovuf Toda Liwe\"\r\n",
    "Dof Jij-Tesemi,Fol Vo,901335,'02221,7585,Hefotis No-Mow,-67,121,4127,BOT,,,\r\n",
};

// A city with a note of a few KiB in lines of a spreadsheet's width.
std::string long_note_line() {
  std::string line = "Bafesune Sazive,Pegukev,,'098,6451,,-80,-147,791,UTC+3,,,\"";
  static constexpr std::string_view kProse =
      "Ne Naf Kudenacu Becoli Dad Mecih. Vog \"\"Beso\"\" Rade Ka Topawagut Heguce Vid Fakeli.\n";
  while (line.size() < 3000) line += kProse;
  return line + "\"\r\n";
}

// Thousands of different lines of the kinds zcfdump writes, from a seeded generator: plain
// and empty texts of many lengths, leading zeros kept by an apostrophe, now and then a quoted
// text, numbers of one to six characters, a note on one line in three. The few lines above,
// read over and over, teach the processor to guess every branch of the reader; these leave
// it as much to guess as a real file does.
std::string varied_lines(size_t count) {
  std::mt19937 rng(20261224);
  auto pick = [&](unsigned n) { return static_cast<size_t>(rng() % n); };
  auto word = [&](unsigned lo, unsigned hi) {
    std::string w;
    for (size_t i = 0, n = lo + pick(hi - lo + 1); i < n; ++i)
      w += i % 2 == 0 ? "bcdfghklmnprstvz"[pick(16)] : "aeiou"[pick(5)];
    return w;
  };
  std::string text;
  for (size_t line = 0; line < count; ++line) {
    for (int k = 0; k < zcf::kValueColumns; ++k) {
      if (!zcf::is_text_column(k)) {
        text += std::to_string((static_cast<int>(pick(20001)) - 10000) >> pick(10));
        text += ',';
      } else if (pick(4) == 0) {
        text += ",";
      } else if (pick(40) == 0) {
        text += '"';
        text += word(2, 8);
        text += ", ";
        text += word(2, 8);
        text += "\",";
      } else {
        if (dump::keeps_leading_zero(k) && pick(3) == 0) text += "'0";
        text += word(1, k == 0 ? 24 : 12);
        text += ',';
      }
    }
    if (pick(3) == 0) {
      text += '"';
      text += word(10, 200);
      text += '"';
    }
    text += "\r\n";
  }
  return text;
}

// A temporary file holding the text, many times over, open for reading.
class TextFile {
 public:
  explicit TextFile(const std::string& unit) {
    char name[] = "/tmp/zcf-micro-XXXXXX";
    fd_ = mkstemp(name);
    if (fd_ < 0) std::abort();
    unlink(name);
    std::string text;
    while (text.size() < (1u << 20)) text += unit;
    if (write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    size_ = text.size();
  }
  ~TextFile() { close(fd_); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

  int fd() const { return fd_; }
  size_t size() const { return size_; }

 private:
  int fd_ = -1;
  size_t size_ = 0;
};

// Reads one city line, and its note when it has one, per iteration. The line after the last
// one reads as the end of the import; the file then starts over with a fresh reader, outside
// the timing.
// How each line is read and its record built: by the reader's fast form as the load tool
// reads, the record of a fast line built on the way and no other (kNone); by the rule form
// alone, every record built from its column texts (kFromColumns); or as the load tool reads
// and builds (kAsTheLoad).
enum class Build { kNone, kFromColumns, kAsTheLoad };

void read_lines(benchmark::State& state, const std::string& unit, Build build = Build::kNone) {
  TextFile file(unit);
  auto reader = std::make_unique<load::CsvReader>();
  reader->attach(zcf::os::File{file.fd(), false});
  std::vector<uint8_t> record(load::kMaxCityRecord + zcf::kMaxBlockSize);
  int64_t passes = 0;
  load::Line line;
  bool fast_form = build != Build::kFromColumns;
  for (auto _ : state) {
    load::FastLine fast;
    if (fast_form && !reader->read_city_line_fast(481, record.data(), &fast) && fast.taken) {
      if (reader->has_note()) benchmark::DoNotOptimize(reader->read_note_fast());
      benchmark::DoNotOptimize(record.data());
      continue;
    }
    while (!reader->read_city_line_by_rule(&line) && line != load::Line::kCity) {
      state.PauseTiming();
      lseek(file.fd(), 0, SEEK_SET);
      reader->attach(zcf::os::File{file.fd(), false});
      ++passes;
      state.ResumeTiming();
    }
    if (build != Build::kNone) {
      std::string_view columns[zcf::kValueColumns];
      for (int k = 0; k < zcf::kValueColumns; ++k) columns[k] = reader->column(k);
      benchmark::DoNotOptimize(load::build_city_record_fast(
          columns, 481, reader->has_note() ? 1 : zcf::NO_NOTE, record.data()));
    }
    if (reader->has_note()) {
      benchmark::DoNotOptimize(fast_form ? reader->read_note_fast() : reader->read_note());
    }
    benchmark::DoNotOptimize(reader->column(0).data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["passes"] = static_cast<double>(passes);
}

void BM_ReadShortCityLine(benchmark::State& state) {
  std::string unit;
  for (std::string_view line : kShortLines) unit += line;
  read_lines(state, unit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(unit.size() / std::size(kShortLines)));
}
BENCHMARK(BM_ReadShortCityLine);

// Thousands of varied lines read, and also each built into its record: from the reader's
// column texts, and as the load tool builds it.
void build_varied_lines(benchmark::State& state, Build build) {
  constexpr size_t kLines = 4096;
  std::string unit = varied_lines(kLines);
  read_lines(state, unit, build);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(unit.size() / kLines));
}
void BM_ReadVariedCityLines(benchmark::State& state) {
  build_varied_lines(state, Build::kNone);
}
BENCHMARK(BM_ReadVariedCityLines);
void BM_BuildVariedCityLinesFromColumns(benchmark::State& state) {
  build_varied_lines(state, Build::kFromColumns);
}
BENCHMARK(BM_BuildVariedCityLinesFromColumns);
void BM_BuildVariedCityLinesAsTheLoad(benchmark::State& state) {
  build_varied_lines(state, Build::kAsTheLoad);
}
BENCHMARK(BM_BuildVariedCityLinesAsTheLoad);

void BM_ReadCityLineWithLongNote(benchmark::State& state) {
  std::string unit = long_note_line();
  read_lines(state, unit);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(unit.size()));
}
BENCHMARK(BM_ReadCityLineWithLongNote);

void BM_NumberRule(benchmark::State& state) {
  static constexpr std::string_view kTexts[] = {"709", "-32768", " 12", "$1F", "", "12 ", "70000"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(load::number_slot(kTexts[i++ % std::size(kTexts)]));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberRule);

}  // namespace
