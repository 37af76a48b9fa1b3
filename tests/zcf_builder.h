// Builds ZCF bytes for tests, from first principles: the byte values here are written out,
// not taken from the code under test, so a wrong constant there cannot hide behind the
// fixture.
//
//   std::string bytes = zcf_file({
//       city_record(481, City().text(0, "Oslo").number(4, 60).note(3)),
//       note_record(3, "Capital."),
//       end_record(),
//   });
//   TempFile file(bytes);   // file.path() for the tools, read_file() to look back
//
// Bytes travel as std::string so that they compare and print like text in test failures.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zcftest {

inline constexpr uint8_t kKindHeader = 0;
inline constexpr uint8_t kKindNote = 9;
inline constexpr uint8_t kKindCity = 11;
inline constexpr uint8_t kKindEnd = 31;

inline constexpr uint8_t kLive = 0;
inline constexpr uint8_t kDeleted = 1;
// What records written by the load tool carry: bit 1 set, deleted bit clear.
inline constexpr uint8_t kLoaded = 2;

inline constexpr uint16_t kEmptyText = 26;
inline constexpr uint16_t kStringArea = 27;

inline constexpr bool is_text_column(int k) {
  return k <= 3 || k == 5 || k >= 9;
}

inline void append_u16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

// Four bytes the tools neither read nor change.
inline std::string preamble() {
  return std::string("ZCF\x1a", 4);
}

// A record header alone, with any length (a length below 6 included).
inline std::string raw_header(uint8_t kind, uint8_t flags, uint16_t length, uint16_t id) {
  std::string out;
  out += static_cast<char>(kind);
  out += static_cast<char>(flags);
  append_u16(out, length);
  append_u16(out, id);
  return out;
}

// A whole record: header with length = 6 + payload size, then the payload.
inline std::string record(uint8_t kind, uint8_t flags, uint16_t id, std::string_view payload) {
  if (payload.size() > 0xFFFF - 6) throw std::length_error("payload too long for a record");
  return raw_header(kind, flags, static_cast<uint16_t>(payload.size() + 6), id) +
         std::string(payload);
}

// The header record; bytes 8 to 11 of its payload are the field the load tool zeroes.
inline std::string header_record(std::string_view payload = std::string_view("\0\0\0\0\0\0\0\0"
                                                                             "\x11\x22\x33\x44"
                                                                             "\0\0\0\0",
                                                                             16),
                                 uint8_t flags = kLive) {
  return record(kKindHeader, flags, 0, payload);
}

// The column values of one city. Texts go into the string area in increasing column order
// from offset 27, each followed by a 0 byte; an empty text is a slot holding 26.
struct City {
  std::array<std::string, 12> texts{};
  std::array<int16_t, 12> numbers{};
  int16_t note_id = -1;

  City& text(int k, std::string_view value) {
    if (!is_text_column(k)) throw std::invalid_argument("not a text column");
    texts[static_cast<size_t>(k)] = value;
    return *this;
  }
  City& number(int k, int16_t value) {
    if (is_text_column(k)) throw std::invalid_argument("not a number column");
    numbers[static_cast<size_t>(k)] = value;
    return *this;
  }
  City& note(int16_t id) {
    note_id = id;
    return *this;
  }

  std::string payload() const {
    std::string slots, area;
    for (int k = 0; k < 12; ++k) {
      const std::string& value = texts[static_cast<size_t>(k)];
      if (!is_text_column(k)) {
        append_u16(slots, static_cast<uint16_t>(numbers[static_cast<size_t>(k)]));
      } else if (value.empty()) {
        append_u16(slots, kEmptyText);
      } else {
        append_u16(slots, static_cast<uint16_t>(kStringArea + area.size()));
        area += value;
        area += '\0';
      }
    }
    append_u16(slots, static_cast<uint16_t>(note_id));
    return slots + '\0' + area;
  }
};

inline std::string city_record(uint16_t id, const City& city, uint8_t flags = kLive) {
  return record(kKindCity, flags, id, city.payload());
}

// A city record with any payload, well-formed or not.
inline std::string raw_city_record(uint16_t id, std::string_view payload, uint8_t flags = kLive) {
  return record(kKindCity, flags, id, payload);
}

// A note record: its payload is the note's bytes, line breaks stored as CR LF.
inline std::string note_record(uint16_t id, std::string_view text, uint8_t flags = kLive) {
  return record(kKindNote, flags, id, text);
}

inline std::string end_record(uint8_t flags = kLive) {
  return record(kKindEnd, flags, 0, {});
}

// Preamble, header record, then the given records as they are (add end_record() yourself).
inline std::string zcf_file(std::initializer_list<std::string> records) {
  std::string out = preamble() + header_record();
  for (const std::string& r : records) out += r;
  return out;
}

// Names are UTF-8 on both systems (Windows takes them as UTF-16).
inline std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

#ifdef _WIN32

