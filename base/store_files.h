#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace trackr {

// The files of the SQLite stores that callbookd and trackr-paths keep (the callbook names people,
// the paths store the senders and titles of private mail): private to their user.

// Makes the directory and those above it that are missing, each mode 0700: a store's usual
// home, ~/.local/share/trackr, is often not there yet. Raises std::runtime_error
// ("mkdir(DIR): why") when one cannot be made or is no directory.
void MakeStoreDirectories(const std::filesystem::path& dir);

// Makes the store 0600 when `create` and it is not there (SQLite takes an empty file for a new
// database); one of ours more open than that, or its -wal or -shm, is tightened without a word.
// SQLite gives the -wal and -shm it makes the store's own mode.
void MakeStorePrivate(const std::string& path, bool create);

// A store a command is about to make, taken away again when it goes unless Kept: the file, the
// -wal, -shm and -journal SQLite makes beside it, and the directories that were missing above
// it. A store that was there when it was made is never touched. Shared by callbookd and
// trackr-paths, whose failed first commands must leave no empty store behind.
class NewStoreUndo {
 public:
  explicit NewStoreUndo(const std::string& path);
  ~NewStoreUndo();
  NewStoreUndo(const NewStoreUndo&) = delete;
  NewStoreUndo& operator=(const NewStoreUndo&) = delete;
  void Keep() { kept_ = true; }

 private:
  std::string path_;
  bool was_there_ = true;
  std::vector<std::string> missing_dirs_;  // the deepest first
  bool kept_ = false;
};

}  // namespace trackr
