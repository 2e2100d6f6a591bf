/*
 * Creates a uniquely named directory for a test, clears it away or keeps it depending on the
 * test's result, and reads whole files back as bytes.
 */
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

namespace trackr::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trackr-test-XXXXXX").string();
  // mkdtemp replaces the X's inside the buffer it is given, so the string must be writable and
  // path_ can be set only afterwards.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The info is null when no test is running; the directory is then removed as after a pass.
  if (info != nullptr && info->result()->Failed()) {
    std::cerr << "scratch directory kept: " << path_ << "\n";
    return;
  }
  std::error_code ignored;
  // Files made read-only by a test must be removable again.
  for (auto& entry : std::filesystem::recursive_directory_iterator(path_, ignored)) {
    // With "add" the owner's rights join the bits already set instead of replacing them.
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  }
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream bytes;
  // An empty file inserts nothing and sets the fail bit on the stream, but str() still returns the
  // empty string.
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace trackr::testing
