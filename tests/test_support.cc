/*
 * Helpers that tests use to put bytes on disk, run commands and build the text they expect.
 * ReplyText lists a reply's lines and leaves the line ends to DosLines, while CodeOf turns a
 * raised RunError into a number to compare.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "platform/run_error.h"
#include "run/status_line.h"

namespace trackr::testing {

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

bool FileExists(const std::string& path) {
  struct stat info;
  // True for a directory too, and false for a dangling link, since stat follows links.
  return ::stat(path.c_str(), &info) == 0;
}

CommandResult RunShell(const std::string& command) {
  CommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count;
  // Read to the end before pclose, or a command still printing could be killed by the closed pipe.
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
    result.output.append(buffer, count);
  int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  return result;
}

std::string ReplyText(const ExpectedReply& reply) {
  // An empty greeting still takes up a line.
  std::vector<std::string> lines = {
      "SP " + reply.call + " < " + reply.sign, "Trackr reply", reply.greeting,
      "Your message to " + reply.service + " @ " + reply.sign + " was processed on " + reply.stamp,
      "And was handled by the following stations at the Date/Time indicated below"};
  lines.insert(lines.end(), reply.routes.begin(), reply.routes.end());
  lines.insert(lines.end(), {"", ComposeIdentLine(), "/EX"});
  return DosLines(lines);
}

int CodeOf(const std::function<void()>& operation) {
  try {
    // Exceptions of other types pass through to the caller.
    operation();
  } catch (const RunError& error) {
    return error.code();
  }
  return 0;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // Stepping by one counts overlapping matches: "aa" stands twice in "aaa".
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

std::string DosLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace trackr::testing
