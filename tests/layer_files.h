// A pipe of the system for in-process tests, as the operating-system layer's File values: its
// reading end reads as the tools read a pipe given as their text (on Windows a named pipe,
// read through overlapped calls, as the layer opens one), and its writing end writes as
// standard output does. The layer itself opens no pipe, and a file in memory never waits
// (zcf/memory_file.h).
//
//   LayerPipe pipe;
//   pipe.write_bytes("a,b,c\r\n");
//   reader.attach(pipe.read_end());
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <atomic>
#include <stdexcept>
#include <string>
#include <string_view>

#include "zcf/os.h"

namespace zcftest {

#ifdef _WIN32
inline zcf::os::File as_file(HANDLE h, bool waits) {
  return zcf::os::File{reinterpret_cast<std::intptr_t>(h), waits};
}
inline HANDLE handle_of(zcf::os::File f) {
  return reinterpret_cast<HANDLE>(f.handle);
}
#endif

class LayerPipe {
 public:
  LayerPipe() {
#ifdef _WIN32
    static std::atomic<unsigned> count{0};
    std::wstring name = L"\\\\.\\pipe\\zcftest-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                        std::to_wstring(++count);
    HANDLE server = ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
    HANDLE client = ::CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
    if (client == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the pipe");
    write_ = as_file(server, true);
    read_ = as_file(client, true);
#else
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_ = zcf::os::File{fds[0], true};
    write_ = zcf::os::File{fds[1], true};
#endif
  }
  ~LayerPipe() {
    close_read_end();
    close_write_end();
  }
  LayerPipe(const LayerPipe&) = delete;
  LayerPipe& operator=(const LayerPipe&) = delete;

  zcf::os::File read_end() const {
    return read_;
  }
  zcf::os::File write_end() const {
    return write_;
  }
  void close_read_end() {
    close_end(read_);
  }
  void close_write_end() {
    close_end(write_);
  }

  // Bytes that fit the pipe, written at once.
  void write_bytes(std::string_view bytes) {
#ifdef _WIN32
    DWORD n = 0;
    bool ok =
        ::WriteFile(handle_of(write_), bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
#else
    bool ok = ::write(static_cast<int>(write_.handle), bytes.data(), bytes.size()) ==
              static_cast<ssize_t>(bytes.size());
#endif
    if (!ok) throw std::runtime_error("write to the pipe failed");
  }

  // What the pipe holds, up to 64 KiB, in one read.
  std::string read_bytes() {
    char buf[1 << 16];
#ifdef _WIN32
    OVERLAPPED ov = {};
    ov.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!::ReadFile(handle_of(read_), buf, sizeof buf, nullptr, &ov) &&
        ::GetLastError() != ERROR_IO_PENDING) {
      n = 0;
    } else if (!::GetOverlappedResult(handle_of(read_), &ov, &n, TRUE)) {
      n = 0;
    }
    ::CloseHandle(ov.hEvent);
    return std::string(buf, n);
#else
    ssize_t n = ::read(static_cast<int>(read_.handle), buf, sizeof buf);
    return std::string(buf, static_cast<size_t>(n > 0 ? n : 0));
#endif
  }

 private:
  static void close_end(zcf::os::File& end) {
    if (end.handle == zcf::os::kNoHandle) return;
#ifdef _WIN32
    ::CloseHandle(handle_of(end));
#else
    ::close(static_cast<int>(end.handle));
#endif
    end.handle = zcf::os::kNoHandle;
  }

  zcf::os::File read_;
  zcf::os::File write_;
};

}  // namespace zcftest
