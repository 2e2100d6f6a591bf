#include "text/channels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>

#include "platform/run_error.h"
#include "text/dos_names.h"

namespace trackr {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr std::size_t kReadBlock = 64 * 1024;
// Output is gathered and written in one call per close, unless it grows beyond this.
constexpr std::size_t kWriteBlock = 64 * 1024;
constexpr std::int64_t kCtrlZWindow = 128;
// How far back an append looks for the end of the last whole unit, behind a part of one.
constexpr std::int64_t kFragmentWindow = 64 * 1024;
// Taking back what a failed write wrote is tried this often, at once, before it is given up.
constexpr int kCutBackAttempts = 3;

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

// A table, so the scan over plain bytes costs one look-up a byte.
constexpr std::array<bool, 256> kLineControl = [] {
  std::array<bool, 256> table{};
  for (char byte : {'\r', '\n', '\0', kCtrlZ}) table[static_cast<unsigned char>(byte)] = true;
  return table;
}();

bool IsLineControl(char byte) { return kLineControl[static_cast<unsigned char>(byte)]; }

// The first line control byte in [scan, stop), or stop. Every line control byte is below 20h,
// and text rarely holds any such byte: eight bytes at a time are cleared with one test.
const char* FindLineControl(const char* scan, const char* const stop) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHighs = 0x8080808080808080u;
  while (stop - scan >= 8) {
    std::uint64_t word;
    std::memcpy(&word, scan, sizeof word);
    // Nonzero exactly when some byte is below 20h.
    if (((word - 0x20 * kOnes) & ~word & kHighs) != 0) {
      for (int i = 0; i < 8; ++i) {
        if (IsLineControl(scan[i])) return scan + i;
      }
    }
    scan += 8;
  }
  while (scan != stop && !IsLineControl(*scan)) ++scan;
  return scan;
}

// The offset in the file of the byte at `next` in an input channel's buffer.
std::int64_t OffsetOf(std::int64_t position, const std::string& buffer, std::size_t next) {
  return position - static_cast<std::int64_t>(buffer.size()) + static_cast<std::int64_t>(next);
}

// The bytes of a file from `end - length` (or its start) up to `end`; fewer when it ends sooner.
std::string ReadBefore(FileHandle& file, std::int64_t end, std::int64_t length) {
  const std::int64_t start = std::max<std::int64_t>(end - length, 0);
  std::string bytes(static_cast<std::size_t>(end - start), '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    std::size_t count =
        file.ReadAt(start + static_cast<std::int64_t>(got), bytes.data() + got, bytes.size() - got);
    if (count == 0) break;
    got += count;
  }
  bytes.resize(got);
  return bytes;
}

// Where the last whole unit in `data` ends, or npos: after its last CR LF, or for a unit end
// line after CR LF, that line, CR LF (the line and CR LF alone when `data` starts the file).
std::size_t LastUnitEnd(std::string_view data, bool from_start, std::string_view unit_end) {
  constexpr std::string_view kLineEnd = "\r\n";
  if (unit_end.empty()) {
    std::size_t at = data.rfind(kLineEnd);
    return at == std::string_view::npos ? at : at + kLineEnd.size();
  }
  for (std::size_t at = data.rfind(unit_end); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : data.rfind(unit_end, at - 1)) {
    const std::size_t after = at + unit_end.size();
    const bool starts_line = at >= 2 ? data.substr(at - 2, 2) == kLineEnd : from_start && at == 0;
    if (starts_line && data.substr(after, 2) == kLineEnd) return after + kLineEnd.size();
  }
  return std::string_view::npos;
}

// Adds `count` bytes to a line that is at most kMaxTextLength long. Past that length the line
// raises 5, or with `keep_first_part` keeps its first kMaxTextLength bytes.
void AddToLine(std::string& line, const char* bytes, std::size_t count, bool keep_first_part) {
  if (keep_first_part) count = std::min(count, kMaxTextLength - line.size());
  line.append(bytes, count);
  CheckTextLength(line.size());
}

}  // namespace

