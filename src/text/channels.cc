#include "text/channels.h"

#include <algorithm>
#include <new>
#include <optional>

#include "platform/run_error.h"
#include "text/dos_names.h"
#include "text/new_names.h"

namespace trackr {

namespace {

// What each operation says it could not do, in the context of a failure.
constexpr char kCannotOpenForReading[] = "cannot open for reading";
constexpr char kCannotOpenForWriting[] = "cannot open for writing";
constexpr char kCannotOpenForAppending[] = "cannot open for appending";
constexpr char kCannotRead[] = "cannot read";
constexpr char kCannotWrite[] = "cannot write";
constexpr char kCannotClose[] = "cannot close after writing (the writes may not have reached it)";
constexpr char kCannotExamine[] = "cannot examine";
constexpr char kCannotSearch[] = "cannot search its directory";
constexpr char kCannotDelete[] = "cannot delete";
constexpr char kCannotRename[] = "cannot rename";
constexpr char kCannotSync[] = "cannot put on the disk (sync)";
constexpr char kCannotCutBack[] = "cannot cut back to where the run began (what it wrote stays)";
constexpr char kLineTooLong[] = "a line longer than 32767 bytes";
constexpr char kDataEnded[] = "the data ends where a line was expected";
static_assert(kMaxTextLength == 32767);

// Runs `step`; a failure in it is described as `operation` on `file`, unless a layer below has
// said more. `file` must outlive the step.
template <typename Step>
decltype(auto) Described(std::string_view file, const char* operation, Step&& step) {
  try {
    return step();
  } catch (RunError& error) {
    error.Describe(file, operation);
    throw;
  }
}

}  // namespace

// The names a table resolves are few (a run's are its input, replies, log, parameter and error
// files); past this many the kept ones are dropped and resolved again as they come.
constexpr std::size_t kResolvedNames = 16;

Channels::Channels(FileSystem& files) : files_(files) {}

Channels::~Channels() {
  try {
    CloseAll();
  } catch (const RunError&) {
    // Nobody is left to tell.
  } catch (const std::bad_alloc&) {
  }
}

Channels::Channel& Channels::SlotFor(int channel) {
  if (channel < 1 || channel > kMaxChannel) throw RunError(codes::kBadFileNumber);
  return channels_[channel];
}

Channels::Channel& Channels::OpenedChannel(int channel) {
  Channel& slot = SlotFor(channel);
  if (slot.mode == Mode::kClosed) throw RunError(codes::kBadFileNumber);
  return slot;
}

bool Channels::IsOpenElsewhere(const FileIdentity& identity, Mode mode) const {
  for (unsigned open = open_channels_; open != 0; open &= open - 1) {
    const Channel& other = channels_[static_cast<std::size_t>(__builtin_ctz(open))];
    if (other.identity != identity) continue;
    if (mode != Mode::kInput || other.mode != Mode::kInput) return true;
  }
  return false;
}

void Channels::KeepListings() { files_.KeepListings(true); }

// DOS refuses wildcards and empty names in an open. A directory is found as it stands on disk
// in any letter case; the run's names do not move, so that is done once for each name.
const Channels::ResolvedName& Channels::Resolve(const Text& name, bool anew, bool& was_kept,
                                                std::size_t& hint) {
  // A channel is opened under one name over and over (the reply file, the log): the name it
  // was last opened under is asked first.
  auto kept =
      hint < resolved_.size() && resolved_[hint].name == name
          ? resolved_.begin() + static_cast<std::ptrdiff_t>(hint)
          : std::find_if(resolved_.begin(), resolved_.end(),
                         [&](const ResolvedName& resolved) { return resolved.name == name; });
  was_kept = kept != resolved_.end() && !anew;
  if (was_kept) {
    hint = static_cast<std::size_t>(kept - resolved_.begin());
    return *kept;
  }
  SplitName split = SplitPath(name);
  if (split.name.empty() || HasWildcards(split.name)) throw RunError(codes::kFileNotFound);
  std::string directory = ResolveDirectory(files_, split.directory);
  std::string path = JoinPath(directory, split.name);
  if (kept == resolved_.end()) {
    if (resolved_.size() == kResolvedNames) resolved_.clear();
    kept = resolved_.insert(resolved_.end(), ResolvedName{name, {}, {}, {}});
  }
  kept->directory = std::move(directory);
  kept->bare = std::move(split.name);
  kept->path = std::move(path);
  hint = static_cast<std::size_t>(kept - resolved_.begin());
  return *kept;
}

// The open and the checks every channel kind shares. The name is tried as given first: the
// board and the run itself write the names so, and then one open and one fstat are the whole
// cost. Otherwise the entry is looked for in any letter case and examined before it is opened.
// The read-only test is made here rather than left to the OS, because on DOS it holds for every
// user.
Channels::OpenedFile Channels::OpenChecked(const Text& name, int channel, Mode mode) {
  if (SlotFor(channel).mode != Mode::kClosed) throw RunError(codes::kFileAlreadyOpen);
  bool kept = false;
  std::size_t& hint = channels_[channel].resolved_hint;
  const ResolvedName* resolved = &Resolve(name, false, kept, hint);
  const OpenMode open_mode = mode == Mode::kInput    ? OpenMode::kRead
                             : mode == Mode::kOutput ? OpenMode::kTruncateCreate
                                                     : OpenMode::kReadWriteCreate;
  // Emptying a file waits for the checks, so an output open always takes the careful way.
  if (mode != Mode::kOutput) {
    if (auto file = files_.OpenIfPresent(resolved->path, open_mode)) {
      FileStat stat = file->Stat();
      CheckOpenable(stat, mode);
      return {std::move(file), std::move(stat), false, resolved->path};
    }
  }
  // The careful way starts from the directory as it stands now.
  if (kept) resolved = &Resolve(name, true, kept, hint);
  std::string path = resolved->path;
  auto existing = FindEntryWithStat(files_, resolved->directory, resolved->bare);
  if (existing) {
    if (!existing->stat) throw RunError(codes::kFileNotFound);
    CheckOpenable(*existing->stat, mode);
    path = std::move(existing->path);
  } else if (mode == Mode::kInput) {
    throw RunError(codes::kFileNotFound);
  }
  auto file = files_.Open(path, open_mode);
  const bool created = file->Created();
  try {
    FileStat stat = file->Stat();
    return {std::move(file), std::move(stat), created, std::move(path)};
  } catch (...) {
    // Left behind, the empty file would pass for one that holds what it should: a log without
    // its header, a reply file without the reply. The handle is not asked again for the
    // identity, whose fstat has just failed: the open that made the file knows it is its own,
    // as no file had the name a moment ago.
    if (created) RemoveMadeFile(files_, path);
    throw;
  }
}

void Channels::CheckOpenable(const FileStat& stat, Mode mode) const {
  if (stat.kind != EntryKind::kRegular) throw RunError(codes::kPathFileAccess, "not a file");
  // On DOS the attribute holds for everyone, root too: the reason is the attribute's own.
  if (mode != Mode::kInput && stat.read_only) {
    throw RunError(codes::kPathFileAccess, "the file is read-only");
  }
  if (IsOpenElsewhere(stat.identity, mode)) throw RunError(codes::kFileAlreadyOpen);
}

// The slot is closed, so Reset left it clean.
Channels::Channel& Channels::Install(int channel, Mode mode, OpenedFile opened) {
  Channel& slot = channels_[channel];
  slot.identity = opened.stat.identity;
  slot.path = std::move(opened.path);
  slot.created = opened.created;
  slot.opened_size = opened.stat.size;
  slot.file = std::move(opened.file);
  slot.mode = mode;
  open_channels_ |= 1u << channel;
  if (mode == Mode::kInput) slot.reader = LineReader(*slot.file);
  return slot;
}

void Channels::OpenForInput(const Text& name, int channel) {
  Described(name, kCannotOpenForReading,
            [&] { Install(channel, Mode::kInput, OpenChecked(name, channel, Mode::kInput)); });
}

void Channels::OpenPathForInput(const std::string& path, int channel) {
  Described(path, kCannotOpenForReading, [&] {
    if (SlotFor(channel).mode != Mode::kClosed) throw RunError(codes::kFileAlreadyOpen);
    if (path.empty()) throw RunError(codes::kFileNotFound);
    OpenedFile opened;
    opened.file = files_.Open(path, OpenMode::kRead);
    opened.stat = opened.file->Stat();
    CheckOpenable(opened.stat, Mode::kInput);
    opened.path = path;
    Install(channel, Mode::kInput, std::move(opened));
  });
}

void Channels::OpenForOutput(const Text& name, int channel) {
  Described(name, kCannotOpenForWriting, [&] {
    Channel& slot = Install(channel, Mode::kOutput, OpenChecked(name, channel, Mode::kOutput));
    slot.appender.StartOutput(*slot.file);
  });
}

void Channels::OpenForAppend(const Text& name, int channel, std::string_view unit_end) {
  Described(name, kCannotOpenForAppending, [&] {
    Channel& slot = Install(channel, Mode::kAppend, OpenChecked(name, channel, Mode::kAppend));
    try {
      slot.appender.StartAppend(*slot.file, slot.opened_size, unit_end);
    } catch (...) {
      Reset(slot);  // a failed open leaves the channel closed
      throw;
    }
  });
}

// Once the data has ended, the file and the place are kept for the input's disposal.
void Channels::NoteEnd(Channel& channel) {
  const auto& end = channel.reader.data_end();
  if (!end || channel.end_noted) return;
  last_input_read_ = InputRead{channel.identity, end->offset, end->at_ctrl_z};
  channel.end_noted = true;
}

bool Channels::CheckedAtEnd(int number) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kBadFileMode);
  try {
    const bool at_end = channel.reader.AtEnd();
    NoteEnd(channel);
    return at_end;
  } catch (RunError& error) {
    error.Describe(channel.path, kCannotRead, channel.lines + 1);
    throw;
  }
}

