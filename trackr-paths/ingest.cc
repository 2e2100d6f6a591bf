#include "trackr-paths/ingest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "trackr-paths/progress.h"
#include "trackr-paths/store/bpq_store.h"
#include "trackr-paths/store/fbb_store.h"
#include "trackr-paths/store/message_reader.h"
#include "trackr-paths/store/store.h"

namespace paths {

namespace {

namespace fs = std::filesystem;

// The summary names this many problems of each kind, then says how many more there were.
constexpr std::size_t kProblemsNamed = 20;
// A line quoted in the summary is cut here; the store keeps it whole.
constexpr std::size_t kQuoted = 100;

// One kind of problem as the summary names it: the first kProblemsNamed, and a count of all.
class Named {
 public:
  void Add(std::string problem) {
    ++count_;
    if (named_.size() < kProblemsNamed) named_.push_back(std::move(problem));
  }
  void Merge(const Named& other) {
    count_ += other.count_;
    for (const std::string& named : other.named_) {
      if (named_.size() < kProblemsNamed) named_.push_back(named);
    }
  }
  std::int64_t count() const { return count_; }
  const std::vector<std::string>& named() const { return named_; }

 private:
  std::int64_t count_ = 0;
  std::vector<std::string> named_;
};

// What the summary names, apart: files (or directories) that could not be read at all, and
// lines or messages that were read but not understood.
class Problems {
 public:
  void NotRead(const std::string& file, const std::string& why) {
    not_read_.Add(file + ": " + why);
  }
  void NotUnderstood(const std::string& file, std::int64_t line, const std::string& why) {
    not_understood_.Add(line > 0 ? file + ":" + std::to_string(line) + ": " + why
                                 : file + ": " + why);
  }
  // Takes over what another collected (one file's, once it is read whole).
  void Merge(const Problems& other) {
    not_read_.Merge(other.not_read_);
    not_understood_.Merge(other.not_understood_);
  }
  const Named& not_read() const { return not_read_; }
  const Named& not_understood() const { return not_understood_; }

 private:
  Named not_read_, not_understood_;
};

std::string Quoted(const std::string& text) {
  return text.size() <= kQuoted ? text : text.substr(0, kQuoted) + "...";
}

// One thing to read: an export file, or a board's message store.
struct Input {
  std::string file;
  std::uint64_t size = 0;
  std::unique_ptr<FbbStoreReader> fbb = nullptr;
  std::unique_ptr<BpqStoreReader> bpq = nullptr;
  std::string index = "";  // a store's index, where it has one

  // The files of a store, or 1 for an export.
  std::size_t Files() const {
    if (fbb) return fbb->entries().size();
    if (bpq) return bpq->entries().size();
    return 1;
  }
};

// The bytes of a store's files.
template <typename Reader>
std::uint64_t BytesOf(const Reader& reader) {
  std::uint64_t bytes = 0;
  for (const auto& entry : reader.entries()) bytes += entry.size;
  return bytes;
}

// The store and the files SQLite keeps beside it, as absolute paths: a directory that holds
// the store is read without them, for they are no board's messages.
class StoreFiles {
 public:
  explicit StoreFiles(const std::string& db) {
    std::error_code error;
    const fs::path store = fs::weakly_canonical(fs::absolute(db, error), error);
    if (error) return;
    name_ = store.filename().string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      paths_.push_back(store.string() + suffix);
    }
  }

  bool Holds(const fs::path& file) const {
    // Only a name that starts as the store's is asked of the file system.
    if (name_.empty() || !file.filename().string().starts_with(name_)) return false;
    std::error_code error;
    const std::string path = fs::weakly_canonical(fs::absolute(file, error), error).string();
    return !error && std::find(paths_.begin(), paths_.end(), path) != paths_.end();
  }

