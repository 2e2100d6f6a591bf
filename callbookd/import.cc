/*
 * Fills the store from CSV files and FCC ULS dumps and words the result. Import recognises every
 * source, gathers the active licence identifiers from the header files into one set, then puts the
 * call signs of the other files into a single batch and commits it. The loaders share LineReader
 * and Progress, whose count supplies the line numbers in the report. A malformed line goes to
 * CountBad and reading continues, while a file that cannot be read or recognised ends the import
 * with an exception. FormatReport turns the collected counts into text.
 */
#include "callbookd/import.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "base/ascii.h"

namespace callbookd {

namespace {

constexpr std::uint64_t kProgressEvery = 100000;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines of a file without their LF or CR LF, read into one reused buffer.
class LineReader {
 public:
  explicit LineReader(const std::string& path)
      : path_(path), file_(std::fopen(path.c_str(), "rb")) {
    // Throwing from the constructor means the destructor does not run, so fclose never sees a null
    // file.
    if (file_ == nullptr) throw std::runtime_error("open(" + path + "): " + std::strerror(errno));
  }
  ~LineReader() {
    // getline allocates and grows this buffer with malloc and realloc, hence free; it is still
    // null if no line was read.
    std::free(buffer_);
    std::fclose(file_);
  }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The view points into the reused buffer, so it and any field cut from it hold only until the
  // next call. At the end of the file `line` is left as it was.
  bool Next(std::string_view& line) {
    errno = 0;
    ssize_t length = ::getline(&buffer_, &capacity_, file_);
    if (length < 0) {
      // getline returns -1 both at the end and on an error; ferror tells them apart, so a failed
      // read is not taken for a short file.
      if (std::ferror(file_)) {
        throw std::runtime_error("read(" + path_ + "): " + std::strerror(errno));
      }
      return false;
    }
    auto size = static_cast<std::size_t>(length);
    // The LF goes first, then one CR before it. A last line without LF is returned like the
    // others.
    if (size > 0 && buffer_[size - 1] == '\n') --size;
    if (size > 0 && buffer_[size - 1] == '\r') --size;
    line = std::string_view(buffer_, size);
    return true;
  }

 private:
  std::string path_;
  std::FILE* file_;
  char* buffer_ = nullptr;
  std::size_t capacity_ = 0;
};

// A line count on the terminal while a large file loads, wiped when the file is done.
class Progress {
 public:
  Progress(std::ostream* out, const std::string& path) : out_(out), path_(path) {}
  ~Progress() {
    if (width_ > 0) *out_ << '\r' << std::string(width_, ' ') << '\r' << std::flush;
  }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  std::uint64_t lines() const { return lines_; }

  // To be called once for each line read, blank and bad ones included, because lines() serves as
  // the line number in reports. Without a stream it still counts.
  void Line() {
    if (++lines_ % kProgressEvery != 0 || out_ == nullptr) return;
    std::string text = path_ + ": " + std::to_string(lines_) + " lines";
    // The count only grows, so each text covers the one before it and the latest width is enough
    // for the wiping.
    width_ = text.size();
    *out_ << '\r' << text << std::flush;
  }

 private:
  std::ostream* out_;
  std::string path_;
  std::uint64_t lines_ = 0;
  std::size_t width_ = 0;
};

std::string_view Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t");
  // `end` is the last character kept, hence the + 1: " W1AW " has begin 1 and end 4, giving 4
  // characters.
  return text.substr(begin, end - begin + 1);
}

// Checks the characters only, not the shape of a call sign: either letter case passes, and so does
// a lone "/".
bool IsCallSign(std::string_view call) {
  if (call.empty()) return false;
  for (char c : call) {
    bool fits = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '/' || c == '-';
    if (!fits) return false;
  }
  return true;
}

// The first `count` fields of a delimited line; false when it has fewer.
bool SplitFields(std::string_view line, char delimiter, std::string_view* fields,
                 std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t end = line.find(delimiter);
    fields[i] = line.substr(0, end);
    if (end == std::string_view::npos) {
      line = {};
      // The slots after this one keep what they held, perhaps views of an earlier line. On false a
      // caller may therefore look at the first field only, which is set even for an empty line.
      if (i + 1 < count) return false;
    } else {
      line.remove_prefix(end + 1);
    }
  }
  return true;
}

std::optional<std::uint64_t> SystemId(std::string_view text) {
  text = Trim(text);
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // The whole text has to be digits: "12x" stops early, a sign is not accepted, and a number
  // beyond 64 bits sets the error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return id;
}