LineReader Channels::ReaderFromStart(int number) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kBadFileMode);
  return LineReader(*channel.file);
}

Text Channels::ReadLine(int number) {
  Text line;
  ReadLine(number, line);
  return line;
}

void Channels::ReadLineOfAnyLength(int number, Text& line) {
  ReadLineKeeping(number, line, LineReader::LongLines::kKeepFirstPart);
}

void Channels::ReadLineKeeping(int number, Text& line, LineReader::LongLines long_lines) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kInputPastEnd);
  channel.plain_line = false;
  try {
    channel.reader.ReadLine(line, long_lines);
    NoteEnd(channel);
  } catch (RunError& error) {
    NoteEnd(channel);  // a read at the Ctrl-Z meets the end and raises 62
    const int code = error.code();
    error.Describe(channel.path,
                   code == codes::kIllegalFunctionCall ? kLineTooLong
                   : code == codes::kInputPastEnd      ? kDataEnded
                                                       : kCannotRead,
                   channel.lines + 1);
    throw;
  }
  ++channel.lines;
}

std::int64_t Channels::InputOffset(int number) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kBadFileMode);
  return channel.reader.Offset();
}

void Channels::RefuseWrite(int number) {
  OpenedChannel(number);  // raises 52 for a channel that is not open
  throw RunError(codes::kBadFileMode);
}