struct Channels::Channel {
  Mode mode = Mode::kClosed;
  std::unique_ptr<FileHandle> file;
  std::string identity;
  std::string path;  // as opened, for the context of a failure
  // Output: the path of the file this channel's open made, which goes again when writing to it
  // fails; empty when the file was there before.
  std::string created_path;
  std::int64_t position = 0;  // next byte to read, or where pending output goes
  // Output: the file as it was opened, so a failed write can leave it so. `kept` holds the bytes
  // that writing replaces: from the Ctrl-Z where appending began to the end of the file.
  std::int64_t start_length = 0;
  std::string kept;
  // Input: bytes read ahead, from offset `next` on. Output: bytes not yet written.
  std::string buffer;
  std::size_t next = 0;
  bool ended = false;  // input only: the physical end or a Ctrl-Z was met
  std::int64_t lines = 0;  // input only: the lines read
};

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
  if (!channels_[channel]) channels_[channel] = std::make_unique<Channel>();
  return *channels_[channel];
}

Channels::Channel& Channels::OpenedChannel(int channel) {
  Channel& slot = SlotFor(channel);
  if (slot.mode == Mode::kClosed) throw RunError(codes::kBadFileNumber);
  return slot;
}

bool Channels::IsOpenElsewhere(const std::string& identity, Mode mode) const {
  for (const auto& other : channels_) {
    if (!other || other->mode == Mode::kClosed || other->identity != identity) continue;
    if (mode != Mode::kInput || other->mode != Mode::kInput) return true;
  }
  return false;
}

// The open and the checks every channel kind shares. The name is tried as given first: the
// board and the run itself write the names so, and then one open and one fstat are the whole
// cost. Otherwise the entry is looked for in any letter case and examined before it is opened.
// The read-only test is made here rather than left to the OS, because on DOS it holds for every
// user.
Channels::OpenedFile Channels::OpenChecked(const Text& name, int channel, Mode mode) {
  if (SlotFor(channel).mode != Mode::kClosed) throw RunError(codes::kFileAlreadyOpen);
  SplitName split = SplitPath(name);
  // DOS refuses wildcards and empty names in an open.
  if (split.name.empty() || HasWildcards(split.name)) throw RunError(codes::kFileNotFound);
  std::string directory = ResolveDirectory(files_, split.directory);
  const OpenMode open_mode = mode == Mode::kInput    ? OpenMode::kRead
                             : mode == Mode::kOutput ? OpenMode::kTruncateCreate
                                                     : OpenMode::kReadWriteCreate;
  std::string path = JoinPath(directory, split.name);
  // Emptying a file waits for the checks, so an output open always takes the careful way.
  if (mode != Mode::kOutput) {
    if (auto file = files_.OpenIfPresent(path, open_mode)) {
      FileStat stat = file->Stat();
      CheckOpenable(stat, mode);
      return {std::move(file), std::move(stat), {}, std::move(path)};
    }
  }
  auto existing = FindEntry(files_, directory, split.name);
  if (existing) {
    auto stat = files_.Stat(*existing);
    if (!stat) throw RunError(codes::kFileNotFound);
    CheckOpenable(*stat, mode);
    path = std::move(*existing);
  } else if (mode == Mode::kInput) {
    throw RunError(codes::kFileNotFound);
  }
  auto file = files_.Open(path, open_mode);
  const bool created = file->Created();
  try {
    FileStat stat = file->Stat();
    std::string created_path = created ? path : std::string();
    return {std::move(file), std::move(stat), std::move(created_path), std::move(path)};
  } catch (...) {
    // Left behind, the empty file would pass for one that holds what it should: a log without
    // its header, a reply file without the reply.
    if (created) {
      try {
        RemoveCreated(path, file->Stat().identity);
      } catch (const RunError&) {
      } catch (const std::bad_alloc&) {
      }
    }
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

Channels::Channel& Channels::Install(int channel, Mode mode, OpenedFile opened,
                                     std::int64_t position) {
  Channel& slot = *channels_[channel];
  Reset(slot);
  slot.identity = std::move(opened.stat.identity);
  slot.path = std::move(opened.path);
  slot.created_path = std::move(opened.created_path);
  slot.file = std::move(opened.file);
  slot.position = position;
  slot.mode = mode;
  return slot;
}

void Channels::OpenForInput(const Text& name, int channel) {
  Described(name, kCannotOpenForReading,
            [&] { Install(channel, Mode::kInput, OpenChecked(name, channel, Mode::kInput), 0); });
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
    Install(channel, Mode::kInput, std::move(opened), 0);
  });
}

