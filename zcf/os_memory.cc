// What the layer gives tests and fuzz targets that run the tools in their own process: files
// in memory (zcf/memory_file.h), which every file operation of os.h serves here and any other
// file goes on to the system's file; and buffers kept from one run for the next.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zcf/memory_file.h"
#include "zcf/os.h"
#include "zcf/os_system.h"

namespace zcf::os {

// The files in memory that exist, each at the slot its handle names: kNoHandle - 1 - slot.
struct MemoryFileAccess {
  static constexpr size_t kSlots = 64;
  static inline MemoryFile* slots[kSlots] = {};
  static inline size_t count = 0;

  static std::intptr_t take_slot(MemoryFile* file) {
    for (size_t i = 0; i < kSlots; ++i) {
      if (slots[i] != nullptr) continue;
      slots[i] = file;
      ++count;
      return kNoHandle - 1 - static_cast<std::intptr_t>(i);
    }
    std::abort();  // more files in memory at once than any test makes
  }
  static size_t slot_of(std::intptr_t handle) {
    return static_cast<size_t>(kNoHandle - 1 - handle);
  }
  static void free_slot(std::intptr_t handle) {
    slots[slot_of(handle)] = nullptr;
    --count;
  }
  static MemoryFile* of(File file) {
    size_t slot = slot_of(file.handle);
    return slot < kSlots ? slots[slot] : nullptr;
  }
  static MemoryFile* named(const char* path) {
    if (count == 0) return nullptr;  // as in the tools: one test, and the system's file
    for (MemoryFile* f : slots) {
      if (f != nullptr && f->name_ == path) return f;
    }
    return nullptr;
  }
  static std::string& bytes(MemoryFile* f) { return f->bytes_; }
  static uint64_t& position(MemoryFile* f) { return f->position_; }
};

using Access = MemoryFileAccess;

MemoryFile::MemoryFile(std::string_view bytes)
    : handle_(Access::take_slot(this)),
      name_(":memory:" + std::to_string(Access::slot_of(handle_))),
      bytes_(bytes) {}

MemoryFile::~MemoryFile() {
  Access::free_slot(handle_);
}

void MemoryFile::assign(std::string_view bytes) {
  bytes_.assign(bytes);
  position_ = 0;
}

namespace {

// Copies up to n bytes at pos out of the file; returns how many.
size_t copy_out(MemoryFile* f, void* buf, size_t n, uint64_t pos) {
  const std::string& bytes = Access::bytes(f);
  if (pos >= bytes.size()) return 0;
  size_t at = static_cast<size_t>(pos);  // below the size, so it fits
  size_t got = std::min(n, bytes.size() - at);
  std::memcpy(buf, bytes.data() + at, got);
  return got;
}

// Whether a file in memory can be `size` bytes long: on a 32-bit system a position may lie
// past all the memory there is.
bool fits_in_memory(uint64_t size) {
  return size <= std::string().max_size();
}

// Puts the n bytes at pos, extending the file (with zeros up to pos) as needed; false, and
// nothing written, when the file would outgrow the memory.
bool copy_in(MemoryFile* f, const void* buf, size_t n, uint64_t pos) {
  if (pos > UINT64_MAX - n || !fits_in_memory(pos + n)) return false;
  std::string& bytes = Access::bytes(f);
  auto at = static_cast<size_t>(pos);
  if (bytes.size() < at + n) bytes.resize(at + n);
  if (n != 0) std::memcpy(bytes.data() + at, buf, n);
  return true;
}

}  // namespace

Failure open_existing(const char* path, OpenMode mode, Target target, File* file, uint64_t* size) {
  MemoryFile* f = Access::named(path);
  if (f == nullptr) return system::open_existing(path, mode, target, file, size);
  Access::position(f) = 0;
  *file = f->file();
  *size = Access::bytes(f).size();
  return kNoFailure;
}

Failure file_size(File file, Target target, uint64_t* size) {
  if (!in_memory(file)) return system::file_size(file, target, size);
  *size = Access::bytes(Access::of(file)).size();
  return kNoFailure;
}

Failure close(File file, Target target) {
  if (in_memory(file)) return kNoFailure;
  return system::close(file, target);
}

Failure read_at(File file, void* buf, size_t n, uint64_t pos, size_t* got, Target target, Op op) {
  if (!in_memory(file)) return system::read_at(file, buf, n, pos, got, target, op);
  *got = 0;
  if (stop_requested()) return stopped(target, op);
  *got = copy_out(Access::of(file), buf, n, pos);
  return kNoFailure;
}

Failure read_some(File file, void* buf, size_t n, size_t* got, Target target, Op op) {
  if (!in_memory(file)) return system::read_some(file, buf, n, got, target, op);
  *got = 0;
  if (stop_requested()) return stopped(target, op);
  MemoryFile* f = Access::of(file);
  *got = copy_out(f, buf, n, Access::position(f));
  Access::position(f) += *got;
  return kNoFailure;
}

Failure write_at(File file, const void* buf, size_t n, uint64_t pos, size_t* written,
                 Target target) {
  if (!in_memory(file)) return system::write_at(file, buf, n, pos, written, target);
  bool stored = copy_in(Access::of(file), buf, n, pos);
  *written = stored ? n : 0;
  if (!stored) return fail(kShortWrite, target, Op::kWrite);
  return kNoFailure;
}

Failure write_all(File file, const void* buf, size_t n, size_t* written, Target target) {
  if (!in_memory(file)) return system::write_all(file, buf, n, written, target);
  MemoryFile* f = Access::of(file);
  bool stored = copy_in(f, buf, n, Access::position(f));
  *written = stored ? n : 0;
  if (!stored) return fail(kShortWrite, target, Op::kWrite);
  Access::position(f) += n;
  return kNoFailure;
}

void start_writeback(File file, uint64_t pos, uint64_t n) {
  if (!in_memory(file)) system::start_writeback(file, pos, n);
}

Failure truncate(File file, uint64_t size, Target target) {
  if (!in_memory(file)) return system::truncate(file, size, target);
  if (!fits_in_memory(size)) return fail(kShortWrite, target, Op::kTruncate);
  Access::bytes(Access::of(file)).resize(static_cast<size_t>(size));
  return kNoFailure;
}

Failure sync(File file, Target target) {
  if (!in_memory(file)) return system::sync(file, target);
  return kNoFailure;
}

Failure check_open(File file, Target target) {
  if (!in_memory(file)) return system::check_open(file, target);
  if (Access::of(file) == nullptr) return fail(kNotOpen, target, Op::kCheck);
  return kNoFailure;
}

namespace {

// A buffer kept for reuse: handed out (in use) or released and waiting for its next run.
struct KeptBlock {
  void* p;
  size_t n;
  Use use;
  bool in_use;
};
constexpr size_t kMostKept = 32;
KeptBlock g_kept[kMostKept];
size_t g_kept_count = 0;
bool g_keep = false;

}  // namespace

void keep_released_memory(bool keep) {
  g_keep = keep;
}

void* allocate(size_t n, Use use) {
  if (!g_keep) return system::allocate(n, use);
  for (size_t i = 0; i < g_kept_count; ++i) {
    KeptBlock& b = g_kept[i];
    if (b.in_use || b.n != n || b.use != use) continue;
    b.in_use = true;
    return b.p;
  }
  void* p = system::allocate(n, use);
  if (p != nullptr && g_kept_count < kMostKept) g_kept[g_kept_count++] = {p, n, use, true};
  return p;
}

void release(void* p) {
  for (size_t i = 0; i < g_kept_count; ++i) {
    if (g_kept[i].p != p) continue;
    g_kept[i].in_use = false;
    return;
  }
  system::release(p);
}

}  // namespace zcf::os
