#include "run/cut_command.h"

#include <charconv>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "errors/error_messages.h"
#include "platform/run_error.h"
#include "service/scanner.h"
#include "text/channel_numbers.h"
#include "text/channels.h"

namespace trackr {

namespace {

constexpr char kUsage[] = "usage: trackr --cut N INPUT FAILED REST";
constexpr std::size_t kCopyBlock = 64 * 1024;

// Runs `step`, a failure in it becoming the failure of `operation` on `path`: the cut names the
// paths it was given and the step of its own, whatever the layers below said.
template <typename Step>
auto Attempt(const std::string& path, const char* operation, Step&& step) {
  auto raise = [&](int code) {
    RunError failure(code);
    failure.Describe(path, operation);
    throw failure;
  };
  try {
    return step();
  } catch (const RunError& error) {
    raise(error.code());
  } catch (const std::bad_alloc&) {
    raise(codes::kOutOfStringSpace);
  }
  throw RunError(codes::kOutOfStringSpace);  // not reached: raise throws
}

// Decimal digits and nothing else.
std::optional<std::uint64_t> CountFrom(std::string_view word) {
  std::uint64_t count = 0;
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, count);
  if (error != std::errc() || stop != end) return std::nullopt;
  return count;
}

// An output of the cut: created by the cut, and removed again unless the cut goes through.
class NewFile {
 public:
  NewFile(FileSystem& files, const std::string& path) : files_(files), path_(path) {
    file_ =
        Attempt(path_, "cannot create", [&] { return files_.Open(path_, OpenMode::kCreateNew); });
    try {
      identity_ = Attempt(path_, "cannot create", [&] { return file_->Stat().identity; });
    } catch (const RunError&) {
      Discard();
      throw;
    }
  }
  ~NewFile() {
    if (!kept_) Discard();
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  // Copies the bytes of `from` from `begin` up to `end` (to the physical end of the file when
  // there is none) into this file.
  void CopyFrom(FileHandle& from, const std::string& from_path, std::int64_t begin,
                std::optional<std::int64_t> end) {
    std::string block(kCopyBlock, '\0');
    std::int64_t written = 0;
    for (std::int64_t at = begin; !end || at < *end;) {
      std::size_t wanted = kCopyBlock;
      if (end) wanted = static_cast<std::size_t>(std::min<std::int64_t>(*end - at, kCopyBlock));
      std::size_t got =
          Attempt(from_path, "cannot read", [&] { return from.ReadAt(at, block.data(), wanted); });
      if (got == 0) break;
      Attempt(path_, "cannot write",
              [&] { file_->WriteAt(written, std::string_view(block.data(), got)); });
      at += static_cast<std::int64_t>(got);
      written += static_cast<std::int64_t>(got);
    }
  }

  // On the disk and closed, before the caller lets the input go; a failing close is a failed
  // write.
  void Finish() {
    Attempt(path_, "cannot write", [&] {
      file_->Sync();
      file_->Close();
    });
  }
  void Keep() { kept_ = true; }

 private:
  // Best effort, and only while the path still names the file made here (when that is known).
  void Discard() {
    try {
      file_.reset();
      auto stat = files_.Stat(path_);
      if (stat && (identity_.empty() || stat->identity == identity_)) files_.Remove(path_);
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    }
  }

  FileSystem& files_;
  std::string path_;
  std::unique_ptr<FileHandle> file_;
  FileIdentity identity_;
  bool kept_ = false;
};

// The message after the first `skipped` of the file at `path`, by the scanner's own walk.
std::optional<MessageSpan> Locate(FileSystem& files, const std::string& path,
                                  std::uint64_t skipped) {
  return Attempt(path, "cannot read", [&] {
    Channels channels(files);
    channels.OpenPathForInput(path, channel::kInput);
    auto span = LocateMessage(channels, channel::kInput, skipped);
    channels.CloseChannel(channel::kInput);
    return span;
  });
}

std::string Reason(int code) {
  std::string_view message = ErrorMessage(code);
  return message.empty() ? "run-time error " + std::to_string(code) : std::string(message);
}

}  // namespace

// Every file is looked at before anything is written: the input is read first, and both
// outputs exist before either gets a byte.
void CutInput(FileSystem& files, std::uint64_t skipped, const std::string& input,
              const std::string& failed, const std::string& rest) {
  std::optional<MessageSpan> span = Locate(files, input, skipped);
  auto source = Attempt(input, "cannot read", [&] { return files.Open(input, OpenMode::kRead); });
  NewFile failed_file(files, failed);
  NewFile rest_file(files, rest);
  if (span) {
    failed_file.CopyFrom(*source, input, span->begin, span->end);
    rest_file.CopyFrom(*source, input, span->end, std::nullopt);
  }
  failed_file.Finish();
  rest_file.Finish();
  failed_file.Keep();
  rest_file.Keep();
}

void DropMessages(FileSystem& files, std::uint64_t skipped, const std::string& input,
                  const std::string& rest) {
  std::optional<MessageSpan> span = Locate(files, input, skipped);
  auto source = Attempt(input, "cannot read", [&] { return files.Open(input, OpenMode::kRead); });
  NewFile rest_file(files, rest);
  if (span) rest_file.CopyFrom(*source, input, span->begin, std::nullopt);
  rest_file.Finish();
  rest_file.Keep();
}

std::string CutFailureText(const RunError& failure) {
  const FailureContext* context = failure.context();
  std::string text;
  if (context != nullptr && !context->file.empty()) text += context->file + ": ";
  if (context != nullptr && !context->operation.empty()) text += context->operation + ": ";
  return text + Reason(failure.code());
}

int RunCut(Platform& platform, const std::vector<std::string>& words) {
  std::optional<std::uint64_t> skipped;
  if (words.size() == 4) skipped = CountFrom(words[0]);
  if (!skipped) {
    platform.system.Diagnostic(kUsage);
    return 2;
  }
  try {
    CutInput(platform.files, *skipped, words[1], words[2], words[3]);
  } catch (const RunError& failure) {
    platform.system.Diagnostic("trackr: --cut: " + CutFailureText(failure));
    return 1;
  } catch (const std::bad_alloc&) {
    // Outside any one file's step: the copy's block.
    platform.system.Diagnostic("trackr: --cut: " + Reason(codes::kOutOfStringSpace));
    return 1;
  }
  return 0;
}

}  // namespace trackr