void Channels::WriteJoinedLine(int number, std::initializer_list<std::string_view> pieces) {
  Channel& channel = WritableChannel(number);
  std::size_t length = 0;
  for (std::string_view piece : pieces) length += piece.size();
  CheckTextLength(length);
  for (std::string_view piece : pieces) channel.appender.Add(piece);
  channel.appender.AddLineEnd();
  if (channel.appender.Full()) Flush(channel);
}

void Channels::Flush(Channel& channel) {
  if (channel.mode == Mode::kInput) return;
  try {
    Described(channel.path, kCannotWrite, [&] { channel.appender.Flush(); });
  } catch (const RunError&) {
    // A refused write closes the channel: nothing more can go to that file. The appender took
    // back what it wrote.
    RemoveIfMade(channel);
    Reset(channel);
    throw;
  }
}

// A file the channel's open made goes again when writing to it fails: left behind, it would pass
// for one that holds what it should.
void Channels::RemoveIfMade(const Channel& channel) {
  if (channel.created) RemoveMadeFile(files_, channel.path, channel.identity);
}

void Channels::CloseChannel(int number) {
  if (number < 1 || number > kMaxChannel) return;
  Channel& channel = channels_[number];
  if (channel.mode == Mode::kClosed) return;
  Flush(channel);
  // A failed close of a file that was written is a failed write (a network file system reports
  // them there); of a file that was read, it loses nothing.
  if (channel.mode != Mode::kInput) {
    try {
      Described(channel.path, kCannotClose, [&] { channel.file->Close(); });
    } catch (...) {
      RemoveIfMade(channel);
      Reset(channel);
      throw;
    }
  }
  Reset(channel);
}

