// What every test binary shares: scratch directories, whole files, shell commands and golden
// files. It needs nothing of Trackr's core, callbookd or trackr-paths.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace trackr::testing {

// A scratch directory for tests of real files: removed when the test passed, kept (with its path
// printed) when it failed, so the files can be looked at.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The whole file; throws std::runtime_error when it cannot be read.
std::string ReadFileBytes(const std::string& path);
// Writes the file whole, making the directories above it; throws std::runtime_error on failure.
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);

// A file of the source tree, by its path from the top.
std::string SourcePath(const std::string& relative);

struct CommandResult {
  int exit_status = -1;  // -1 when the command did not exit normally
  std::string output;    // standard output, with standard error unless kept apart
  std::string error;     // standard error, when kept apart
};
// Runs a shell command line and collects what it printed, standard error in `output` too.
CommandResult RunShell(const std::string& command);
// The same with standard error kept apart in `error`, by way of a file in `dir`.
CommandResult RunShell(const std::string& command, const ScratchDir& dir);

// How many times `what` stands in `text`.
std::size_t CountOf(const std::string& text, const std::string& what);

// The lines, each ended by CR LF: the shape of every text file the boards and Trackr write.
std::string DosLines(const std::vector<std::string>& lines);

// Expects `actual` to be the whole golden file at `path`. On a difference the failure names the
// first line that differs and a file holding the actual bytes. With TRACKR_UPDATE_GOLDEN=1 in the
// environment it writes `actual` to `path` instead, says so, and passes. A failure is reported
// where the caller stands (the builtins, since clang 14 has no std::source_location).
void ExpectMatchesGolden(const std::string& path, const std::string& actual,
                         const char* caller_file = __builtin_FILE(),
                         int caller_line = __builtin_LINE());

}  // namespace trackr::testing
