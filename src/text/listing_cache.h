#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace trackr {

// A file system in front of another that, once told to keep them, lists each directory once:
// every later List of it is answered from memory, kept up to date with what is made, removed
// and renamed through this file system, and with what a Stat finds of a path (there or gone,
// whoever made or removed it). The names are looked for in any letter case by listing the
// directory, so a run that finds TRACKR.LOG missing would otherwise list it again to make it,
// and again for every other name it looks for. Only the one who alone changes the directory
// (but for removing or making files under the names it uses) may keep listings: another
// name that other programs make or remove there meanwhile is not seen. Everything else passes
// through as it is.
class ListingCache : public FileSystem {
 public:
  explicit ListingCache(FileSystem& files) : files_(files) {}

  // From now on each directory is listed once; false forgets the listings and lists anew.
  void KeepListings(bool keep);

  std::optional<FileStat> Stat(const std::string& path) override;
  std::vector<std::string> List(const std::string& directory) override;
  std::unique_ptr<FileHandle> Open(const std::string& path, OpenMode mode) override;
  std::unique_ptr<FileHandle> OpenIfPresent(const std::string& path, OpenMode mode) override {
    return files_.OpenIfPresent(path, mode);
  }
  void Remove(const std::string& path) override;
  bool RenameNoReplace(const std::string& from, const std::string& to) override;
  void RenameOver(const std::string& from, const std::string& to) override;
  bool LinkNoReplace(const std::string& from, const std::string& to) override;
  void MakeDirectory(const std::string& path) override;
  LockAttempt LockFile(const std::string& path, std::chrono::milliseconds wait) override {
    return files_.LockFile(path, wait);
  }

 private:
  struct Listing {
    std::string directory;
    std::vector<std::string> names;
  };
  Listing* Kept(const std::string& directory);
  // The entry of `path` is there now, or gone.
  void Added(const std::string& path);
  void Gone(const std::string& path);

  FileSystem& files_;
  bool keep_ = false;
  std::vector<Listing> listings_;
};

}  // namespace trackr
