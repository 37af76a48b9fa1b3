// The built tools on Windows, black-box: what only Windows has, or has in its own way. One
// load at a time through the share mode of its open, which a check never keeps out; devices
// and folders refused as the ZCF file; names in any language from the wide command line; a
// text through a named pipe; standard output as bytes; and Ctrl-C from the console, heard
// while the tool waits.
//
// The text is a named pipe the test serves, so the tool takes exactly the lines the test
// gives it. FlushFileBuffers on the pipe returns once the tool has read all of them: from
// there on the tool only works through what it holds, and then reads again, where a stop
// request is heard whether it came before that read or during it.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/child_process.h"
#include "tests/fault_fixture.h"
#include "tests/layer_files.h"
#include "tests/run_tool.h"
#include "tests/temp_files.h"
#include "tests/zcf_builder.h"
#include "zcf/os.h"
#include "zcf/os_fault.h"
#include "zcf/tool_main.h"

namespace {

using namespace zcftest;

// The last line of a check's report, which scripts read, without its line end.
std::string last_line(const std::string& report) {
  std::string line = report.substr(0, report.find_last_not_of("\r\n") + 1);
  return line.substr(line.find_last_of('\n') + 1);
}

// A named pipe served by the test, for a tool to open as its text.
class ServedPipe {
 public:
  ServedPipe() {
    static unsigned count = 0;
    name_ = "\\\\.\\pipe\\zcftest-served-" + std::to_string(::GetCurrentProcessId()) + "-" +
            std::to_string(++count);
    server_ =
        Handle(::CreateNamedPipeW(widen(name_).c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 1 << 16, 1 << 16, 0, nullptr));
    if (!server_) throw std::runtime_error("CreateNamedPipe failed");
  }
  const std::string& path() const { return name_; }

  // Waits until a tool has opened the pipe: the load has then opened (and taken) its ZCF
  // file before. False when `tool` ends first or nothing comes within the time.
  bool wait_for_reader(const Child& tool) {
    OVERLAPPED ov = {};
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ov.hEvent = event.get();
    if (::ConnectNamedPipe(server_.get(), &ov)) return true;
    DWORD err = ::GetLastError();
    if (err == ERROR_PIPE_CONNECTED) return true;
    if (err != ERROR_IO_PENDING) return false;
    HANDLE both[2] = {event.get(), tool.process()};
    DWORD which = ::WaitForMultipleObjects(2, both, FALSE, 30000);
    DWORD ignored;
    if (which != WAIT_OBJECT_0) ::CancelIoEx(server_.get(), &ov);
    return ::GetOverlappedResult(server_.get(), &ov, &ignored, TRUE) && which == WAIT_OBJECT_0;
  }

  // Writes the bytes and returns once the reader has taken all of them.
  bool write_all_read(const std::string& bytes) {
    OVERLAPPED ov = {};
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ov.hEvent = event.get();
    DWORD n = 0;
    bool ok =
        ::WriteFile(server_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) ||
        ::GetLastError() == ERROR_IO_PENDING;
    ok = ok && ::GetOverlappedResult(server_.get(), &ov, &n, TRUE) && n == bytes.size();
    return ok && ::FlushFileBuffers(server_.get());
  }

  void close() { server_.reset(); }

  // True when a program has opened the pipe, whether or not it is still there.
  bool was_opened() {
    OVERLAPPED ov = {};
    Handle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ov.hEvent = event.get();
    if (::ConnectNamedPipe(server_.get(), &ov)) return true;
    DWORD err = ::GetLastError();
    if (err != ERROR_IO_PENDING) return err == ERROR_PIPE_CONNECTED || err == ERROR_NO_DATA;
    ::CancelIoEx(server_.get(), &ov);
    DWORD ignored;
    ::GetOverlappedResult(server_.get(), &ov, &ignored, TRUE);
    return false;
  }

