// Files of the system for tests, under its temporary folder, made with the standard library
// alone: what a tool started as its own process must be given. The bytes to put in them come
// from zcf_builder.h; a test that runs a tool in its own process may take a file in memory
// instead (zcf/memory_file.h).
//
//   TempFile file(bytes);   // file.path() for the tools, file.read() to look back
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zcftest {

// Names are UTF-8 on both systems (Windows takes them as UTF-16).
inline std::filesystem::path fs_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(fs_path(path), std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot create " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(fs_path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return out;
}

// With forward slashes, as the tests join names.
inline std::string temp_folder() {
  std::string folder = std::filesystem::temp_directory_path().generic_string();
  while (folder.size() > 3 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A file of its own under the temporary folder, holding `bytes`; removed at the end of the
// scope. A random part in its name keeps test binaries that run at once apart.
class TempFile {
 public:
  explicit TempFile(std::string_view bytes = {}) {
    static std::mt19937_64 names{std::random_device{}()};
    for (;;) {
      path_ = temp_folder() + "/zcftest-" + std::to_string(names());
      std::error_code ignored;
      if (!std::filesystem::exists(fs_path(path_), ignored)) break;
    }
    write_file(path_, bytes);
  }
  ~TempFile() {
    std::error_code ignored;
    std::filesystem::remove(fs_path(path_), ignored);
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void write(std::string_view bytes) const { write_file(path_, bytes); }
  std::string read() const { return read_file(path_); }

 private:
  std::string path_;
};

}  // namespace zcftest
