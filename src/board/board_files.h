#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/host.h"
#include "platform/system.h"

namespace trackr {

// The wrapper's file steps, on the file primitives: every name it makes is new, and a file is
// put in its place only where no file is, so nothing another program wrote is ever replaced.
// Every failure raises the RunError of the primitive.

// "DIR/NAME" for a message, or NAME alone in the current directory.
std::string PathIn(const std::string& directory, const std::string& name);
// The directory part of `path` ("." for none) and its last component.
std::string DirectoryOf(const std::string& path);
std::string BaseNameOf(const std::string& path);

// The board's own lock for a file it exports or imports (FBB's): the same name with the
// extension "lck" (echo.out -> echo.lck, mail.in -> mail.lck). While it is there, neither side
// touches the file.
std::string BoardLockOf(const std::string& path);

// Removes the board's lock at `path` when a wrapper made it and has died since (killed, a power
// cut), with what such a wrapper left while making one: nobody else removes them, and the board
// would wait for them for ever. The board's own lock files are never touched.
void RemoveLeftLock(FileSystem& files, Host& host, const std::string& path);

// The board's lock, made by the wrapper for as long as it lives: removed again when it goes.
class BoardLockFile {
 public:
  // Makes the lock file, with this process's tag inside; nothing when it exists already. What a
  // wrapper that died left is removed first (RemoveLeftLock). Raises any other failure.
  static std::optional<BoardLockFile> Take(FileSystem& files, Host& host, const std::string& path);
  BoardLockFile(BoardLockFile&& other) noexcept;
  BoardLockFile& operator=(BoardLockFile&& other) noexcept;
  ~BoardLockFile();

 private:
  BoardLockFile(FileSystem& files, std::string path, FileIdentity identity);
  FileSystem* files_;
  std::string path_;
  FileIdentity identity_;  // so that only this lock file is removed
};

// A new name BASE-<date>-<time>-<n> of `now` that no file has. The wrapper holds Trackr's lock
// and is the only maker of such names, so it is still free when it is used.
std::string FreshName(FileSystem& files, const std::string& base, const LocalTime& now);

// The size, data time and identity of a file, to see it change; nothing when it is not there.
struct Shape {
  std::int64_t size = 0;
  std::int64_t modified = 0;
  FileIdentity identity;
  bool operator==(const Shape&) const = default;
};
std::optional<Shape> ShapeOf(FileSystem& files, const std::string& path);

bool Exists(FileSystem& files, const std::string& path);
// A regular file holding at least one byte.
bool HoldsData(FileSystem& files, const std::string& path);

// Copies `from` into the new file `to` (created with O_EXCL: it fails on a name that exists),
// then `extra` after it, and puts it on the disk; with a `head`, that comes first in place of
// the first `skip` bytes of `from`. On any failure `to` is removed again (while it is the file
// made here) and the failure raised.
void CopyIntoNew(FileSystem& files, const std::string& from, const std::string& to,
                 std::string_view extra = {}, std::string_view head = {}, std::int64_t skip = 0);
// The same with the bytes `data` as the whole file.
void WriteNew(FileSystem& files, const std::string& to, std::string_view data);

// Puts the file `from` in place as `to`, only where no file has that name: a hard link, else
// (a file system without links) a rename that replaces nothing. False when `to` exists; then
// `from` stays. True: `to` is the file, and `from` may still name it too (the caller removes it).
bool PlaceNew(FileSystem& files, const std::string& from, const std::string& to);

// The bytes of a small file (a report, the hints given), read whole; raises when it cannot be.
std::string ReadWhole(FileSystem& files, const std::string& path);

// Names one after the other: "a, b, c".
std::string JoinedNames(const std::vector<std::string>& names);

// Removes the file when it is there; failures are raised.
void RemoveIfThere(FileSystem& files, const std::string& path);
// The same at best effort, for a file left by a step that failed already: that failure is the
// one to report.
void DiscardFile(FileSystem& files, const std::string& path) noexcept;

// What must follow the data of a file whose last bytes are `tail` so that its last line is an
// end line "/EX" ended with CR LF: a board drops a message without one. The bytes after the
// last line end are taken as its last line.
std::string EndLineToAdd(std::string_view tail);

// Text as the lines of a message body, each ended with CR LF: CR LF, CR and LF each end a line
// (a board takes a bare CR as a line end), NUL and Ctrl-Z are dropped (a board cuts a line at
// a NUL, DOS text ends at a Ctrl-Z), and a line that starts with "/EX" in any case, which the
// board would take as the end of the message, is indented by a blank.
std::string AsMessageBody(std::string_view text);

// Whether `name` is another name than `wanted` that a typing slip would give: the same but for
// letter case, or at most two letters in, out, changed or swapped. Hidden names (".x") never are.
bool IsNearName(std::string_view wanted, std::string_view name);

}  // namespace trackr