 private:
  std::string name_;
  Handle server_;
};

// --- one load at a time ----------------------------------------------------------------

// A load holds its ZCF file while it waits for its text: a second load gives up at once
// without touching the file; a dump reads it meanwhile; the first load then ends as usual.
TEST(OneLoadAtATimeOnWindows, SecondLoadIsInUseAndADumpStillReads) {
  TempFile zcf(zcf_to_extend());
  TempFile other_text(city_lines(100, 2));
  ServedPipe text;
  Child first(ZCFLOAD_PATH, {zcf.path(), text.path()});
  ASSERT_TRUE(text.wait_for_reader(first));
  // Once the load has taken a first line its scan is over (it writes the header record's
  // field before it reads the text), and the file stays as it is until the commit.
  ASSERT_TRUE(text.write_all_read(city_lines(1, 1)));

  const std::string held = zcf.read();
  ToolRun second = run_tool(ZCFLOAD_PATH, {zcf.path(), other_text.path()});
  EXPECT_EQ(second.status, 5);
  EXPECT_EQ(second.out, "ZCF file in use: " + zcf.path() + "\r\n");
  EXPECT_EQ(second.err, "");
  EXPECT_EQ(zcf.read(), held) << "the second load changed the file";
  ToolRun dump = run_tool(ZCFDUMP_PATH, {zcf.path()});
  EXPECT_EQ(dump.status, 0) << dump.out;

  ASSERT_TRUE(text.write_all_read(city_lines(2, 2)));
  text.close();
  ToolRun run = first.finish();
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), city_lines(1, 3)));
}

// A check while a load holds the file reads it as a dump does, and changes nothing; a check
// that has both files open, waiting for its text, keeps no load out.
TEST(OneLoadAtATimeOnWindows, ACheckReadsBesideALoadAndKeepsNoLoadOut) {
  {
    TempFile zcf(zcf_to_extend());
    ServedPipe text;
    Child load(ZCFLOAD_PATH, {zcf.path(), text.path()});
    ASSERT_TRUE(text.wait_for_reader(load));
    ASSERT_TRUE(text.write_all_read(city_lines(1, 1)));
    const std::string held = zcf.read();
    ToolRun check = run_tool(ZCFCHECK_PATH, {zcf.path()});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(last_line(check.out), "zcfload could extend this file.");
    EXPECT_EQ(zcf.read(), held) << "the check changed the file";
    text.close();
    EXPECT_EQ(load.finish().status, 0);
  }
  TempFile zcf(zcf_to_extend());
  TempFile other_text(city_lines(100, 2));
  ServedPipe text;
  Child check(ZCFCHECK_PATH, {zcf.path(), text.path()});
  ASSERT_TRUE(text.wait_for_reader(check));
  ASSERT_TRUE(text.write_all_read(city_lines(1, 1)));
  ToolRun load = run_tool(ZCFLOAD_PATH, {zcf.path(), other_text.path()});
  EXPECT_EQ(load.status, 0) << load.out;
  EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), city_lines(100, 2)));
  ASSERT_TRUE(text.write_all_read(city_lines(2, 2)));
  text.close();
  ToolRun run = check.finish();
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(last_line(run.out),
            "zcfload would import 3 cities (1 with notes) and end with status 0.");
}