void Channels::OpenForOutput(const Text& name, int channel) {
  Described(name, kCannotOpenForWriting,
            [&] { Install(channel, Mode::kOutput, OpenChecked(name, channel, Mode::kOutput), 0); });
}

// The tail is read on every append: another program may have written a Ctrl-Z into it in
// place, leaving size and time stamp as they were.
void Channels::OpenForAppend(const Text& name, int channel, std::string_view unit_end) {
  Described(name, kCannotOpenForAppending, [&] { Append(name, channel, unit_end); });
}

void Channels::Append(const Text& name, int channel, std::string_view unit_end) {
  OpenedFile opened = OpenChecked(name, channel, Mode::kAppend);
  FileHandle& file = *opened.file;
  const std::int64_t size = opened.stat.size;
  const std::int64_t tail_start = std::max<std::int64_t>(size - kCtrlZWindow, 0);
  std::string before = ReadBefore(file, size, kCtrlZWindow);
  std::int64_t position = size;
  std::string kept;
  if (std::size_t ctrl_z = before.find(kCtrlZ); ctrl_z != std::string::npos) {
    position = tail_start + static_cast<std::int64_t>(ctrl_z);
    kept = before.substr(ctrl_z);
    before.resize(ctrl_z);
  }
  // A failure that could not take its text back, or a power cut, may have left part of a unit
  // before the write position; a unit written after it would run on from it.
  std::int64_t start_length = size;
  bool own_line = false;
  if (position > 0) {
    const std::size_t judged = unit_end.size() + 4;  // CR LF, the end line, CR LF
    if (before.size() < judged && tail_start > 0) before = ReadBefore(file, position, judged);
    const bool from_start = static_cast<std::int64_t>(before.size()) == position;
    if (LastUnitEnd(before, from_start, unit_end) != before.size()) {
      std::string window = ReadBefore(file, position, kFragmentWindow);
      const std::int64_t window_start = position - static_cast<std::int64_t>(window.size());
      std::size_t end = LastUnitEnd(window, window_start == 0, unit_end);
      if (end != std::string::npos) {
        // Cut now, so no part of it stays behind a shorter new text.
        position = window_start + static_cast<std::int64_t>(end);
        file.Truncate(position);
        start_length = position;
        kept.clear();
      } else {
        own_line = !window.ends_with("\r\n");
      }
    }
  }
  Channel& slot = Install(channel, Mode::kAppend, std::move(opened), position);
  slot.start_length = start_length;
  slot.kept = std::move(kept);
  if (own_line) slot.buffer.append("\r\n");
}

void Channels::FillInput(Channel& channel) {
  if (channel.ended || channel.next < channel.buffer.size()) return;
  channel.buffer.resize(kReadBlock);
  std::size_t got = channel.file->ReadAt(channel.position, channel.buffer.data(), kReadBlock);
  channel.buffer.resize(got);
  channel.next = 0;
  channel.position += static_cast<std::int64_t>(got);
  if (got == 0) MarkEnded(channel, channel.position, false);
}

// Once met, the end stays met; the file and the place are kept for the input's disposal.
void Channels::MarkEnded(Channel& channel, std::int64_t offset, bool at_ctrl_z) {
  channel.ended = true;
  last_input_read_ = InputRead{channel.identity, offset, at_ctrl_z};
}


// The next data byte, or -1 at the end of the data; consumes nothing.
int Channels::PeekInput(Channel& channel) {
  FillInput(channel);
  if (channel.ended) return -1;
  char byte = channel.buffer[channel.next];
  if (byte == kCtrlZ) {
    MarkEnded(channel, OffsetOf(channel.position, channel.buffer, channel.next), true);
    return -1;
  }
  return static_cast<unsigned char>(byte);
}

bool Channels::AtEnd(int number) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kBadFileMode);
  try {
    return PeekInput(channel) < 0;
  } catch (RunError& error) {
    error.Describe(channel.path, kCannotRead, channel.lines + 1);
    throw;
  }
}

Text Channels::ReadLine(int number) {
  Text line;
  ReadLine(number, line);
  return line;
}

void Channels::ReadLine(int number, Text& line) {
  ReadLineKeeping(number, line, LongLines::kRaise);
}

void Channels::ReadLineOfAnyLength(int number, Text& line) {
  ReadLineKeeping(number, line, LongLines::kKeepFirstPart);
}

