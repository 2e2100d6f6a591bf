#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "text/appender.h"
#include "text/line_reader.h"
#include "text/listing_cache.h"
#include "text/unit_ends.h"
#include "text/values.h"

namespace trackr {

// The channel table: open files named by small numbers, read and written line by line in DOS
// conventions (CR LF lines, Ctrl-Z ends the data, appending starts at a Ctrl-Z near the end),
// each read by a LineReader or written by an Appender. The table keeps who has which file open.
// Every failure raises a RunError with its code, described with the file's name and what could
// not be done with it (a read, the line read); a failed open leaves the channel closed.
//
// A name is resolved (its directory found, the path made) once; an open tries that path first
// and resolves the name anew only when it does not open so.
class Channels {
 public:
  static constexpr int kMaxChannel = 15;

  explicit Channels(FileSystem& files);
  // Ending the program closes every channel; failures can no longer be reported then.
  ~Channels();
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;

  void OpenForInput(const Text& name, int channel);
  // Opens exactly `path` for input: no other letter case, no wildcard rule. For callers that
  // take a path from a user as it is; raises as OpenForInput does.
  void OpenPathForInput(const std::string& path, int channel);
  // Creates the file, or empties an existing one.
  void OpenForOutput(const Text& name, int channel);
  // Writes after the data: from the first Ctrl-Z of the last 128 bytes, else from the end. Every
  // unit of the file ends with `unit_end` (kAnyLine: with CR LF). Data that ends in part of a
  // unit, left by a failure that could not take it back, is cut at the last unit end of its
  // last 64 KiB and written on from there; with no unit end in them nothing is cut, and the new
  // text starts on a line of its own.
  void OpenForAppend(const Text& name, int channel, std::string_view unit_end = kAnyLine);

  // From now on each directory is listed once, and kept up to date with what the channels make,
  // delete and rename in it: for a caller that alone changes the directories it works in (a run
  // holding the board's lock). The listings made before are dropped.
  void KeepListings();

  // The next line; CR, CR LF end it, LF and LF CR are data, NUL is dropped. Raises 62 at the
  // end of the data, consuming nothing.
  Text ReadLine(int channel);
  // The same into `line`, whose room is reused: a caller reading many lines allocates once.
  void ReadLine(int channel, Text& line);
  // The same for a line of any length: `line` gets its first kMaxTextLength bytes, the rest is
  // passed over. Never raises 5.
  void ReadLineOfAnyLength(int channel, Text& line);
  // Where in the file of an input channel the next read starts: just after the line end of the
  // last line read, or at the Ctrl-Z that ended the data.
  std::int64_t InputOffset(int channel);
  bool AtEnd(int channel);
  // A second reading of an input channel's file from its start, apart from the channel's own:
  // for looking ahead of it. It reads the file the channel has open, and only while the channel
  // stays open; it counts no lines and notes no end. Raises 52 or 54 as AtEnd does.
  LineReader ReaderFromStart(int channel);
  void WriteText(int channel, std::string_view text);
  void WriteLine(int channel, std::string_view text);
  // The pieces one after another as one line, checked as Join checks them: raises 5, writing
  // nothing, when the line would pass the text limit.
  void WriteJoinedLine(int channel, std::initializer_list<std::string_view> pieces);
  // Writes pending output, then closes. A channel that is not open is left alone. A channel that
  // wrote raises what its close reports, closed all the same; one that read ignores it.
  void CloseChannel(int channel);
  void CloseAll();
  std::int32_t FileLength(int channel);
  // The name an open channel's file was opened by, and the lines read from it so far; "" and 0
  // for a channel that is not open. Never raise, so a failure's handler may ask.
  std::string_view FileName(int channel) const noexcept;
  std::int64_t LinesRead(int channel) const noexcept;
  // Whether the last line read on the channel held no CR, LF, NUL or Ctrl-Z: nothing in it
  // needs to be looked at for line controls again.
  bool LastLineWasPlain(int channel) const noexcept {
    return channel >= 1 && channel <= kMaxChannel && channels_[channel].plain_line;
  }

