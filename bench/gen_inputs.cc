// zcf_gen_inputs: writes a ZCF file of realistic, seeded, made-up cities for the benchmarks.
//
//   zcf_gen_inputs [--cities N] [--seed S] [--notes short|long] [--first-id I]
//                  [--deleted PERCENT] [--id-limit L] OUT
//
// N live cities (default 100000). With short notes (the default) a third of the cities carry
// a note of 20 to 400 bytes, skewed to the short end, some of several lines; with long notes
// every city carries one of 1 to 4 KiB in lines of a spreadsheet's width. Each note record
// stands right behind its city. Texts are 0 to 40 bytes and now and then hold what the CSV
// must quote: commas, double quotes, a leading apostrophe, a leading zero in columns 2 and 3,
// bytes above 127. About PERCENT per cent (default 3) more cities are deleted records, their
// notes deleted with them, and about one in a hundred live notes has an older deleted
// version before it, as when a note is edited.
//
// City ids and note ids count up from I (default 1) and start again at 1 after L (default
// 32767, the largest id), so in a large file a city's note id also names notes further on;
// the last of them counts, and the dump must fetch it from far away, as it must in the field.
// A small L gives small files the same far lookups.
//
// Nothing it writes falls outside what the city CSV carries back unchanged (no byte 0, 26 or
// CR in texts, no bare CR or slash in notes, no empty note), so dumping a generated file,
// loading the text and dumping again gives the same text.
//
// Prints one line: "cities=<live> records=<all> bytes=<size>".
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "zcf/city.h"
#include "zcf/format.h"

namespace {

// splitmix64: the same sequence on every platform and standard library.
struct Random {
  uint64_t state;

