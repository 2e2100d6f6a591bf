#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace trackr {

// DOS file names on a file system where letter case matters: a name finds its file whatever the
// case of the file's name (the exact spelling first), wildcards match 8.3 fields, and "\" may
// stand for "/". Written only in terms of the primitives, so every FileSystem shares it.

struct SplitName {
  std::string directory;  // "" for the current directory
  std::string name;       // the last component
};
SplitName SplitPath(std::string_view path);

bool HasWildcards(std::string_view name);
// DOS matching of "*" and "?" against the name and extension fields, ignoring ASCII case.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// "dir" + "name" as one path.
std::string JoinPath(const std::string& directory, const std::string& name);

// The directory part as it stands on disk, each component matched ignoring case; nothing when a
// component is missing.
std::optional<std::string> FindDirectory(FileSystem& files, const std::string& directory);
// The same for a name that must be there: raises 76 when a component is missing.
std::string ResolveDirectory(FileSystem& files, const std::string& directory);

// The path of the entry of `directory` (already resolved) called `name`: the exact spelling
// first, else the first entry equal to it ignoring case. Nothing when there is none.
std::optional<std::string> FindEntry(FileSystem& files, const std::string& directory,
                                     const std::string& name);

// An entry found, with its stat: nothing when it went between the listing and the stat.
struct FoundEntry {
  std::string path;
  std::optional<FileStat> stat;
};
// FindEntry with the stat that found or followed it, so the entry is looked at once.
std::optional<FoundEntry> FindEntryWithStat(FileSystem& files, const std::string& directory,
                                            const std::string& name);

// Whether a name starting with "." (hidden) can be found.
enum class HiddenFiles { kSkipped, kKeptWhenNamedExactly };

// Entries of a resolved directory that the existence test and deletion count: regular files
// that match the name or pattern, hidden ones as `hidden` says. Sorted by name.
std::vector<std::string> FindNormalFiles(FileSystem& files, const std::string& directory,
                                         const std::string& name_or_pattern,
                                         HiddenFiles hidden = HiddenFiles::kSkipped);
// The same with each file's stat, taken while it was found.
struct NormalFile {
  std::string name;
  FileStat stat;
};
std::vector<NormalFile> FindNormalFilesWithStats(FileSystem& files, const std::string& directory,
                                                 const std::string& name_or_pattern,
                                                 HiddenFiles hidden = HiddenFiles::kSkipped);

}  // namespace trackr
