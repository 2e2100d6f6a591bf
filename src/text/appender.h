#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace trackr {

// Output to a file in DOS conventions: gathered and written in one call, and taken back when
// that call fails, so the file is left as it was opened. The file must outlive the appender.
class Appender {
 public:
  // Pending output is written once it grows to this.
  static constexpr std::size_t kWriteBlock = 64 * 1024;

  // Writing from the start of `file`, just emptied or made.
  void StartOutput(FileHandle& file);
  // Writing after the data of `file`, `size` bytes long: from the first Ctrl-Z of its last 128
  // bytes, else from its end. Every unit of the file ends with `unit_end` (kAnyLine: with CR
  // LF). Data that ends in part of a unit is cut now at the last unit end of its last 64 KiB;
  // with no unit end in them nothing is cut, and the new text starts on a line of its own.
  // Raises what reading or cutting the file raises.
  void StartAppend(FileHandle& file, std::int64_t size, std::string_view unit_end);

  void Add(std::string_view text) { pending_.append(text); }
  // CR LF, the line end every line of a DOS text file has.
  void AddLineEnd() {
    pending_.push_back('\r');
    pending_.push_back('\n');
  }
  // Whether the pending output has grown to kWriteBlock.
  bool Full() const { return pending_.size() >= kWriteBlock; }
  // Writes the pending output. When the write fails, what it wrote is taken back (a few times
  // over, at best effort) and its failure raised; the appender must not write again then.
  void Flush();
  // Forgets the file; the pending output's room is kept for the next start.
  void Clear();

 private:
  void Start(FileHandle& file, std::int64_t position, std::int64_t start_length);
  void RestoreOpenedState();

  FileHandle* file_ = nullptr;
  std::string pending_;
  std::int64_t position_ = 0;  // where pending output goes
  // The file as it was opened, so a failed write can leave it so. `kept_` holds the bytes that
  // writing replaces: from the Ctrl-Z where appending began to the end of the file.
  std::int64_t start_length_ = 0;
  std::string kept_;
};

// The part of `file`, `size` bytes long, that an append by the rule of StartAppend writes over or
// cuts: from where it begins (a Ctrl-Z of the last 128 bytes, the end of the last whole unit
// before part of one, else the end) to the end. Reads only; raises what reading raises.
struct AppendedPart {
  std::int64_t from = 0;
  std::string bytes;
};
AppendedPart PartAnAppendReplaces(FileHandle& file, std::int64_t size, std::string_view unit_end);

// Removes the file at `path` that an open made, while the path still names it (`identity`):
// another program may have put its own file there meanwhile. Best effort: raises nothing.
void RemoveMadeFile(FileSystem& files, const std::string& path, const FileIdentity& identity);
// The same right after the open that made it, when its identity could not be had: the path
// still names it, as no other program has had the time to put a file there.
void RemoveMadeFile(FileSystem& files, const std::string& path);

}  // namespace trackr
