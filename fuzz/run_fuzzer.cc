// Whole runs on the in-memory platform with an input file, a parameter file and a command line
// taken from the fuzzer's bytes. Besides not crashing, a run must end by one of its ends, write
// only whole CR LF lines that carry no line break of the input, and answer every message it
// logs exactly once.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "callbook_protocol/codec.h"
#include "fakes/fake_callbook.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "fakes/fake_system.h"
#include "run/names.h"
#include "run/trackr.h"
#include "service/message.h"
#include "text/values.h"

namespace {

using trackr::FakeFileSystem;

[[noreturn]] void Fail(const char* what, const std::string& detail = "") {
  std::fprintf(stderr, "property broken: %s %s\n", what, detail.c_str());
  std::abort();
}

std::string Without(std::string text, const char* bytes) {
  std::string kept;
  for (char c : text) {
    if (std::string_view(bytes).find(c) == std::string_view::npos) kept += c;
  }
  return kept;
}

// The lines of a file Trackr wrote: each must end in CR LF and hold no other CR or LF.
std::vector<std::string> WrittenLines(const std::string& name, const std::string& bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) Fail("a line without CR LF in", name);
    std::string line = bytes.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos)
      Fail("a line break inside a line of", name);
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::uint8_t flags = provider.ConsumeIntegral<std::uint8_t>();
  // A board passes a command line and keeps its parameter file without stray line feeds.
  const std::string command_line = Without(provider.ConsumeRandomLengthString(24), "\r\n");
  const std::string parameters = Without(provider.ConsumeRandomLengthString(512), "\n");
  const std::string input = provider.ConsumeRemainingBytesAsString();

  FakeFileSystem files;
  if (!(flags & 1)) files.AddFile("PARMS.QX", parameters);
  // The input stands where the command line makes the run look for it.
  std::string input_name = "ECHO.IN";
  try {
    trackr::ServiceNames names = trackr::NamesFromCommandLine(command_line);
    if (names.input_file.find_first_of("/\\*?") == std::string::npos) {
      input_name = names.input_file;
    }
  } catch (...) {
  }
  files.AddFile(input_name, input);
  trackr::MemoryConsole console({(flags >> 1) % 25 + 1, 1});
  trackr::FakeSystem system;
  if (flags & 0x80) system.free_memory = 9999;
  trackr::FakeCallbook callbook;
  callbook.present = flags & 0x40;
  callbook.name_answer = callbook_protocol::NameRecord("N0CALL", "JOHN");
  trackr::Platform platform{files, console, system, callbook};

  int status = trackr::RunTrackr(platform, command_line);
  if (status != 0 && status != 2) Fail("exit status", std::to_string(status));
  if (status == 2 && !files.journal().empty()) Fail("a file touched before the run began");

  // Replies go to a file whose name ends in ".OUT", wherever the command line put it.
  std::size_t replies = 0;
  for (const auto& path : files.Paths()) {
    auto bytes = files.Contents(path);
    if (!bytes || path == input_name || !trackr::UpperCase(path).ends_with(".OUT")) continue;
    for (const auto& line : WrittenLines(path, *bytes)) replies += trackr::IsEndLine(line);
  }
  std::size_t entries = 0;
  if (auto bytes = files.Contents("TRACKR.LOG")) {
    // An entry is the line before a separator; the header's lines may end like one too.
    auto lines = WrittenLines("TRACKR.LOG", *bytes);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      entries += lines[i].ends_with(" ** OK **") && lines[i + 1] == std::string(66, '-');
    }
  }
  if (auto bytes = files.Contents("ERROR.LOG")) WrittenLines("ERROR.LOG", *bytes);
  if (replies != entries) {
    Fail("replies and entries differ:", std::to_string(replies) + " " + std::to_string(entries));
  }
  return 0;
}