// The fields of one CSV record as RFC 4180 writes them: a field in double quotes may hold
// commas, and "" inside it stands for one quote; blanks around a field are dropped. Nothing when
// a quote is left open or text follows a closing quote.
std::optional<std::vector<std::string>> CsvFields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  // Each pass reads one field and leaves `at` on the comma after it or at the end of the line. A
  // trailing comma thus yields one more, empty field: "W1AW," has two.
  while (true) {
    while (at < line.size() && line[at] == ' ') ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      ++at;
      while (true) {
        if (at >= line.size()) return std::nullopt;  // the quote never closes
        if (line[at] == '"') {
          // A doubled quote is tested before a closing one, so "a""b" in quotes reads as a"b
          // instead of ending after the a.
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += line[at++];
      }
      while (at < line.size() && line[at] == ' ') ++at;
      if (at < line.size() && line[at] != ',') return std::nullopt;
    } else {
      std::size_t comma = line.find(',', at);
      std::string_view raw =
          line.substr(at, comma == std::string_view::npos ? line.npos : comma - at);
      if (raw.find('"') != std::string_view::npos) return std::nullopt;
      // Only an unquoted field is trimmed; blanks inside quotes are kept.
      field = std::string(Trim(raw));
      at += raw.size();
    }
    fields.push_back(std::move(field));
    if (at >= line.size()) return fields;
    ++at;  // the comma
  }
}

// The two fields of a CSV record; nothing when there are exactly two, else why not.
std::optional<std::string> SplitCsvPair(std::string_view line, std::string& first,
                                        std::string& second) {
  auto fields = CsvFields(line);
  if (!fields) return "a quote is left open, or text follows a closing quote";
  if (fields->size() != 2) {
    return std::to_string(fields->size()) + (fields->size() == 1 ? " field" : " fields") +
           ", not 2 (call,first_name)";
  }
  // Reached only with two fields; on a failure `first` and `second` keep their former values.
  first = std::move((*fields)[0]);
  second = std::move((*fields)[1]);
  return std::nullopt;
}

// Why a call and a name make no entry; nothing when they make one. The bytes themselves are
// not quoted: they may be control bytes, which would reach the terminal.
const char* WhyNoEntry(std::string_view call, std::string_view name) {
  if (call.empty()) return "no call sign";
  if (!IsCallSign(call)) {
    return "the call sign holds a character other than a letter, a digit, / or -";
  }
  if (name.empty()) return "no first name";
  if (!IsFirstName(name)) return "the first name holds a control byte";
  return nullptr;
}

bool IsCsvHeader(std::string_view line) {
  std::string first, second;
  // SplitCsvPair returns the reason for a failure, so the `!` means that it succeeded. Letter case
  // does not matter, and the names may be quoted.
  return !SplitCsvPair(line, first, second) && trackr::AsciiUpperCase(first) == "CALL" &&
         trackr::AsciiUpperCase(second) == "FIRST_NAME";
}

void CountBad(SourceReport& report, std::uint64_t line_number, std::string_view why) {
  ++report.bad;
  // Every bad line is counted but only the first kBadLinesNamed are kept, so a file full of them
  // does not fill memory with reasons.
  if (report.first_bad_lines.size() < kBadLinesNamed) {
    report.first_bad_lines.push_back({line_number, std::string(why)});
  }
}

// Opens the file for its first line alone, and the loaders open it again from the start, so a
// source must be readable twice, which a pipe is not. An empty file falls through to the
// exception.
SourceKind Recognise(const std::string& path) {
  LineReader reader(path);
  std::string_view line;
  if (reader.Next(line)) {
    if (line.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
      line.remove_prefix(kByteOrderMark.size());
    }
    if (line.substr(0, 3) == "EN|") return SourceKind::kUlsEntities;
    if (line.substr(0, 3) == "HD|") return SourceKind::kUlsHeaders;
    if (IsCsvHeader(line)) return SourceKind::kCsv;
  }
  throw std::runtime_error("import(" + path +
                           "): neither a CSV with the header line call,first_name nor an FCC "
                           "ULS EN.dat or HD.dat");
}

using ActiveSet = std::unordered_set<std::uint64_t>;

void ReadHeaders(SourceReport& report, ActiveSet& active, std::ostream* progress) {
  LineReader reader(report.path);
  Progress shown(progress, report.path);
  std::string_view line;
  std::string_view fields[6];
  while (reader.Next(line)) {
    shown.Line();
    if (Trim(line).empty()) continue;
    // The record type is tested before this result, so a short line of another type is reported by
    // its type and not by its length.
    const bool split = SplitFields(line, '|', fields, 6);
    std::optional<std::uint64_t> id;
    if (fields[0] != "HD") {
      CountBad(report, shown.lines(), "not an HD record");
      continue;
    }
    if (!split) {
      CountBad(report, shown.lines(), "fewer than 6 fields");
      continue;
    }
    if (!(id = SystemId(fields[1]))) {
      CountBad(report, shown.lines(), "no system identifier (a number) in field 2");
      continue;
    }
    // A licence that is not active is passed over without counting as bad. The set is shared by
    // all header files, so an identifier met twice counts once in `loaded`.
    if (Trim(fields[5]) == "A" && active.insert(*id).second) ++report.loaded;
  }
}