  // The bare name of the first normal file matching `name` (wildcards allowed), or "".
  Text FindFirstFile(const Text& name);
  // Deletes every normal file matching `name`; 53 when none does.
  void DeleteFiles(const Text& name);

  // Where the data of the last input channel to reach its end ended, and in which file.
  struct InputRead {
    FileIdentity identity;
    std::int64_t data_end = 0;  // the offset of the Ctrl-Z that ended it, or the physical end
    bool at_ctrl_z = false;
  };
  const std::optional<InputRead>& last_input_read() const { return last_input_read_; }

  // How the file `name` stands now against what was read of it.
  enum class Standing {
    kAsRead,          // the same file, holding nothing that was not read
    kReplaced,        // another file has the name by now
    kGrown,           // longer than its end when it was read
    kDataAfterCtrlZ,  // after the Ctrl-Z that ended its data: more than Ctrl-Z and line ends
  };
  // Looks on `channel`, opened for input and closed again; raises as OpenForInput does.
  Standing CompareWithRead(const Text& name, int channel, const InputRead& read);
  // Renames the file `name` to itself followed by `suffix` and "-1", "-2"... whichever is free,
  // never replacing a file; returns the new name, with the directory part as found.
  Text SetAside(const Text& name, const std::string& suffix);

  // Whether the data of the file (up to a Ctrl-Z) holds LF bytes but no CR: text written with
  // Unix line ends. Reads it on `channel`, opened for input and closed again, also when it
  // raises as OpenForInput and ReadLine do.
  bool HasLfOnlyLineEnds(const Text& name, int channel);
  // Puts the file's data on the device: opens it on `channel` for input, syncs and closes it.
  // Raises as OpenForInput does, or the code of the failed sync; the channel is closed after.
  void SyncFile(const Text& name, int channel);

  // The file `name` as an append to it would find it now, so that what appending writes can be
  // taken back: its identity and the part that an append with `unit_end` writes over or cuts.
  struct AppendMark {
    FileIdentity identity;  // empty when no file has the name
    AppendedPart part;
  };
  // Reads on `channel`, opened for input and closed again; raises as OpenForInput does.
  AppendMark MarkForAppend(const Text& name, int channel, std::string_view unit_end);
  // Leaves the file `name` as `mark` found it: cut back to where appending begins, the bytes
  // from there put back, or removed when no file had the name. A file that another one has
  // taken the name from by then is left alone. Opens on `channel` and closes it again; raises
  // as OpenForAppend does, or the code of the failed cut or removal.
  void CutBack(const Text& name, int channel, const AppendMark& mark);

 private:
  enum class Mode { kClosed, kInput, kOutput, kAppend };
  // A channel's record lives as long as the table, so its rooms (the path, the pending output)
  // serve every file opened on it: a message's two appends make none anew.
  struct Channel {
    Mode mode = Mode::kClosed;
    std::unique_ptr<FileHandle> file;
    FileIdentity identity;
    std::string path;  // as opened, for the context of a failure
    // Output: this channel's open made the file, which goes again when writing to it fails.
    bool created = false;
    std::int64_t opened_size = 0;  // the file's size when it was opened
    LineReader reader;             // input only
    bool end_noted = false;        // input only: its data end is in last_input_read_
    std::int64_t lines = 0;        // input only: the lines read
    Appender appender;             // output only
    // Where in the resolved names the name it was last opened under is: kept when it closes.
    std::size_t resolved_hint = 0;
    bool plain_line = false;  // input only: the last line read holds no line control
  };

  // The record of `channel` when it is open in `mode` (for kOutput, either way of writing);
  // nothing otherwise, for the caller's checked way to raise what it must.
  Channel* Ready(int channel, Mode mode) {
    if (channel < 1 || channel > kMaxChannel) return nullptr;
    Channel& record = channels_[channel];
    const bool ready = mode == Mode::kInput
                           ? record.mode == Mode::kInput
                           : record.mode == Mode::kOutput || record.mode == Mode::kAppend;
    return ready ? &record : nullptr;
  }
  // The checked ways of AtEnd and the writes, which raise what a channel not ready raises.
  bool CheckedAtEnd(int channel);
  Channel& WritableChannel(int channel);
  [[noreturn]] void RefuseWrite(int channel);