  uint64_t next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  int range(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  // True with probability percent / 100.
  bool chance(int percent) { return range(0, 99) < percent; }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

constexpr std::string_view kConsonants = "bcdfghjklmnprstvwz";
constexpr std::string_view kVowels = "aeiou";

// A name-like word of about n letters.
void add_word(Random& rng, std::string& s, int n, bool capital) {
  for (int i = 0; i < n; ++i) {
    std::string_view set = i % 2 == 0 ? kConsonants : kVowels;
    char c = set[static_cast<size_t>(rng.range(0, static_cast<int>(set.size()) - 1))];
    if (i == 0 && capital) c = static_cast<char>(c - 'a' + 'A');
    s += c;
  }
}

std::string name(Random& rng, int lo, int hi) {
  std::string s;
  int len = rng.range(lo, hi);
  if (rng.chance(2)) s += '\'';
  add_word(rng, s, rng.range(3, 9), true);
  while (static_cast<int>(s.size()) < len) {
    int pick = rng.range(0, 99);
    if (pick < 2) {
      s += ", ";
    } else if (pick < 4) {
      s += " \"";
      add_word(rng, s, 3, true);
      s += '"';
      continue;
    } else if (pick < 6) {
      s += static_cast<char>(rng.range(0x80, 0xFE));  // an accented letter of an 8-bit page
    } else {
      s += pick < 50 ? ' ' : '-';
    }
    add_word(rng, s, rng.range(2, 8), true);
  }
  if (s.size() > static_cast<size_t>(hi)) s.resize(static_cast<size_t>(hi));
  return s;
}

std::string digits(Random& rng, int len, bool leading_zero) {
  std::string s;
  for (int i = 0; i < len; ++i) s += static_cast<char>('0' + rng.range(i == 0 ? 1 : 0, 9));
  if (leading_zero && !s.empty()) s[0] = '0';
  return s;
}

// The texts of a city, columns 0, 1, 2, 3, 5, 9, 10, 11, each 0 to 40 bytes.
std::vector<std::string> city_texts(Random& rng) {
  std::vector<std::string> t(zcf::kValueColumns);
  t[0] = name(rng, 3, 20);
  t[1] = name(rng, 4, 10);
  t[2] = rng.chance(20) ? "" : digits(rng, rng.range(3, 6), rng.chance(15));
  if (rng.chance(3)) t[2] = "0," + digits(rng, 1, false);
  t[3] = digits(rng, rng.range(2, 5), true);
  t[5] = rng.chance(40) ? "" : name(rng, 2, 16);
  static constexpr std::string_view kZones[] = {"CET", "GMT", "EET", "UTC+3", "PST", "BOT"};
  t[9] = std::string(kZones[rng.range(0, 5)]);
  t[10] = rng.chance(85) ? "" : name(rng, 3, 40);
  t[11] = rng.chance(80) ? "" : name(rng, 5, 40);
  return t;
}

int16_t city_number(Random& rng, int k) {
  if (rng.chance(2)) return static_cast<int16_t>(rng.range(-32768, 32767));
  switch (k) {
    case 4:
      return static_cast<int16_t>(rng.range(0, 9999));
    case 6:
      return static_cast<int16_t>(rng.range(-90, 90));
    case 7:
      return static_cast<int16_t>(rng.range(-180, 180));
    default:
      return static_cast<int16_t>(rng.range(-400, 5000));
  }
}

std::vector<uint8_t> city_payload(Random& rng, int16_t note_id) {
  std::vector<std::string> texts = city_texts(rng);
  std::vector<uint8_t> p(zcf::STRING_AREA_START, 0);
  for (int k = 0; k < zcf::kValueColumns; ++k) {
    uint16_t slot;
    const std::string& t = texts[static_cast<size_t>(k)];
    if (!zcf::is_text_column(k)) {
      slot = static_cast<uint16_t>(city_number(rng, k));
    } else if (t.empty()) {
      slot = zcf::EMPTY_TEXT_OFFSET;
    } else {
      slot = static_cast<uint16_t>(p.size());
      p.insert(p.end(), t.begin(), t.end());
      p.push_back(0);
    }
    zcf::put_u16(p.data() + zcf::slot_offset(k), slot);
  }
  zcf::put_u16(p.data() + zcf::kNoteIdOffset, static_cast<uint16_t>(note_id));
  return p;
}

// Prose of about n bytes: sentences, with CR LF between lines in a multi-line note.
std::vector<uint8_t> note_text(Random& rng, size_t n, bool multi_line, size_t line_width) {
  std::string s;
  if (rng.chance(1)) s += '"';  // a note that opens with a quotation
  size_t line_start = 0;
  while (s.size() < n) {
    add_word(rng, s, rng.range(2, 9), s.empty() || s.ends_with(". ") || s.ends_with('\n'));
    int pick = rng.range(0, 99);
    if (pick < 8) {
      s += ". ";
    } else if (pick < 11) {
      s += ", ";
    } else if (pick < 12) {
      s += " \"quoted\" ";
    } else if (pick < 13) {
      s += "; ";
    } else {
      s += ' ';
    }
    if (multi_line && s.size() - line_start >= line_width) {
      s += "\r\n";
      line_start = s.size();
    }
  }
  s.resize(n);
  // A line break is always stored whole, as CR LF.
  if (!s.empty() && s.back() == '\r') s.back() = '.';
  return {s.begin(), s.end()};
}

std::vector<uint8_t> short_note(Random& rng) {
  double u = rng.unit();
  auto n = static_cast<size_t>(20 + 380 * u * u * u);
  bool multi_line = rng.chance(30);
  return note_text(rng, n, multi_line, static_cast<size_t>(rng.range(15, 60)));
}

std::vector<uint8_t> long_note(Random& rng) {
  auto n = static_cast<size_t>(rng.range(1024, 4096));
  return note_text(rng, n, true, static_cast<size_t>(rng.range(60, 100)));
}

class Writer {
 public:
  explicit Writer(const char* path) {
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd_ < 0) die("cannot create", path);
    buf_.reserve(kFlushAt + 70000);
  }

  void record(zcf::RecordKind kind, uint8_t flags, uint16_t id,
              const std::vector<uint8_t>& payload) {
    uint8_t h[zcf::kHeaderSize];
    zcf::encode_header({kind, flags, static_cast<uint16_t>(payload.size() + zcf::kHeaderSize), id},
                       h);
    bytes(h, sizeof h);
    bytes(payload.data(), payload.size());
    ++records_;
  }

  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    buf_.insert(buf_.end(), b, b + n);
    size_ += n;
    if (buf_.size() >= kFlushAt) flush();
  }

  void finish() {
    flush();
    if (::close(fd_) != 0) die("cannot close", "output");
  }

  uint64_t size() const { return size_; }
  uint64_t records() const { return records_; }