// A closed record, made so in place: the path and the pending output keep their room for the
// next open, so a reply a message costs no regrowth; the input's block does not stay.
void Channels::Reset(Channel& channel) {
  // Only an input's open sets its reader: a closed output's is still the empty one.
  if (channel.mode == Mode::kInput) channel.reader = LineReader();
  channel.mode = Mode::kClosed;
  open_channels_ &= ~(1u << (&channel - channels_.data()));
  channel.file.reset();
  channel.identity = FileIdentity();
  channel.path.clear();
  channel.created = false;
  channel.opened_size = 0;
  channel.end_noted = false;
  channel.lines = 0;
  channel.plain_line = false;
  channel.appender.Clear();
}

void Channels::CloseAll() {
  // Every channel is closed even when one of them fails; the first failure is raised.
  std::optional<RunError> failure;
  for (int number = 1; number <= kMaxChannel; ++number) {
    try {
      CloseChannel(number);
    } catch (const RunError& error) {
      if (!failure) failure = error;
    }
  }
  if (failure) throw *failure;
}

std::int32_t Channels::FileLength(int number) {
  Channel& channel = OpenedChannel(number);
  Flush(channel);
  const std::int64_t size =
      Described(channel.path, kCannotExamine, [&] { return channel.file->Size(); });
  return static_cast<std::int32_t>(std::min<std::int64_t>(size, kLongIntegerMax));
}

std::string_view Channels::FileName(int number) const noexcept {
  if (number < 1 || number > kMaxChannel) return {};
  const Channel& channel = channels_[number];
  return channel.mode == Mode::kClosed ? std::string_view() : channel.path;
}

std::int64_t Channels::LinesRead(int number) const noexcept {
  if (number < 1 || number > kMaxChannel) return 0;
  const Channel& channel = channels_[number];
  return channel.mode == Mode::kClosed ? 0 : channel.lines;
}

Text Channels::FindFirstFile(const Text& name) {
  return Described(name, kCannotSearch, [&] {
    SplitName split = SplitPath(name);
    if (split.name.empty()) return Text();
    auto directory = FindDirectory(files_, split.directory);
    if (!directory) return Text();  // no directory, so no file in it
    auto found = FindNormalFiles(files_, *directory, split.name);
    return found.empty() ? Text() : found.front();
  });
}

bool Channels::HasLfOnlyLineEnds(const Text& name, int number) {
  OpenForInput(name, number);
  Channel& channel = OpenedChannel(number);
  try {
    return Described(channel.path, kCannotRead, [&] { return HoldsLfOnly(channel); });
  } catch (...) {
    Reset(channel);  // read only: nothing to lose
    throw;
  }
}

bool Channels::HoldsLfOnly(Channel& channel) {
  const bool lf_only = channel.reader.LfOnlyLineEnds();
  NoteEnd(channel);
  Reset(channel);  // read only: nothing to lose
  return lf_only;
}

Channels::Standing Channels::CompareWithRead(const Text& name, int number, const InputRead& read) {
  OpenForInput(name, number);
  Channel& channel = OpenedChannel(number);
  Standing standing =
      Described(channel.path, kCannotRead, [&] { return StandingOf(channel, read); });
  CloseChannel(number);
  return standing;
}