  // The channel's record; raises 52 for a number outside the table.
  Channel& SlotFor(int channel);
  // The record of a channel that is open; raises 52 when it is not.
  Channel& OpenedChannel(int channel);
  struct OpenedFile {
    std::unique_ptr<FileHandle> file;
    FileStat stat;
    bool created = false;  // this open made the file
    std::string path;      // the path opened
  };
  // A name as an open finds it: the directory as it stands on disk and the path in it.
  struct ResolvedName {
    Text name;
    std::string directory;
    std::string bare;  // the last component of the name
    std::string path;
  };

  // The name resolved; raises 53 for a name that cannot be opened (empty, wildcards) and 76 for
  // a missing directory. `anew` resolves it again, replacing what was kept; `was_kept` tells
  // whether the answer is one kept from before.
  // `hint` is where the name is looked for first, and is left where it was found.
  const ResolvedName& Resolve(const Text& name, bool anew, bool& was_kept, std::size_t& hint);
  OpenedFile OpenChecked(const Text& name, int channel, Mode mode);
  void CheckOpenable(const FileStat& stat, Mode mode) const;
  Channel& Install(int channel, Mode mode, OpenedFile opened);
  // Records in last_input_read_ where the channel's data ended, the first time it has.
  void NoteEnd(Channel& channel);
  void ReadLineKeeping(int channel, Text& line, LineReader::LongLines long_lines);
  // The undescribed steps of the operations of the same names.
  bool HoldsLfOnly(Channel& channel);
  Standing StandingOf(Channel& channel, const InputRead& read);
  Text RenameAside(const Text& name, const std::string& suffix);
  void Delete(const Text& name);
  void Flush(Channel& channel);
  void Reset(Channel& channel);
  void RemoveIfMade(const Channel& channel);
  bool IsOpenElsewhere(const FileIdentity& identity, Mode mode) const;

  ListingCache files_;
  std::optional<InputRead> last_input_read_;
  std::array<Channel, kMaxChannel + 1> channels_;  // 0 is no channel
  unsigned open_channels_ = 0;                     // a bit for each channel open
  static_assert(kMaxChannel < 32);
  std::vector<ResolvedName> resolved_;
};

// The calls made for every line read and written, inline: a byte in hand that is no Ctrl-Z
// tells AtEnd enough, a plain line is read without the byte-wise rules, and a write that does
// not fill the pending output only adds to it.
inline bool Channels::AtEnd(int channel) {
  if (Channel* input = Ready(channel, Mode::kInput); input && input->reader.HoldsDataByte()) {
    return false;
  }
  return CheckedAtEnd(channel);
}

inline void Channels::ReadLine(int channel, Text& line) {
  if (Channel* input = Ready(channel, Mode::kInput); input && input->reader.ReadPlainLine(line)) {
    if (input->reader.data_end()) NoteEnd(*input);
    ++input->lines;
    input->plain_line = true;
    return;
  }
  ReadLineKeeping(channel, line, LineReader::LongLines::kRaise);
}

inline void Channels::WriteText(int channel, std::string_view text) {
  Channel& output = WritableChannel(channel);
  output.appender.Add(text);
  if (output.appender.Full()) Flush(output);
}

inline void Channels::WriteLine(int channel, std::string_view text) {
  Channel& output = WritableChannel(channel);
  output.appender.Add(text);
  output.appender.AddLineEnd();
  if (output.appender.Full()) Flush(output);
}

inline Channels::Channel& Channels::WritableChannel(int channel) {
  if (Channel* output = Ready(channel, Mode::kOutput)) return *output;
  RefuseWrite(channel);
}

}  // namespace trackr
