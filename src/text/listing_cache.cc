/*
 * Passes calls on to the wrapped file system and, while listings are kept, answers repeated List
 * calls from sorted copies in memory. Calls that make, remove, rename or probe an entry correct
 * the copy through Added and Gone, after the wrapped call has returned, so one that throws leaves
 * the listings as they were. Directories are compared as plain text, so a path must spell its
 * directory as List was given it.
 */
#include "text/listing_cache.h"

#include <algorithm>

namespace trackr {

namespace {

// The directory and the name of a path, split as JoinPath made it.
std::pair<std::string, std::string> DirectoryAndName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {std::string(), path};
  return {slash == 0 ? std::string("/") : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

// Listings are dropped on either value, so passing true again also starts afresh.
void ListingCache::KeepListings(bool keep) {
  keep_ = keep;
  listings_.clear();
}

// The pointer holds only until `listings_` next grows or is cleared.
ListingCache::Listing* ListingCache::Kept(const std::string& directory) {
  for (Listing& listing : listings_) {
    if (listing.directory == directory) return &listing;
  }
  return nullptr;
}

std::optional<FileStat> ListingCache::Stat(const std::string& path) {
  std::optional<FileStat> stat = files_.Stat(path);
  if (keep_ && !listings_.empty()) {
    if (stat) {
      Added(path);
    } else {
      Gone(path);
    }
  }
  return stat;
}

std::vector<std::string> ListingCache::List(const std::string& directory) {
  if (!keep_) return files_.List(directory);
  if (const Listing* kept = Kept(directory)) return kept->names;
  std::vector<std::string> names = files_.List(directory);
  // Sorted, so an entry made later goes in its place.
  std::sort(names.begin(), names.end());
  listings_.push_back({directory, names});
  return names;
}

void ListingCache::Added(const std::string& path) {
  auto [directory, name] = DirectoryAndName(path);
  Listing* kept = Kept(directory);
  // A directory not listed yet needs no correction: its first List will read the entry from the
  // file system.
  if (kept == nullptr) return;
  // Needs the names sorted: adding "B" to "A", "C" stops at "C" and inserts before it. A name
  // already there is not added twice.
  auto at = std::lower_bound(kept->names.begin(), kept->names.end(), name);
  if (at == kept->names.end() || *at != name) kept->names.insert(at, std::move(name));
}

void ListingCache::Gone(const std::string& path) {
  auto [directory, name] = DirectoryAndName(path);
  Listing* kept = Kept(directory);
  if (kept == nullptr) return;
  auto at = std::lower_bound(kept->names.begin(), kept->names.end(), name);
  if (at != kept->names.end() && *at == name) kept->names.erase(at);
}

std::unique_ptr<FileHandle> ListingCache::Open(const std::string& path, OpenMode mode) {
  std::unique_ptr<FileHandle> file = files_.Open(path, mode);
  if (file->Created()) Added(path);
  return file;
}

void ListingCache::Remove(const std::string& path) {
  files_.Remove(path);
  Gone(path);
}

bool ListingCache::RenameNoReplace(const std::string& from, const std::string& to) {
  if (!files_.RenameNoReplace(from, to)) return false;
  Gone(from);
  Added(to);
  return true;
}

void ListingCache::RenameOver(const std::string& from, const std::string& to) {
  files_.RenameOver(from, to);
  // Gone comes before Added so that a path renamed to itself stays listed.
  Gone(from);
  Added(to);
}

bool ListingCache::LinkNoReplace(const std::string& from, const std::string& to) {
  if (!files_.LinkNoReplace(from, to)) return false;
  Added(to);
  return true;
}

void ListingCache::MakeDirectory(const std::string& path) {
  files_.MakeDirectory(path);
  Added(path);
}

}  // namespace trackr