// Another program that has the file open: writing it (or letting nobody write it) keeps a
// load out; reading it while it lets others write does not.
TEST(OneLoadAtATimeOnWindows, OtherProgramsWritingTheFileKeepALoadOut) {
  struct Case {
    const char* what;
    DWORD access;
    DWORD share;
    int status;
  };
  const Case cases[] = {
      {"writing, sharing everything", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, 5},
      {"reading, sharing reading only", GENERIC_READ, FILE_SHARE_READ, 5},
      {"reading, sharing reading and writing", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile zcf(zcf_to_extend());
    TempFile text(city_lines(1, 2));
    {
      Handle other(::CreateFileW(fs_path(zcf.path()).c_str(), c.access, c.share, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(other);
      ToolRun run = run_tool(ZCFLOAD_PATH, {zcf.path(), text.path()});
      EXPECT_EQ(run.status, c.status) << run.out;
      if (c.status == 5) {
        EXPECT_EQ(run.out, "ZCF file in use: " + zcf.path() + "\r\n");
        EXPECT_EQ(zcf.read(), zcf_to_extend());
      }
    }
  }
}

// A program that holds the file for a moment (a backup, sync or scanning program opens a file
// unshared, or locks a range of its bytes) is waited for, about a second: a dump or a load
// that meets it goes on once it lets go. Held for good, the file stays refused (above).
TEST(OneLoadAtATimeOnWindows, AFileHeldForAMomentIsWaitedFor) {
  const std::string text = city_lines(1, 3);
  for (bool locked : {false, true}) {
    for (bool load : {false, true}) {
      SCOPED_TRACE(std::string(locked ? "bytes locked" : "opened unshared") +
                   (load ? ", a load" : ", a dump"));
      TempFile zcf(zcf_to_extend());
      TempFile csv(text);
      Handle other(::CreateFileW(fs_path(zcf.path()).c_str(), GENERIC_READ,
                                 locked ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(other);
      OVERLAPPED range = {};
      if (locked) {
        ASSERT_TRUE(
            ::LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &range));
      }
      std::vector<std::string> args{zcf.path()};
      if (load) args.push_back(csv.path());
      Child tool(load ? ZCFLOAD_PATH : ZCFDUMP_PATH, args);
      ::Sleep(400);
      if (locked) ::UnlockFileEx(other.get(), 0, MAXDWORD, MAXDWORD, &range);
      other.reset();
      ToolRun run = tool.finish();
      EXPECT_EQ(run.status, 0) << run.out;
      if (load) {
        EXPECT_EQ(run.out, progress_lines(1, 3));
        EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), text));
      } else {
        EXPECT_EQ(run.out, run_tool(ZCFDUMP_PATH, {zcf.path()}).out);
      }
    }
  }
}

// A file that another program has mapped cannot be cut shorter: a load that adds no city
// (it cuts the end record away) is refused the cut as a file in use (5), and the end record
// stays.
TEST(OneLoadAtATimeOnWindows, AFileMappedByAnotherProgramIsInUseAtTheCut) {
  TempFile zcf(zcf_to_extend());
  TempFile text("");
  Handle file(::CreateFileW(fs_path(zcf.path()).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
  ASSERT_TRUE(file);
  Handle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
  ASSERT_TRUE(mapping);
  const void* view = ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0);
  ASSERT_NE(view, nullptr);
  ToolRun run = run_tool(ZCFLOAD_PATH, {zcf.path(), text.path()});
  ::UnmapViewOfFile(view);
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, report(5, "0001:0007"));
  std::string field_cleared = zcf_to_extend();
  field_cleared.replace(18, 4, std::string(4, '\0'));
  EXPECT_EQ(zcf.read(), field_cleared);
}

// --- names ---------------------------------------------------------------------------------

// Devices and folders are no ZCF files, whatever the tool: refused as access denied, without
// opening a device (which might wait, or act): the pipe among them is never opened.
TEST(NamesOnWindows, DevicesAndFoldersAreRefusedAsTheZcfFile) {
  TempFile text(city_lines(1, 2));
  ServedPipe pipe;
  const std::string folder = temp_folder();
  // Also with a colon after the name, as DOS wrote devices, and with the superscript digits
  // that Windows takes as 1 to 3.
  const std::vector<std::string> names = {
      "NUL",
      "nul",
      "CON",
      "con.zcf",
      folder + "/NUL",
      folder + "/aux.zcf",
      "COM1",
      "LPT9",
      "\\\\.\\NUL",
      pipe.path(),
      folder,
      "NUL:",
      "nul:",
      "COM1:",
      "com9:",
      "LPT3:",
      "CONIN$:",
      "conout$:",
      "aux.txt:",
      "prn .zcf:",
      folder + "/PRN:",
      "C:NUL:",
      "COM\xC2\xB9",
      "lpt\xC2\xB3.zcf",
      // What follows the device's colon names nothing: it is still the device.
      "NUL::",
      "nul:.txt",
      "NUL:x",
      "COM1:x",
      "c:prn:aaa",
      "com1.zcf:x",
      // The \\?\ forms reach any object: only a drive's, a share's and a volume's paths are
      // files.
      "\\\\?\\pipe\\" + pipe.path().substr(9),
      "\\\\?\\GLOBALROOT\\Device\\NamedPipe\\" + pipe.path().substr(9),
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ToolRun dump = run_tool(ZCFDUMP_PATH, {name});
    EXPECT_EQ(dump.status, 5);
    EXPECT_EQ(dump.out, "ZCF file not found: " + name + "\r\n");
    ToolRun load = run_tool(ZCFLOAD_PATH, {name, text.path()});
    EXPECT_EQ(load.status, 5);
    EXPECT_EQ(load.out, "ZCF file not found: " + name + "\r\n");
    ToolRun check = run_tool(ZCFCHECK_PATH, {name});
    EXPECT_EQ(check.status, 2);
    EXPECT_EQ(last_line(check.out), "zcfload would stop with status 5.");
  }
  EXPECT_FALSE(pipe.was_opened()) << "a device was opened before it was refused";
}

// A name that no file can have (a character that Windows refuses in names) names no file:
// not found (2), as on other systems, for the ZCF file and the text alike.
TEST(NamesOnWindows, NameNoFileCanHaveIsNotFound) {
  TempFile zcf(zcf_to_extend());
  for (const std::string name : {"a<b.zcf", "what?.zcf", "a|b", "say \"so\""}) {
    SCOPED_TRACE(name);
    ToolRun dump = run_tool(ZCFDUMP_PATH, {name});
    EXPECT_EQ(dump.status, 2);
    EXPECT_EQ(dump.out, "ZCF file not found: " + name + "\r\n");
    ToolRun load = run_tool(ZCFLOAD_PATH, {zcf.path(), name});
    EXPECT_EQ(load.status, 2);
    EXPECT_EQ(load.out, "file not found: " + name + "\r\n");
  }
  EXPECT_EQ(zcf.read(), zcf_to_extend());
}

// The text may come from a device: NUL is an empty text, a load of nothing.
TEST(NamesOnWindows, NulAsTheTextIsAnEmptyText) {
  TempFile zcf(zcf_to_extend());
  ToolRun run = run_tool(ZCFLOAD_PATH, {zcf.path(), "NUL"});
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), ""));
}