void Channels::ReadLineKeeping(int number, Text& line, LongLines long_lines) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kInputPastEnd);
  try {
    ReadNextLine(channel, line, long_lines);
  } catch (RunError& error) {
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

void Channels::ReadNextLine(Channel& channel, Text& line, LongLines long_lines) {
  const bool keep_first_part = long_lines == LongLines::kKeepFirstPart;
  if (PeekInput(channel) < 0) throw RunError(codes::kInputPastEnd);
  line.clear();
  bool after_lf = false;
  while (true) {
    FillInput(channel);
    if (channel.ended) break;
    // Plain bytes are taken a run at a time; only CR, LF, NUL and Ctrl-Z need a decision.
    const std::string& buffer = channel.buffer;
    const std::size_t start = channel.next;
    const char* scan = FindLineControl(buffer.data() + start, buffer.data() + buffer.size());
    const std::size_t end = static_cast<std::size_t>(scan - buffer.data());
    if (end > start) {
      AddToLine(line, buffer.data() + start, end - start, keep_first_part);
      after_lf = false;
      channel.next = end;
    }
    if (end == buffer.size()) continue;
    char byte = buffer[end];
    if (byte == kCtrlZ) {
      MarkEnded(channel, OffsetOf(channel.position, buffer, end), true);
      break;
    }
    ++channel.next;
    if (byte == '\r' && !after_lf) {
      if (PeekInput(channel) == '\n') ++channel.next;
      break;
    }
    if (byte == '\0') continue;  // dropped, and invisible to the LF CR rule
    // After an LF, a CR is data: LF CR pairs stay inside the line.
    after_lf = byte == '\n';
    AddToLine(line, &byte, 1, keep_first_part);
  }
}

std::int64_t Channels::InputOffset(int number) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode != Mode::kInput) throw RunError(codes::kBadFileMode);
  return channel.position - static_cast<std::int64_t>(channel.buffer.size() - channel.next);
}

void Channels::WriteText(int number, std::string_view text) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode == Mode::kInput) throw RunError(codes::kBadFileMode);
  channel.buffer.append(text);
  if (channel.buffer.size() >= kWriteBlock) Flush(channel);
}

void Channels::WriteLine(int number, std::string_view text) {
  Channel& channel = OpenedChannel(number);
  if (channel.mode == Mode::kInput) throw RunError(codes::kBadFileMode);
  channel.buffer.append(text);
  channel.buffer.append("\r\n");
  if (channel.buffer.size() >= kWriteBlock) Flush(channel);
}

void Channels::Flush(Channel& channel) {
  if (channel.mode == Mode::kInput || channel.buffer.empty()) return;
  const std::string& pending = channel.buffer;
  try {
    Described(channel.path, kCannotWrite,
              [&] { channel.file->WriteAt(channel.position, pending); });
  } catch (const RunError&) {
    // A refused write closes the channel: nothing more can go to that file. What this channel
    // wrote is taken back, so the file never ends in part of a reply, entry or record that the
    // next append would run on from; a file the channel made goes again.
    RestoreOpenedState(channel);
    if (!channel.created_path.empty()) RemoveCreated(channel.created_path, channel.identity);
    channel = Channel();
    throw;
  }
  channel.position += static_cast<std::int64_t>(pending.size());
  channel.buffer.clear();
}

