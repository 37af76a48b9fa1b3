// The hot loop of the dump: one city payload into one CSV line, and a note into its column.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "dump/csv_writer.h"
#include "zcf/city.h"
#include "zcf/format.h"

namespace {

// A city payload laid out as the load tool lays it out: texts in column order, no gaps. The
// writer may read dump::kReadSlack bytes past a payload, as the dump's windows allow.
struct Payload {
  std::vector<uint8_t> bytes;
  size_t size;
};

Payload city_payload(const std::array<std::string_view, zcf::kValueColumns>& texts,
                     const std::array<int16_t, zcf::kValueColumns>& numbers, int16_t note_id) {
  std::vector<uint8_t> p(zcf::STRING_AREA_START, 0);
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    auto i = static_cast<size_t>(k);
    uint16_t slot = static_cast<uint16_t>(numbers[i]);
    if (zcf::is_text_column(k)) {
      slot = zcf::EMPTY_TEXT_OFFSET;
      if (!texts[i].empty()) {
        slot = static_cast<uint16_t>(p.size());
        p.insert(p.end(), texts[i].begin(), texts[i].end());
        p.push_back(0);
      }
    }
    zcf::put_u16(p.data() + zcf::slot_offset(k), slot);
  }
  zcf::put_u16(p.data() + zcf::kNoteIdOffset, static_cast<uint16_t>(note_id));
  size_t size = p.size();
  p.resize(size + dump::kReadSlack);
  return {p, size};
}

// Typical cities: short plain texts; one in a few needs quotes or an apostrophe.
std::vector<Payload> typical_cities() {
  return {
      city_payload(
          {"Kelamor", "Dunavia", "4021", "031", "", "Upper Vale", "", "", "", "CET", "", ""},
          {0, 0, 0, 0, 709, 0, 59, 10, 23, 0, 0, 0}, -1),
      city_payload(
          {"Port Salenna-Vir", "Ostmark", "0150", "047", "", "", "", "", "", "GMT", "Tirabel", ""},
          {0, 0, 0, 0, 12, 0, -33, -151, 4, 0, 0, 0}, 17),
      city_payload({"'s-Molenvaart", "Lowlands", "", "0356", "", "South, East", "", "", "", "UTC+3",
                    "", "small, old, \"fortified\""},
                   {0, 0, 0, 0, 6, 0, 35, 14, -32768, 0, 0, 0}, -1),
      city_payload({"Ba", "Ru", "7", "09", "", "", "", "", "", "EET", "", ""},
                   {0, 0, 0, 0, 0, 0, 1, -1, 0, 0, 0, 0}, 3),
  };
}

void BM_WriteCityLine(benchmark::State& state) {
  auto cities = typical_cities();
  std::vector<char> out(dump::kColumnsSize);
  size_t bytes = 0;
  size_t i = 0;
  for (auto _ : state) {
    const auto& p = cities[i++ % cities.size()];
    zcf::CityRecord city{p.bytes.data(), p.size};
    size_t n = dump::write_value_columns_fast(city, out.data());
    out[n] = '\r';
    out[n + 1] = '\n';
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    bytes += p.size;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteCityLine);

void BM_WriteTextColumn(benchmark::State& state) {
  static constexpr std::string_view kTexts[] = {"Kelamor", "", "0150", "small, old, \"walled\""};
  std::string_view text = kTexts[state.range(0)];
  std::vector<char> out(dump::kMaxColumnBytes);
  for (auto _ : state) {
    benchmark::DoNotOptimize(dump::write_text_column_by_rule(2, text, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_WriteTextColumn)->ArgName("text")->DenseRange(0, 3);

// A note of n bytes of prose, lines joined by CR LF, now and then a double quote.
std::vector<uint8_t> note(size_t n) {
  static constexpr std::string_view kProse =
      "Founded on the river bend; \"the old town\" burned twice.\r\nRebuilt in stone. ";
  std::vector<uint8_t> v;
  while (v.size() < n) v.push_back(static_cast<uint8_t>(kProse[v.size() % kProse.size()]));
  return v;
}

void BM_WriteNoteColumn(benchmark::State& state) {
  size_t size = static_cast<size_t>(state.range(0));
  auto text = note(size + dump::kReadSlack);
  std::vector<char> out(dump::note_column_size(size));
  for (auto _ : state) {
    benchmark::DoNotOptimize(dump::write_note_column_fast(text.data(), size, out.data()));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}
BENCHMARK(BM_WriteNoteColumn)->Arg(20)->Arg(150)->Arg(4096);

}  // namespace