// Names in any language reach the tools from the wide command line and open; messages show
// them as UTF-8, as on other systems.
TEST(NamesOnWindows, NamesInAnyLanguage) {
  const std::string folder = temp_folder() + "/zcftest-" + std::to_string(::GetCurrentProcessId());
  std::filesystem::create_directories(fs_path(folder));
  const std::string zcf = folder +
                          "/Z\xC3\xBCrich \xCE\x91\xCE\xB8\xCE\xAE\xCE\xBD\xCE\xB1 "
                          "\xE6\x9D\xB1\xE4\xBA\xAC.zcf";
  // Also a character beyond the first 65536, two UTF-16 units.
  const std::string text =
      folder + "/\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xF0\x9F\x8C\x8D.csv";
  write_file(zcf, zcf_to_extend());
  write_file(text, city_lines(1, 2));

  ToolRun load = run_tool(ZCFLOAD_PATH, {zcf, text});
  EXPECT_EQ(load.status, 0) << load.out;
  EXPECT_EQ(load.out, progress_lines(1, 2));
  ToolRun dump = run_tool(ZCFDUMP_PATH, {zcf});
  EXPECT_EQ(dump.status, 0);
  TempFile clean(loaded_cleanly(zcf_to_extend(), city_lines(1, 2)));
  EXPECT_EQ(dump.out, run_tool(ZCFDUMP_PATH, {clean.path()}).out);

  // The check's findings name both files as UTF-8: the text's blank line, the loaded file's
  // missing end record.
  write_file(text, city_lines(1, 1) + "\r\n" + city_lines(2, 1));
  TempFile fresh(zcf_to_extend());
  ToolRun check = run_tool(ZCFCHECK_PATH, {fresh.path(), text});
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  EXPECT_NE(check.out.find(text + ":2: warning: "), std::string::npos) << check.out;
  check = run_tool(ZCFCHECK_PATH, {zcf});
  EXPECT_EQ(check.status, 2) << check.out << check.err;
  EXPECT_TRUE(check.out.starts_with(zcf + ": error: ")) << check.out;

  const std::string missing = folder + "/\xE0\xA4\xA8\xE0\xA4\xB9\xE0\xA5\x80\xE0\xA4\x82.zcf";
  ToolRun not_found = run_tool(ZCFDUMP_PATH, {missing});
  EXPECT_EQ(not_found.status, 2);
  EXPECT_EQ(not_found.out, "ZCF file not found: " + missing + "\r\n");
  std::filesystem::remove_all(fs_path(folder));
}