 private:
  static constexpr size_t kFlushAt = 1 << 20;

  void flush() {
    size_t done = 0;
    while (done < buf_.size()) {
      ssize_t r = ::write(fd_, buf_.data() + done, buf_.size() - done);
      if (r <= 0) die("cannot write", "output");
      done += static_cast<size_t>(r);
    }
    buf_.clear();
  }

  [[noreturn]] static void die(const char* what, const char* path) {
    std::fprintf(stderr, "zcf_gen_inputs: %s %s\n", what, path);
    std::exit(1);
  }

  int fd_ = -1;
  std::vector<uint8_t> buf_;
  uint64_t size_ = 0;
  uint64_t records_ = 0;
};

struct Options {
  long cities = 100000;
  uint64_t seed = 1;
  bool long_notes = false;
  int first_id = 1;
  int deleted_percent = 3;
  int id_limit = 32767;
  const char* out = nullptr;
};

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: zcf_gen_inputs [--cities N] [--seed S] [--notes short|long] "
               "[--first-id I] [--deleted PERCENT] [--id-limit L] OUT\n");
  std::exit(2);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    bool has_value = i + 1 < argc;
    if (a == "--cities" && has_value) {
      o.cities = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--seed" && has_value) {
      o.seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (a == "--notes" && has_value) {
      std::string_view v = argv[++i];
      if (v != "short" && v != "long") usage();
      o.long_notes = v == "long";
    } else if (a == "--first-id" && has_value) {
      o.first_id = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else if (a == "--deleted" && has_value) {
      o.deleted_percent = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else if (a == "--id-limit" && has_value) {
      o.id_limit = static_cast<int>(std::strtol(argv[++i], nullptr, 10));
    } else if (!a.starts_with("--") && o.out == nullptr) {
      o.out = argv[i];
    } else {
      usage();
    }
  }
  if (o.out == nullptr || o.cities < 0 || o.id_limit < 1 || o.id_limit > 32767 || o.first_id < 1 ||
      o.first_id > o.id_limit || o.deleted_percent < 0 || o.deleted_percent > 50) {
    usage();
  }
  return o;
}

// Ids run from the first one to the limit and then start again at 1.
uint16_t next_id(int* counter, int limit) {
  int id = *counter;
  *counter = id >= limit ? 1 : id + 1;
  return static_cast<uint16_t>(id);
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  Random rng{o.seed};
  Writer w(o.out);

  static constexpr uint8_t kPreamble[zcf::kPreambleSize] = {'Z', 'C', 'F', 0x1A};
  w.bytes(kPreamble, sizeof kPreamble);
  std::vector<uint8_t> header_payload(32, 0);
  for (size_t i = 0; i < header_payload.size(); ++i) header_payload[i] = static_cast<uint8_t>(i);
  w.record(zcf::RecordKind::KIND_HEADER, 0, 0, header_payload);

  int city_id = o.first_id;
  int note_id = o.first_id;
  for (long live = 0; live < o.cities;) {
    bool deleted = rng.chance(o.deleted_percent);
    bool noted = o.long_notes || rng.range(0, 2) == 0;
    uint8_t flags = deleted ? zcf::FLAG_DELETED : 0;
    int16_t nid = noted ? static_cast<int16_t>(next_id(&note_id, o.id_limit)) : zcf::NO_NOTE;
    w.record(zcf::RecordKind::KIND_CITY, flags, next_id(&city_id, o.id_limit),
             city_payload(rng, nid));
    if (noted) {
      std::vector<uint8_t> note = o.long_notes ? long_note(rng) : short_note(rng);
      if (!deleted && rng.chance(1)) {
        std::vector<uint8_t> older = short_note(rng);
        w.record(zcf::RecordKind::KIND_NOTE, zcf::FLAG_DELETED, static_cast<uint16_t>(nid), older);
      }
      w.record(zcf::RecordKind::KIND_NOTE, flags, static_cast<uint16_t>(nid), note);
    }
    if (!deleted) ++live;
  }
  w.record(zcf::RecordKind::KIND_END, 0, 0, {});
  w.finish();
  std::printf("cities=%ld records=%llu bytes=%llu\n", o.cities,
              static_cast<unsigned long long>(w.records()),
              static_cast<unsigned long long>(w.size()));
  return 0;
}