 private:
  std::string name_;
  std::vector<std::string> paths_;
};

// Every regular file under `dir`, by name; what is not a regular file (a link, a device) is
// left alone, and so are the store and its companions.
void FilesUnder(const fs::path& dir, const StoreFiles& store, std::vector<Input>& inputs,
                IngestCounts& counts, Problems& problems) {
  std::error_code error;
  std::vector<Input> found;
  std::vector<fs::path> pending{dir};
  while (!pending.empty()) {
    fs::path next = std::move(pending.back());
    pending.pop_back();
    fs::directory_iterator it(next, error), end;
    for (; !error && it != end; it.increment(error)) {
      std::error_code type_error;
      fs::file_status status = it->symlink_status(type_error);
      if (fs::is_directory(status)) {
        pending.push_back(it->path());
      } else if (fs::is_regular_file(status) && !store.Holds(it->path())) {
        found.push_back({.file = it->path().string(), .size = it->file_size(type_error)});
      }
    }
    if (error) {
      problems.NotRead(next.string(), "list: " + error.message());
      counts.unreadable = true;
      error.clear();
    }
  }
  std::sort(found.begin(), found.end(),
            [](const Input& a, const Input& b) { return a.file < b.file; });
  for (Input& input : found) inputs.push_back(std::move(input));
}

std::vector<Input> Plan(const std::vector<std::string>& paths, const StoreFiles& store,
                        std::vector<Unparsed>& index_problems, IngestCounts& counts,
                        Problems& problems) {
  std::vector<Input> inputs;
  for (const std::string& path : paths) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
      problems.NotRead(path, std::string("stat: ") + std::strerror(errno));
      counts.unreadable = true;
    } else if (S_ISDIR(info.st_mode)) {
      Input input{.file = path};
      if (std::optional<FbbStoreLayout> layout = FindFbbStore(path)) {
        input.fbb = std::make_unique<FbbStoreReader>(*layout, index_problems);
        input.size = BytesOf(*input.fbb);
        input.index = layout->index;
        inputs.push_back(std::move(input));
      } else if (std::optional<BpqStoreLayout> layout = FindBpqStore(path)) {
        input.bpq = std::make_unique<BpqStoreReader>(*layout, index_problems);
        input.size = BytesOf(*input.bpq);
        input.index = layout->index;
        inputs.push_back(std::move(input));
      } else {
        FilesUnder(path, store, inputs, counts, problems);
      }
    } else if (S_ISREG(info.st_mode)) {
      if (store.Holds(path)) {
        problems.NotRead(path, "the store itself, or a file SQLite keeps beside it");
        counts.unreadable = true;
        continue;
      }
      inputs.push_back({.file = path, .size = static_cast<std::uint64_t>(info.st_size)});
    } else {
      problems.NotRead(path, "not a regular file or a directory");
      counts.unreadable = true;
    }
  }
  return inputs;
}

class Run {
 public:
  Run(PathStore& store, std::int64_t now, Problems& problems, IngestCounts& counts,
      ProgressBar& bar, Progress& progress)
      : store_(store),
        now_(now),
        problems_(problems),
        counts_(counts),
        bar_(bar),
        progress_(progress) {}

  void Export(const Input& input) {
    ReadFile(input.file, [&](IngestCounts& file_counts, Problems& file_problems) {
      ExportReader reader(input.file);
      std::vector<ReadProblem> read_problems;
      while (true) {
        const bool more = reader.Next(message_, read_problems);
        for (const ReadProblem& problem : read_problems) {
          file_problems.NotUnderstood(input.file, problem.line, problem.why);
        }
        read_problems.clear();
        if (!more) break;
        Keep(input.file, file_counts, file_problems);
        progress_.bytes_done = done_bytes_ + reader.consumed();
        bar_.Update(progress_);
      }
    });
    done_bytes_ += input.size;
    ++progress_.files_done;
  }

  // A board's store, one file a message.
  template <typename Reader>
  void Store(const Reader& reader) {
    for (const typename Reader::Entry& entry : reader.entries()) {
      ReadFile(entry.file, [&](IngestCounts& file_counts, Problems& file_problems) {
        Reader::Read(entry, message_);
        Keep(entry.file, file_counts, file_problems);
      });
      done_bytes_ += entry.size;
      ++progress_.files_done;
      progress_.bytes_done = done_bytes_;
      bar_.Update(progress_);
    }
  }