// Paths longer than MAX_PATH (260 characters) open as shorter ones do, ".." in them too; a
// missing file there is not found (2), not a name too long.
TEST(NamesOnWindows, PathsLongerThanMaxPath) {
  const std::string segment = "a-folder-of-27-characters-x";
  std::string folder = temp_folder() + "/zcftest-long-" + std::to_string(::GetCurrentProcessId());
  std::vector<std::wstring> made;  // the test's own names, in the \\?\ form without the limit
  std::wstring extended = L"\\\\?\\" + fs_path(folder).make_preferred().wstring();
  for (int i = 0; i <= 12; ++i) {
    if (i > 0) {
      folder += "/" + segment;
      extended += L"\\" + widen(segment);
    }
    ASSERT_TRUE(::CreateDirectoryW(extended.c_str(), nullptr)) << ::GetLastError();
    made.push_back(extended);
  }
  ASSERT_GT(folder.size(), 350u);
  auto put = [&](const wchar_t* name, const std::string& bytes) {
    Handle file(::CreateFileW((extended + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              0, nullptr));
    DWORD n = 0;
    ASSERT_TRUE(file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &n,
                                    nullptr));
    made.push_back(extended + name);
  };
  put(L"\\cities.zcf", zcf_to_extend());
  put(L"\\cities.csv", city_lines(1, 2));

  ToolRun load = run_tool(ZCFLOAD_PATH, {folder + "/cities.zcf", folder + "/cities.csv"});
  EXPECT_EQ(load.status, 0) << load.out;
  EXPECT_EQ(load.out, progress_lines(1, 2));
  ToolRun dump = run_tool(ZCFDUMP_PATH, {folder + "/../" + segment + "/cities.zcf"});
  EXPECT_EQ(dump.status, 0) << dump.out;
  TempFile clean(loaded_cleanly(zcf_to_extend(), city_lines(1, 2)));
  EXPECT_EQ(dump.out, run_tool(ZCFDUMP_PATH, {clean.path()}).out);
  ToolRun missing = run_tool(ZCFDUMP_PATH, {folder + "/missing.zcf"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "ZCF file not found: " + folder + "/missing.zcf\r\n");

  for (auto name = made.rbegin(); name != made.rend(); ++name) {
    if (!::DeleteFileW(name->c_str())) ::RemoveDirectoryW(name->c_str());
  }
}

// --- the text through a named pipe ----------------------------------------------------

// A text that comes through a named pipe, in pieces that cut its lines and notes anywhere, is
// read as the same text from a file is: the same progress lines and the same ZCF file.
TEST(TextOnWindows, ThroughANamedPipeAsFromAFile) {
  const std::string lines = city_lines(1, 3000, 40);  // about 200 KiB, notes on every third
  TempFile from_file(zcf_to_extend());
  TempFile text_file(lines);
  ToolRun expected = run_tool(ZCFLOAD_PATH, {from_file.path(), text_file.path()});
  ASSERT_EQ(expected.status, 0) << expected.out;

  TempFile through_pipe(zcf_to_extend());
  TempFile out;  // read only at the end: the tool must never wait for its reader
  ServedPipe text;
  Child tool(ZCFLOAD_PATH, {through_pipe.path(), text.path()}, stdout_to_file(out.path()));
  ASSERT_TRUE(text.wait_for_reader(tool));
  for (size_t at = 0, piece = 1; at < lines.size(); at += piece, piece = piece * 7 % 40000 + 1) {
    ASSERT_TRUE(text.write_all_read(lines.substr(at, piece)));
  }
  text.close();
  ToolRun run = tool.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(through_pipe.read(), from_file.read());
}

// A load fed cities 1 to 3 through a served pipe, then `between`, then cities 4 and 5: it
// takes all five and ends as if nothing had come between.
void expect_five_cities_despite(const ChildOptions& options,
                                const std::function<bool(ServedPipe&)>& between) {
  TempFile zcf(zcf_to_extend());
  ServedPipe text;
  Child tool(ZCFLOAD_PATH, {zcf.path(), text.path()}, options);
  ASSERT_TRUE(text.wait_for_reader(tool));
  ASSERT_TRUE(text.write_all_read(city_lines(1, 3)));
  ASSERT_TRUE(between(text));
  ASSERT_TRUE(text.write_all_read(city_lines(4, 2)));
  text.close();
  ToolRun run = tool.finish(std::chrono::seconds(30));
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, progress_lines(1, 5));
  EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), city_lines(1, 5)));
}