// A null `active` loads every well-formed record; an empty set is different and lets none through.
void LoadEntities(SourceReport& report, const ActiveSet* active, Store::Batch& batch,
                  std::ostream* progress) {
  LineReader reader(report.path);
  Progress shown(progress, report.path);
  report.filtered = active != nullptr;
  std::string_view line;
  std::string_view fields[9];
  while (reader.Next(line)) {
    shown.Line();
    if (Trim(line).empty()) continue;
    const bool split = SplitFields(line, '|', fields, 9);
    if (fields[0] != "EN") {
      CountBad(report, shown.lines(), "not an EN record");
      continue;
    }
    if (!split) {
      CountBad(report, shown.lines(), "fewer than 9 fields");
      continue;
    }
    std::string_view call = Trim(fields[4]);
    std::string_view name = Trim(fields[8]);
    // Comes before the licence check, so a malformed record counts as bad even when its licence is
    // not active.
    if (const char* why = WhyNoEntry(call, name)) {
      CountBad(report, shown.lines(), why);
      continue;
    }
    if (active != nullptr) {
      // The identifier matters only for filtering; without a set, a record lacking one is still
      // loaded.
      std::optional<std::uint64_t> id = SystemId(fields[1]);
      if (!id) {
        CountBad(report, shown.lines(), "no system identifier (a number) in field 2");
        continue;
      }
      if (active->count(*id) == 0) {
        ++report.inactive;
        continue;
      }
    }
    batch.Put(call, name);
    // Counts records put, so a call sign that occurs twice counts twice.
    ++report.loaded;
  }
}

void LoadCsv(SourceReport& report, Store::Batch& batch, std::ostream* progress) {
  LineReader reader(report.path);
  Progress shown(progress, report.path);
  std::string_view line;
  reader.Next(line);  // the header, seen by Recognise
  shown.Line();
  std::string call, name;
  while (reader.Next(line)) {
    shown.Line();
    if (Trim(line).empty()) continue;
    if (std::optional<std::string> why = SplitCsvPair(line, call, name)) {
      CountBad(report, shown.lines(), *why);
      continue;
    }
    if (const char* why = WhyNoEntry(call, name)) {
      CountBad(report, shown.lines(), why);
      continue;
    }
    batch.Put(call, name);
    ++report.loaded;
  }
}

std::string Counted(std::uint64_t count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace

ImportReport Import(Store& store, const std::vector<std::string>& sources, std::ostream* progress) {
  ImportReport report;
  // Kept apart from the set's contents: header files without a single active licence must still
  // filter out every entity, which testing the set for emptiness would miss.
  bool any_headers = false;
  // Every source is recognised before anything is written, so a wrong file name costs nothing.
  for (const std::string& path : sources) {
    SourceReport source;
    source.path = path;
    source.kind = Recognise(path);
    any_headers = any_headers || source.kind == SourceKind::kUlsHeaders;
    report.sources.push_back(std::move(source));
  }

  ActiveSet active;
  // This pass has to finish before any entity is loaded, since a licence may stand in any of the
  // header files.
  for (SourceReport& source : report.sources) {
    if (source.kind == SourceKind::kUlsHeaders) ReadHeaders(source, active, progress);
  }

  Store::Batch batch(store);
  for (SourceReport& source : report.sources) {
    if (source.kind == SourceKind::kCsv) {
      LoadCsv(source, batch, progress);
    } else if (source.kind == SourceKind::kUlsEntities) {
      LoadEntities(source, any_headers ? &active : nullptr, batch, progress);
    }
    // For header files `loaded` counts licences, not call signs, so it stays out of the total;
    // their bad lines do count.
    if (source.kind != SourceKind::kUlsHeaders) report.loaded += source.loaded;
    report.bad += source.bad;
  }
  // An exception from a loader leaves the function before this point, so nothing is committed from
  // a partly read set of sources.
  batch.Commit();
  return report;
}

std::string BadLines(const SourceReport& source) {
  return Counted(source.bad, "bad line") + " skipped";
}

// "  line 3: no call sign", one line for each of the first few, so they can be found and mended.
std::string NamedBadLines(const SourceReport& source) {
  std::string text;
  for (const BadLine& bad : source.first_bad_lines) {
    text += "  line " + std::to_string(bad.number) + ": " + bad.why + "\n";
  }
  // With 7 bad lines and 5 named, this adds "and 2 more".
  if (source.bad > source.first_bad_lines.size()) {
    text += "  and " + std::to_string(source.bad - source.first_bad_lines.size()) + " more\n";
  }
  return text;
}

std::string FormatReport(const ImportReport& report) {
  std::string text;
  for (const SourceReport& source : report.sources) {
    if (source.kind == SourceKind::kUlsHeaders) {
      text += "read " + Counted(source.loaded, "active licence") + " from " + source.path + " (" +
              BadLines(source) + ")\n" + NamedBadLines(source);
      continue;
    }
    // Shown whenever the filter was in force, even as "0 not active", which tells a filtered load
    // from an unfiltered one.
    std::string inactive = source.filtered ? std::to_string(source.inactive) + " not active, " : "";
    text += "loaded " + Counted(source.loaded, "call sign") + " from " + source.path + " (" +
            inactive + BadLines(source) + ")\n" + NamedBadLines(source);
  }
  text += "loaded " + Counted(report.loaded, "call sign") + " in total (" +
          Counted(report.bad, "bad line") + " skipped)\n";
  return text;
}

}  // namespace callbookd