inline HANDLE open_for_test(const std::string& path, DWORD access, DWORD disposition) {
  return ::CreateFileW(fs_path(path).c_str(), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

inline void write_file(const std::string& path, std::string_view bytes) {
  HANDLE h = open_for_test(path, GENERIC_WRITE, CREATE_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD n = 0;
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1 << 30));
    if (!::WriteFile(h, bytes.data() + done, chunk, &n, nullptr) || n == 0) {
      ::CloseHandle(h);
      throw std::runtime_error("cannot write " + path);
    }
    done += n;
  }
  ::CloseHandle(h);
}

inline std::string read_file(const std::string& path) {
  HANDLE h = open_for_test(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[1 << 16];
  DWORD n = 0;
  BOOL ok;
  while ((ok = ::ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) out.append(buf, n);
  ::CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot read " + path);
  return out;
}

// With forward slashes, as the tests join names.
inline std::string temp_folder() {
  std::filesystem::path dir = std::filesystem::temp_directory_path();
  std::string folder = dir.generic_string();
  while (folder.size() > 3 && folder.back() == '/') folder.pop_back();
  return folder;
}

#else
inline void write_file(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path);
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

inline std::string read_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[1 << 16];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return out;
}

inline std::string temp_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? dir : "/tmp";
}

#endif

// A file of its own under the temporary folder, holding `bytes`; removed at the end of the
// scope.
class TempFile {
 public:
#ifdef _WIN32
  explicit TempFile(std::string_view bytes = {}) {
    // The process id keeps test binaries that run at once apart; the count, the files of one.
    static unsigned count = 0;
    for (;;) {
      std::string name = temp_folder() + "/zcftest-" + std::to_string(::GetCurrentProcessId()) +
                         "-" + std::to_string(++count);
      HANDLE h = open_for_test(name, GENERIC_WRITE, CREATE_NEW);
      if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_EXISTS) continue;
      if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create a temporary file");
      ::CloseHandle(h);
      path_ = name;
      break;
    }
    write_file(path_, bytes);
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(fs_path(path_), ignored);
  }
#else
  explicit TempFile(std::string_view bytes = {}) {
    std::string name = temp_folder() + "/zcftest-XXXXXX";
    int fd = ::mkstemp(name.data());
    if (fd < 0) throw std::runtime_error("cannot create a temporary file");
    ::close(fd);
    path_ = name;
    write_file(path_, bytes);
  }
  ~TempFile() {
    ::unlink(path_.c_str());
  }
#endif
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const {
    return path_;
  }
  void write(std::string_view bytes) const {
    write_file(path_, bytes);
  }
  std::string read() const {
    return read_file(path_);
  }

 private:
  std::string path_;
};

// Bytes placed flush against an inaccessible page: reading one byte past their end faults,
// with or without a sanitizer. For code that must never read outside a payload. With `after`,
// those bytes lie between the data and the page: for code allowed to read that far.
class GuardedBytes {
 public:
#ifdef _WIN32
  explicit GuardedBytes(std::string_view bytes, std::string_view after = {}) : size_(bytes.size()) {
    SYSTEM_INFO info;
    ::GetSystemInfo(&info);
    size_t page = info.dwPageSize;
    size_t total = bytes.size() + after.size();
    size_t data_pages = (total + page - 1) / page + 1;
    map_size_ = (data_pages + 1) * page;
    void* map = ::VirtualAlloc(nullptr, map_size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (map == nullptr) throw std::runtime_error("VirtualAlloc failed");
    map_ = static_cast<uint8_t*>(map);
    uint8_t* guard = map_ + data_pages * page;
    data_ = guard - total;
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    if (!after.empty()) std::memcpy(data_ + bytes.size(), after.data(), after.size());
    DWORD before;
    if (!::VirtualProtect(guard, page, PAGE_NOACCESS, &before) ||
        !::VirtualProtect(map_, data_pages * page, PAGE_READONLY, &before)) {
      throw std::runtime_error("VirtualProtect failed");
    }
  }
  ~GuardedBytes() {
    ::VirtualFree(map_, 0, MEM_RELEASE);
  }
#else
  explicit GuardedBytes(std::string_view bytes, std::string_view after = {}) : size_(bytes.size()) {
    size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    size_t total = bytes.size() + after.size();
    size_t data_pages = (total + page - 1) / page + 1;
    map_size_ = (data_pages + 1) * page;
    void* map =
        ::mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    map_ = static_cast<uint8_t*>(map);
    uint8_t* guard = map_ + data_pages * page;
    data_ = guard - total;
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    if (!after.empty()) std::memcpy(data_ + bytes.size(), after.data(), after.size());
    if (::mprotect(guard, page, PROT_NONE) != 0 || ::mprotect(map_, data_pages * page, PROT_READ)) {
      throw std::runtime_error("mprotect failed");
    }
  }
  ~GuardedBytes() {
    ::munmap(map_, map_size_);
  }
#endif
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  const uint8_t* data() const {
    return data_;
  }
  size_t size() const {
    return size_;
  }

 private:
  uint8_t* map_ = nullptr;
  size_t map_size_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_;
};

}  // namespace zcftest