// A write of no bytes by the pipe's writer is no end of the text: the cities after it come
// too. The pipe ends only when its writer has gone. (Windows hands such a write to the reader
// as a read of no bytes; Wine hands the reader nothing.)
TEST(TextOnWindows, AWriteOfNoBytesIsNotTheEnd) {
  TempFile out;
  expect_five_cities_despite(stdout_to_file(out.path()),
                             [](ServedPipe& text) { return text.write_all_read(""); });
}

// --- standard output -------------------------------------------------------------------

// Bytes as they are, to a pipe and to a file alike: no CR is added before an LF.
TEST(StandardOutputOnWindows, BytesAsTheyAreToAPipeAndToAFile) {
  TempFile zcf(zcf_file({city_record(1, City().text(0, "two\nlines").note(1)),
                         note_record(1, "a\r\nb"), end_record()}));
  const std::string expected = "\"two\nlines\",,,,0,,0,0,0,,,,\"a\nb\"\r\n";
  EXPECT_EQ(run_tool(ZCFDUMP_PATH, {zcf.path()}).out, expected);
  TempFile out;
  Child tool(ZCFDUMP_PATH, {zcf.path()}, stdout_to_file(out.path()));
  ToolRun run = tool.finish();
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, expected);
}

// A check's preview is the dump's lines of the new cities, byte for byte, to a pipe and to a
// file alike; its report goes to standard error.
TEST(StandardOutputOnWindows, PreviewIsTheDumpsBytesToAPipeAndToAFile) {
  const std::string text = "\"two\nlines\",NO,,,1,,,,,,,,\"a\nb\"\r\n" + city_lines(1, 3);
  TempFile empty(zcf_file({end_record()}));
  TempFile loaded(loaded_cleanly(zcf_file({end_record()}), text));
  const std::string expected = run_tool(ZCFDUMP_PATH, {loaded.path()}).out;
  TempFile text_file(text);
  ToolRun to_pipe = run_tool(ZCFCHECK_PATH, {"--preview", empty.path(), text_file.path()});
  EXPECT_EQ(to_pipe.status, 1) << to_pipe.err;  // the quote that closes on a later line
  EXPECT_EQ(to_pipe.out, expected);
  EXPECT_EQ(last_line(to_pipe.err),
            "zcfload would import 4 cities (2 with notes) and end with status 0.");
  TempFile out;
  Child tool(ZCFCHECK_PATH, {"--preview", empty.path(), text_file.path()},
             stdout_to_file(out.path()));
  ToolRun to_file = tool.finish();
  EXPECT_EQ(to_file.status, 1);
  EXPECT_EQ(to_file.out, expected);
}

