#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace trackr {

// The file operations on the real disk through POSIX calls; errno values become DOS codes.
// Stat follows symbolic links and takes read_only from the owner-write mode bit alone. A file
// opened for writing is opened without access-time updates where the process owns it.
class RealFileSystem : public FileSystem {
 public:
  std::optional<FileStat> Stat(const std::string& path) override;
  std::vector<std::string> List(const std::string& directory) override;
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode) override;
  std::unique_ptr<FileHandle> OpenIfPresent(const std::string& path, OpenMode mode) override;
  void Remove(const std::string& path) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  void RenameOver(const std::string& from, const std::string& to) override;
  bool LinkNoReplace(const std::string& from, const std::string& to) override;
  void MakeDirectory(const std::string& path) override;
  LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) override;
};

}  // namespace trackr
