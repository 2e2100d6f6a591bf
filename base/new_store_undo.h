#pragma once

#include <string>
#include <vector>

namespace trackr {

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
