// A file held in memory, which the tools open by its name as any other file. It is for tests
// and fuzz targets that run a tool in the same process: they make and look at its bytes
// without a disk, and in the same way on every system. In the tools, only zcfcheck's preview
// makes one: the new records, which the dump's own code then walks.
//
//   zcf::os::MemoryFile zcf(bytes), out;
//   const char* argv[] = {"zcfdump", zcf.name(), nullptr};
//   int status = dump::run(2, argv, out.file());   // out.bytes() is what it wrote
//
// Every file operation of the layer (os.h) takes it as a regular file of the system that
// never fails: a read or write moves all it can at once, nothing waits, and no other load
// ever holds it. Reads still end at a stop request, as reads of the system's files do. Its
// one position, which read_some() and write_all() move, goes back to the start at every open.
// The fault hook is never asked about it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "zcf/os.h"

namespace zcf::os {

class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes = {});
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // The name open_existing() opens it by; no file of the system is reached by it meanwhile.
  const char* name() const { return name_.c_str(); }
  // The file as open_existing() opens it, for code that takes an open file.
  File file() const { return File{handle_, false}; }

  std::string_view bytes() const { return bytes_; }
  // New bytes in place of the old, with the position back at the start.
  void assign(std::string_view bytes);

 private:
  friend struct MemoryFileAccess;  // the layer's file operations, in os_memory.cc

  std::intptr_t handle_;
  std::string name_;
  std::string bytes_;
  uint64_t position_ = 0;
};

}  // namespace zcf::os