// --- the command line --------------------------------------------------------------------

// Each argument as WTF-8: UTF-8, and a lone surrogate (which a name on NTFS may hold) written
// as a character is, so that the name comes back to the system as it was.
TEST(CommandLineOnWindows, ArgumentsAsWtf8) {
  struct Case {
    std::wstring wide;
    std::string bytes;
  };
  const Case cases[] = {
      {L"plain.zcf", "plain.zcf"},
      {L"Z\u00FCrich \u6771\u4EAC", "Z\xC3\xBCrich \xE6\x9D\xB1\xE4\xBA\xAC"},
      {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00)}, "a\xF0\x9F\x98\x80"},  // a pair
      {std::wstring{L'a', wchar_t(0xD800), L'b'},
       "a\xED\xA0\x80"
       "b"},
      {std::wstring{wchar_t(0xDFFF)}, "\xED\xBF\xBF"},
      {std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}, "\xED\xB8\x80\xED\xA0\xBD"},  // reversed
  };
  for (const Case& c : cases) {
    std::wstring copy = c.wide;
    wchar_t* argv[] = {copy.data(), nullptr};
    zcf::os::Arguments args = zcf::os::arguments(1, argv);
    ASSERT_NE(args.values, nullptr);
    EXPECT_EQ(args.count, 1);
    EXPECT_EQ(std::string(args.values[0]), c.bytes);
    EXPECT_EQ(args.values[1], nullptr);
  }
}

zcf::os::Fault no_memory(zcf::os::Call call, size_t*) {
  return call == zcf::os::Call::kAllocate ? zcf::os::Fault::kNoSpace : zcf::os::Fault::kNone;
}

// No memory for the command line ends the tool with code 8 and its report, as no memory for
// any other buffer does; the run itself never starts.
TEST(CommandLineOnWindows, NoMemoryForItIsCode8) {
  LayerPipe out;
  HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, handle_of(out.write_end()));
  std::wstring tool = L"zcfdump", name = L"cities.zcf";
  wchar_t* argv[] = {tool.data(), name.data(), nullptr};
  static bool ran;
  ran = false;
  zcf::os::set_fault_hook(no_memory);
  int status = zcf::tool_main(2, argv, [](int, const char* const*, zcf::os::File) {
    ran = true;
    return 0;
  });
  zcf::os::set_fault_hook(nullptr);
  ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
  out.close_write_end();
  EXPECT_EQ(status, 8);
  EXPECT_FALSE(ran);
  EXPECT_EQ(out.read_bytes(), report(8, "0000:000D"));
}

// --- Ctrl-C ------------------------------------------------------------------------------

// Skips a test where no Ctrl-C can be sent: a console of the test's own is needed for it.
#define REQUIRE_CONSOLE() \
  if (!have_console()) GTEST_SKIP() << "no console to send a Ctrl-C through"

// The tool waits for its next line: every city given is in the file, each with its progress
// line, and there is no report.
TEST(CtrlC, LoadWaitingForItsTextKeepsEveryCityGiven) {
  REQUIRE_CONSOLE();
  const int kCities = 20000;  // more than one write's worth of records
  const std::string lines = city_lines(1, kCities);
  TempFile zcf(zcf_to_extend());
  TempFile out;
  ServedPipe text;
  Child tool(ZCFLOAD_PATH, {zcf.path(), text.path()}, stdout_to_file(out.path()));
  ASSERT_TRUE(text.wait_for_reader(tool));
  ASSERT_TRUE(text.write_all_read(lines));
  ASSERT_TRUE(send_ctrl_c());
  ToolRun run = tool.finish(std::chrono::seconds(30));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, progress_lines(1, kCities)) << "written out, without a report";
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), lines));
}