// Best effort, a few times over: a cut-back that fails once would leave part of a unit at the
// end of the file. The failure being raised is the one to report, whatever happens here.
void Channels::RestoreOpenedState(Channel& channel) {
  for (int attempt = 0; attempt < kCutBackAttempts; ++attempt) {
    try {
      channel.file->Truncate(channel.start_length);
      if (!channel.kept.empty()) {
        channel.file->WriteAt(channel.start_length - static_cast<std::int64_t>(channel.kept.size()),
                              channel.kept);
      }
      return;
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
  }
}

// Only while the path still names the file that was made: another program may have put its own
// file there meanwhile. Best effort, as the cut-back.
void Channels::RemoveCreated(const std::string& path, const std::string& identity) {
  try {
    auto now = files_.Stat(path);
    if (now && now->identity == identity) files_.Remove(path);
  } catch (const RunError&) {
  } catch (const std::bad_alloc&) {
  }
}

void Channels::CloseChannel(int number) {
  if (number < 1 || number > kMaxChannel || !channels_[number]) return;
  Channel& channel = *channels_[number];
  if (channel.mode == Mode::kClosed) return;
  Flush(channel);
  // A failed close of a file that was written is a failed write (a network file system reports
  // them there); of a file that was read, it loses nothing.
  if (channel.mode != Mode::kInput) {
    try {
      Described(channel.path, kCannotClose, [&] { channel.file->Close(); });
    } catch (...) {
      if (!channel.created_path.empty()) RemoveCreated(channel.created_path, channel.identity);
      Reset(channel);
      throw;
    }
  }
  Reset(channel);
}

// A closed record. An output buffer keeps its room for the next open, so a reply a message
// costs no regrowth; an input one, a whole block, does not.
void Channels::Reset(Channel& channel) {
  std::string buffer = channel.mode == Mode::kInput ? std::string() : std::move(channel.buffer);
  buffer.clear();
  channel = Channel();
  channel.buffer = std::move(buffer);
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
  if (number < 1 || number > kMaxChannel || !channels_[number]) return {};
  return channels_[number]->mode == Mode::kClosed ? std::string_view() : channels_[number]->path;
}

std::int64_t Channels::LinesRead(int number) const noexcept {
  if (number < 1 || number > kMaxChannel || !channels_[number]) return 0;
  return channels_[number]->mode == Mode::kClosed ? 0 : channels_[number]->lines;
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
  bool cr = false;
  bool lf = false;
  // A block at a time, up to the end of the data: the physical end or the first Ctrl-Z.
  for (FillInput(channel); !channel.ended && !cr; FillInput(channel)) {
    std::string_view data = std::string_view(channel.buffer).substr(channel.next);
    std::size_t ctrl_z = data.find(kCtrlZ);
    data = data.substr(0, ctrl_z);
    cr = data.find('\r') != std::string_view::npos;
    lf = lf || data.find('\n') != std::string_view::npos;
    if (ctrl_z != std::string_view::npos) break;
    channel.next = channel.buffer.size();
  }
  Reset(channel);  // read only: nothing to lose
  return lf && !cr;
}

Channels::Standing Channels::CompareWithRead(const Text& name, int number,
                                            const InputRead& read) {
  OpenForInput(name, number);
  Channel& channel = OpenedChannel(number);
  Standing standing =
      Described(channel.path, kCannotRead, [&] { return StandingOf(channel, read); });
  CloseChannel(number);
  return standing;
}

Channels::Standing Channels::StandingOf(Channel& channel, const InputRead& read) {
  Standing standing = Standing::kAsRead;
  const std::int64_t size = channel.file->Size();
  if (channel.identity != read.identity) {
    standing = Standing::kReplaced;
  } else if (!read.at_ctrl_z) {
    if (size > read.data_end) standing = Standing::kGrown;
  } else {
    // Padding after the Ctrl-Z, as DOS programs left it, is no data.
    std::string block(kReadBlock, '\0');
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
  const std::string bare = SplitPath(*entry).name;
  for (int n = 1;; ++n) {
    std::string aside = bare + suffix + "-" + std::to_string(n);
    std::string path = JoinPath(directory, aside);
    if (files_.RenameNoReplace(*entry, path)) return path;
  }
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

void Channels::DeleteFiles(const Text& name) {
  Described(name, kCannotDelete, [&] { Delete(name); });
}

void Channels::Delete(const Text& name) {
  SplitName split = SplitPath(name);
  std::string directory = ResolveDirectory(files_, split.directory);
  // A file named exactly is deleted even when its name starts with ".": the run has just
  // answered it, and leaving it would answer it again next time.
  auto found = split.name.empty() ? std::vector<std::string>()
                                  : FindNormalFiles(files_, directory, split.name,
                                                    HiddenFiles::kKeptWhenNamedExactly);
  if (found.empty()) throw RunError(codes::kFileNotFound);
  for (const auto& entry : found) {
    std::string path = JoinPath(directory, entry);
    auto stat = files_.Stat(path);
    if (!stat) throw RunError(codes::kFileNotFound);
    if (IsOpenElsewhere(stat->identity, Mode::kOutput)) throw RunError(codes::kFileAlreadyOpen);
    if (stat->read_only) throw RunError(codes::kPathFileAccess, "the file is read-only");
    files_.Remove(path);
  }
}

}  // namespace trackr
