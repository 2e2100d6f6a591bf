/*
 * Finds files under DOS naming rules with nothing but the Stat and List calls of a FileSystem.
 * Paths are split and joined purely as text; FindDirectory walks a directory part one component at
 * a time, and the finders then look for a name in the directory it returned. A lookup by name
 * tries the exact spelling with one Stat first and lists the directory only on a miss.
 */
#include "text/dos_names.h"

#include <algorithm>

#include "base/ascii.h"
#include "platform/run_error.h"

namespace trackr {

namespace {

// One 8.3 field: "*" takes the rest of the field, "?" one character or the field's end.
bool MatchesField(std::string_view pattern, std::string_view field) {
  std::size_t i = 0;
  for (char p : pattern) {
    if (p == '*') return true;
    if (p == '?') {
      if (i < field.size()) ++i;
      continue;
    }
    if (i >= field.size() || AsciiUpper(field[i]) != AsciiUpper(p)) return false;
    ++i;
  }
  return i == field.size();
}

// Splits at the last dot: "A.B.C" gives "A.B" and "C", while "FILE" and "FILE." both give an empty
// extension. The views point into the caller's text.
std::pair<std::string_view, std::string_view> NameAndExtension(std::string_view name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool IsHidden(const std::string& name) { return name.empty() || name[0] == '.'; }

std::vector<std::string> SortedEntries(FileSystem& files, const std::string& directory) {
  auto entries = files.List(directory);
  // Byte order puts "LOG" before "log", so which of two names differing only in case is met first
  // does not depend on the order List gives.
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

SplitName SplitPath(std::string_view path) {
  std::string normal(path);
  // Both returned parts have their backslashes turned: "LOGS\OLD\A.TXT" gives "LOGS/OLD" and
  // "A.TXT". A trailing slash gives an empty name.
  std::replace(normal.begin(), normal.end(), '\\', '/');
  std::size_t slash = normal.rfind('/');
  if (slash == std::string::npos) return {"", normal};
  // A name right under the root keeps "/" as its directory.
  return {slash == 0 ? "/" : normal.substr(0, slash), normal.substr(slash + 1)};
}

bool HasWildcards(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) { return c == '*' || c == '?'; });
}

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  auto [pattern_name, pattern_extension] = NameAndExtension(pattern);
  auto [file_name, file_extension] = NameAndExtension(name);
  // Both fields must match, so "*" finds only names with an empty extension, while "*.*" also
  // finds "README".
  return MatchesField(pattern_name, file_name) && MatchesField(pattern_extension, file_extension);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiUpper(x) == AsciiUpper(y);
         });
}

std::string JoinPath(const std::string& directory, const std::string& name) {
  // Without this case a name in the current directory would become "/name", a path from the root.
  if (directory.empty()) return name;
  if (directory.back() == '/') return directory + name;
  return directory + "/" + name;
}

std::optional<std::string> FindDirectory(FileSystem& files, const std::string& directory) {
  std::string resolved = directory.starts_with('/') ? "/" : "";
  std::size_t begin = 0;
  // With `<=` an empty directory still makes one pass, whose empty component is skipped, and "" is
  // returned. Doubled and trailing slashes are skipped the same way.
  while (begin <= directory.size()) {
    std::size_t end = directory.find('/', begin);
    if (end == std::string::npos) end = directory.size();
    std::string component = directory.substr(begin, end - begin);
    begin = end + 1;
    if (component.empty()) continue;
    // These are appended without a lookup and not folded away, so "A/../B" keeps its "..".
    if (component == "." || component == "..") {
      resolved = JoinPath(resolved, component);
      continue;
    }
    auto entry = FindEntryWithStat(files, resolved, component);
    if (!entry || !entry->stat || entry->stat->kind != EntryKind::kDirectory) return std::nullopt;
    resolved = std::move(entry->path);
  }
  return resolved;
}

std::string ResolveDirectory(FileSystem& files, const std::string& directory) {
  auto found = FindDirectory(files, directory);
  if (!found) throw RunError(codes::kPathNotFound);
  return *found;
}

std::optional<std::string> FindEntry(FileSystem& files, const std::string& directory,
                                     const std::string& name) {
  std::string exact = JoinPath(directory, name);
  if (files.Stat(exact)) return exact;
  for (const auto& entry : SortedEntries(files, directory)) {
    if (EqualsIgnoringCase(entry, name)) return JoinPath(directory, entry);
  }
  return std::nullopt;
}

std::optional<FoundEntry> FindEntryWithStat(FileSystem& files, const std::string& directory,
                                            const std::string& name) {
  std::string exact = JoinPath(directory, name);
  if (auto stat = files.Stat(exact)) return FoundEntry{std::move(exact), std::move(stat)};
  for (const auto& entry : SortedEntries(files, directory)) {
    if (EqualsIgnoringCase(entry, name)) {
      std::string path = JoinPath(directory, entry);
      // List gives names only, so the match needs its own Stat. An empty stat is passed on, and no
      // later match is tried.
      auto stat = files.Stat(path);
      return FoundEntry{std::move(path), std::move(stat)};
    }
  }
  return std::nullopt;
}

std::vector<std::string> FindNormalFiles(FileSystem& files, const std::string& directory,
                                         const std::string& name_or_pattern, HiddenFiles hidden) {
  std::vector<std::string> names;
  for (auto& file : FindNormalFilesWithStats(files, directory, name_or_pattern, hidden)) {
    names.push_back(std::move(file.name));
  }
  return names;
}

std::vector<NormalFile> FindNormalFilesWithStats(FileSystem& files, const std::string& directory,
                                                 const std::string& name_or_pattern,
                                                 HiddenFiles hidden) {
  std::vector<NormalFile> found;
  auto take = [&](std::string bare, const std::optional<FileStat>& stat) {
    if (stat && stat->kind == EntryKind::kRegular) found.push_back({std::move(bare), *stat});
  };
  if (!HasWildcards(name_or_pattern)) {
    auto entry = FindEntryWithStat(files, directory, name_or_pattern);
    if (entry) {
      // The name is taken as it stands on disk: asking for "a.txt" may return "A.TXT".
      std::string bare = SplitPath(entry->path).name;
      bool visible = hidden == HiddenFiles::kKeptWhenNamedExactly || !IsHidden(bare);
      if (visible) take(std::move(bare), entry->stat);
    }
    return found;
  }
  for (const auto& entry : SortedEntries(files, directory)) {
    // Patterns skip hidden names whatever `hidden` says. The name is tested first, so only
    // matching entries cost a Stat.
    if (!IsHidden(entry) && MatchesDosPattern(name_or_pattern, entry)) {
      take(entry, files.Stat(JoinPath(directory, entry)));
    }
  }
  return found;
}

}  // namespace trackr
