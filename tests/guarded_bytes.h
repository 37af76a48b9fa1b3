// Bytes placed flush against an inaccessible page, for tests of code that must never read
// outside the bytes it is given: reading one byte too far faults, with or without a
// sanitizer.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace zcftest {

// With `after`, those bytes lie between the data and the page: for code allowed to read that
// far.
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