 private:
  // Reads one file in a savepoint of its own: what it gave is kept whole, or, when it cannot be
  // read to its end, dropped and the file recorded as unreadable.
  template <typename Reading>
  void ReadFile(const std::string& file, Reading&& reading) {
    // A file read whole before and not changed since has nothing new: an archive that grows
    // is read again each day, and only its new files need reading.
    std::optional<PathStore::FileState> state;
    struct stat info;
    if (::stat(file.c_str(), &info) == 0) {
      state = PathStore::FileState{
          fs::absolute(file).lexically_normal().string(), static_cast<std::int64_t>(info.st_size),
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
      if (store_.ReadBefore(*state)) {
        ++counts_.unchanged;
        return;
      }
    }
    IngestCounts file_counts;
    Problems file_problems;
    store_.BeginFile();
    try {
      reading(file_counts, file_problems);
    } catch (const ReadError& error) {
      store_.DropFile();
      store_.BeginFile();
      store_.SetUnreadable(file, error.what());
      store_.EndFile();
      problems_.NotRead(file, error.what());
      counts_.unreadable = true;
      return;
    }
    store_.ClearUnreadable(file);
    if (state) store_.MarkRead(*state, now_);
    store_.EndFile();
    ++counts_.files;
    counts_.messages += file_counts.messages;
    counts_.new_messages += file_counts.new_messages;
    counts_.new_paths += file_counts.new_paths;
    counts_.duplicates += file_counts.duplicates;
    counts_.without_routing += file_counts.without_routing;
    problems_.Merge(file_problems);
  }

  void Keep(const std::string& file, IngestCounts& file_counts, Problems& file_problems) {
    ++file_counts.messages;
    if (message_.routing.empty()) {
      ++file_counts.without_routing;
      return;
    }
    MessagePath path = KeyOf(message_);
    // A duplicate needs its routing lines parsed no more: they were when it came first.
    if (store_.Known(path)) {
      ++file_counts.duplicates;
      return;
    }
    unparsed_.clear();
    ReadHops(message_, file, path, unparsed_);
    for (const Unparsed& line : unparsed_) {
      store_.AddUnparsed(line);
      file_problems.NotUnderstood(file, line.line,
                                  "routing line not understood: " + Quoted(line.text));
    }
    switch (store_.Add(path, now_)) {
      case PathStore::Added::kNewMessage:
        ++file_counts.new_messages;
        ++file_counts.new_paths;
        break;
      case PathStore::Added::kNewPath:
        ++file_counts.new_paths;
        break;
      case PathStore::Added::kDuplicate:
        ++file_counts.duplicates;
        break;
    }
  }

  PathStore& store_;
  std::int64_t now_;
  Problems& problems_;
  IngestCounts& counts_;
  ProgressBar& bar_;
  Progress& progress_;
  std::uint64_t done_bytes_ = 0;
  RawMessage message_;              // reused from message to message
  std::vector<Unparsed> unparsed_;  // the same
};

// A count and, under it, what it counted by name.
void PrintNamed(std::ostream& out, const char* label, const Named& problems) {
  out << label << problems.count() << "\n";
  for (const std::string& problem : problems.named()) out << "  " << problem << "\n";
  const auto more = problems.count() - static_cast<std::int64_t>(problems.named().size());
  if (more > 0) out << "  and " << more << " more\n";
}

void PrintSummary(std::ostream& out, const IngestCounts& counts, const Problems& problems) {
  out << "files read:        " << counts.files << "\n"
      << "files unchanged:   " << counts.unchanged << "\n"
      << "messages seen:     " << counts.messages << "\n"
      << "new messages:      " << counts.new_messages << "\n"
      << "new paths:         " << counts.new_paths << "\n"
      << "duplicates:        " << counts.duplicates << "\n"
      << "no routing lines:  " << counts.without_routing << "\n";
  PrintNamed(out, "files not read:    ", problems.not_read());
  PrintNamed(out, "not understood:    ", problems.not_understood());
}

}  // namespace

int Ingest(const IngestOptions& options, std::int64_t now, std::ostream& out, std::ostream& err) {
  IngestCounts counts;
  Problems problems;
  ProgressBar bar(err, options.progress);
  NewStoreUndo undo(options.db);  // goes after the store, which is closed by then
  try {
    PathStore store(options.db);
    std::vector<Unparsed> index_problems;
    std::vector<Input> inputs =
        Plan(options.paths, StoreFiles(options.db), index_problems, counts, problems);
    for (const Unparsed& problem : index_problems) {
      store.BeginFile();
      store.SetUnreadable(problem.file, problem.text);
      store.EndFile();
      problems.NotRead(problem.file, problem.text);
      counts.unreadable = true;
    }
    // An index read whole again is no longer one that could not be read.
    for (const Input& input : inputs) {
      if (input.index.empty() ||
          std::any_of(index_problems.begin(), index_problems.end(),
                      [&](const Unparsed& problem) { return problem.file == input.index; })) {
        continue;
      }
      store.BeginFile();
      store.ClearUnreadable(input.index);
      store.EndFile();
    }
    Progress progress;
    for (const Input& input : inputs) {
      progress.files += input.Files();
      progress.bytes += input.size;
    }
    Run run(store, now, problems, counts, bar, progress);
    for (const Input& input : inputs) {
      if (input.fbb) {
        run.Store(*input.fbb);
      } else if (input.bpq) {
        run.Store(*input.bpq);
      } else {
        run.Export(input);
      }
    }
    store.Finish();
  } catch (const std::exception& error) {
    bar.Erase();
    err << "trackr-paths: error: " << error.what() << "\n";
    return 1;
  }
  bar.Erase();
  PrintSummary(out, counts, problems);
  // A new store that no file was read into is no store worth keeping: it is made anew by the
  // next run, when the PATH is right. One with something in it is kept, or every run would read
  // all again for one file it cannot read.
  if (!counts.unreadable || counts.files > 0) undo.Keep();
  return counts.unreadable ? 1 : 0;
}

int RunIngest(const IngestOptions& options) {
  return Ingest(options, static_cast<std::int64_t>(std::time(nullptr)), std::cout, std::cerr);
}

}  // namespace paths