Channels::Standing Channels::StandingOf(Channel& channel, const InputRead& read) {
  Standing standing = Standing::kAsRead;
  const std::int64_t size = channel.opened_size;
  if (channel.identity != read.identity) {
    standing = Standing::kReplaced;
  } else if (!read.at_ctrl_z) {
    if (size > read.data_end) standing = Standing::kGrown;
  } else {
    // Padding after the Ctrl-Z, as DOS programs left it, is no data.
    std::string block(LineReader::kBlockSize, '\0');
    for (std::int64_t at = read.data_end; at < size && standing == Standing::kAsRead;) {
      std::size_t got = channel.file->ReadAt(at, block.data(), block.size());
      if (got == 0) break;
      std::string_view bytes(block.data(), got);
      if (bytes.find_first_not_of(std::string_view("\x1a\r\n", 3)) != bytes.npos) {
        standing = Standing::kDataAfterCtrlZ;
      }
      at += static_cast<std::int64_t>(got);
    }
  }
  return standing;
}

Text Channels::SetAside(const Text& name, const std::string& suffix) {
  return Described(name, kCannotRename, [&] { return RenameAside(name, suffix); });
}

Text Channels::RenameAside(const Text& name, const std::string& suffix) {
  SplitName split = SplitPath(name);
  std::string directory = ResolveDirectory(files_, split.directory);
  auto entry = split.name.empty() ? std::nullopt : FindEntry(files_, directory, split.name);
  if (!entry) throw RunError(codes::kFileNotFound);
  return FirstFreeName(
      JoinPath(directory, SplitPath(*entry).name + suffix),
      [&](const std::string& path) { return files_.RenameNoReplace(*entry, path); });
}

void Channels::SyncFile(const Text& name, int number) {
  OpenForInput(name, number);
  Channel& channel = OpenedChannel(number);
  try {
    Described(channel.path, kCannotSync, [&] { channel.file->Sync(); });
  } catch (...) {
    Reset(channel);
    throw;
  }
  CloseChannel(number);
}

Channels::AppendMark Channels::MarkForAppend(const Text& name, int number,
                                             std::string_view unit_end) {
  if (FindFirstFile(name).empty()) return {};
  OpenForInput(name, number);
  Channel& channel = OpenedChannel(number);
  AppendMark mark;
  try {
    Described(channel.path, kCannotRead, [&] {
      mark.part = PartAnAppendReplaces(*channel.file, channel.opened_size, unit_end);
    });
  } catch (...) {
    Reset(channel);  // read only: nothing to lose
    throw;
  }
  mark.identity = channel.identity;
  CloseChannel(number);
  return mark;
}

// Opened as for appending, so every check of an open holds; the bytes an append wrote over go
// back after the cut, as the appender puts them back after a failed write.
void Channels::CutBack(const Text& name, int number, const AppendMark& mark) {
  Described(name, kCannotCutBack, [&] {
    if (FindFirstFile(name).empty()) return;  // nothing the run wrote is left under the name
    if (mark.identity.empty()) return Delete(name);
    Channel& channel = Install(number, Mode::kAppend, OpenChecked(name, number, Mode::kAppend));
    try {
      if (channel.identity == mark.identity) {
        channel.file->Truncate(mark.part.from);
        if (!mark.part.bytes.empty()) channel.file->WriteAt(mark.part.from, mark.part.bytes);
      }
    } catch (...) {
      Reset(channel);
      throw;
    }
    CloseChannel(number);
  });
}

void Channels::DeleteFiles(const Text& name) {
  Described(name, kCannotDelete, [&] { Delete(name); });
}

void Channels::Delete(const Text& name) {
  SplitName split = SplitPath(name);
  std::string directory = ResolveDirectory(files_, split.directory);
  // A file named exactly is deleted even when its name starts with ".": the run has just
  // answered it, and leaving it would answer it again next time.
  // Each file as finding it looked at it: a moment before its removal.
  auto found = split.name.empty() ? std::vector<NormalFile>()
                                  : FindNormalFilesWithStats(files_, directory, split.name,
                                                             HiddenFiles::kKeptWhenNamedExactly);
  if (found.empty()) throw RunError(codes::kFileNotFound);
  for (const auto& [entry, stat] : found) {
    if (IsOpenElsewhere(stat.identity, Mode::kOutput)) throw RunError(codes::kFileAlreadyOpen);
    if (stat.read_only) throw RunError(codes::kPathFileAccess, "the file is read-only");
    files_.Remove(JoinPath(directory, entry));
  }
}

}  // namespace trackr
