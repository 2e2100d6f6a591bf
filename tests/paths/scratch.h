// What the trackr-paths tests share: a scratch directory kept when a test fails, whole files
// written and read, the built program run, and the fixtures' place.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace paths::testing {

using trackr::testing::ScratchDir;

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out << bytes;
}

inline std::string ReadFile(const std::string& path) {
  return trackr::testing::ReadFileBytes(path);
}

// Lines joined with CR LF after each, as boards write them.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

struct CommandResult {
  int exit_status = -1;
  std::string out;  // standard output; standard error goes to `err`
  std::string err;
};

// Runs a shell command line, its standard error kept apart in a file of `dir`.
inline CommandResult RunShell(const std::string& command, const ScratchDir& dir) {
  CommandResult result;
  const std::string err_file = dir.File(".stderr");
  FILE* pipe = ::popen((command + " 2>" + err_file).c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t count;
  while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, count);
  int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  result.err = ReadFile(err_file);
  return result;
}

inline std::string Fixture(const std::string& name) {
  return std::string(TRACKR_SOURCE_DIR) + "/tests/paths/fixtures/" + name;
}

}  // namespace paths::testing