// A city only partly read, in its line or in its note, is dropped; the ones before it stay.
TEST(CtrlC, CityStillComingIsDropped) {
  REQUIRE_CONSOLE();
  const std::string before = city_lines(1, 300);
  struct Case {
    const char* what;
    std::string partial;
    std::string last_progress;
  };
  const Case cases[] = {
      {"in its line", "Half,NO,'01", ""},
      {"in its note", "Last,NO,,,,,,,,,,,\"first line of the note\r\n", "importing Last\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile zcf(zcf_to_extend());
    TempFile out;
    ServedPipe text;
    Child tool(ZCFLOAD_PATH, {zcf.path(), text.path()}, stdout_to_file(out.path()));
    ASSERT_TRUE(text.wait_for_reader(tool));
    ASSERT_TRUE(text.write_all_read(before + c.partial));
    ASSERT_TRUE(send_ctrl_c());
    ToolRun run = tool.finish(std::chrono::seconds(30));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, progress_lines(1, 300) + c.last_progress);
    EXPECT_EQ(zcf.read(), loaded_cleanly(zcf_to_extend(), before));
  }
}

// A check stopped while it waits for its text ends with 255 and gives no verdict: a script
// that reads the last line finds none. Neither file changes.
TEST(CtrlC, CheckWaitingForItsTextGivesNoVerdict) {
  REQUIRE_CONSOLE();
  TempFile zcf(zcf_to_extend());
  ServedPipe text;
  Child tool(ZCFCHECK_PATH, {zcf.path(), text.path()});
  ASSERT_TRUE(text.wait_for_reader(tool));
  ASSERT_TRUE(text.write_all_read(city_lines(1, 300)));
  ASSERT_TRUE(send_ctrl_c());
  ToolRun run = tool.finish(std::chrono::seconds(30));
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out.find("zcfload would"), std::string::npos) << run.out;
  EXPECT_EQ(zcf.read(), zcf_to_extend());
}

// A tool started with Ctrl-C turned off keeps it off: it goes on, and ends as it would have.
TEST(CtrlC, TurnedOffAtTheStartStaysOff) {
  REQUIRE_CONSOLE();
  ChildOptions options;
  options.ctrl_c_off = true;
  expect_five_cities_despite(options, [](ServedPipe&) { return send_ctrl_c(); });
}

// A dump whose reader has stopped reading: the write it waits in is cut short (or, on a pipe
// in non-blocking mode, its wait for room ends; on a handle made for overlapped calls, the
// wait for the write), and it ends with 255, its output the start of the full dump, without a
// report.
TEST(CtrlC, DumpBlockedOnItsOutputStops) {
  REQUIRE_CONSOLE();
  TempFile zcf(zcf_of_many_cities());
  const std::string full = run_tool(ZCFDUMP_PATH, {zcf.path()}).out;
  const std::pair<StdoutTo, const char*> outputs[] = {
      {StdoutTo::kPipe, "blocking pipe"},
      {StdoutTo::kNonBlockingPipe, "non-blocking pipe"},
      {StdoutTo::kOverlappedPipe, "pipe made for overlapped calls by its parent"},
  };
  for (const auto& [to, what] : outputs) {
    SCOPED_TRACE(what);
    Child tool(ZCFDUMP_PATH, {zcf.path()}, stdout_to(to));
    tool.read_at_least(1);
    ASSERT_TRUE(send_ctrl_c());
    EXPECT_TRUE(tool.ends_within(std::chrono::seconds(10))) << "it waited for its reader";
    ToolRun run = tool.finish(std::chrono::seconds(30));
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("Runtime error"), std::string::npos);
    EXPECT_TRUE(full.starts_with(run.out));
    EXPECT_LT(run.out.size(), full.size() / 2);
  }
}

}  // namespace
