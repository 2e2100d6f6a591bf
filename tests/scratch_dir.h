// Real files for tests: a scratch directory and whole files read back. Both test binaries use
// it, so it needs nothing of Trackr's core.
#pragma once

#include <string>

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

std::string ReadFileBytes(const std::string& path);

}  // namespace trackr::testing
