// floor: the work that answering a board's input cannot do without, to set Trackr's speed
// against. It reads the input in large blocks, takes from each message what its reply needs (the
// sender, the title, the routing lines, by Trackr's rules), and per message appends a reply and
// a log entry of Trackr's sizes to ECHO.OUT and TRACKR.LOG in the current directory, each as
// Trackr must: open (without access-time updates, as Trackr opens them), fstat, read the last
// 128 bytes for a Ctrl-Z, one write, close. Then it deletes the input. Nothing else: no screen,
// no callbook, no clock per message.
//
// Which line is a header, a blank line, an end line or a routing line, and the home station, are
// the service's own functions (service/message_walk.h, service/message.h), so the floor cannot
// drift from Trackr there; the bytes test in tests/bench keeps the rest in step. Only the walk
// is written anew: the service's pulls its lines from a channel, the floor's takes them as the
// blocks it reads hand them over.
//
//   floor [--sign CALL] [--service NAME]      (N0HOST and ECHO by default)
#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/retry.h"
#include "base/unique_fd.h"
#include "run/status_line.h"
#include "service/message.h"
#include "service/message_walk.h"
#include "text/board_texts.h"
#include "text/unit_ends.h"

namespace {

constexpr std::size_t kReadBlock = 128 * 1024;
constexpr std::size_t kCtrlZWindow = 128;
constexpr char kCtrlZ = 0x1A;
constexpr char kLogName[] = "TRACKR.LOG";

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + "(" + path + "): " + std::strerror(errno));
}

// Appends as a DOS program must: from a Ctrl-Z in the last 128 bytes, else from the end. The tail
// read right after the last write would have the kernel write the access time anew each time:
// O_NOATIME, refused for a file of another user's, which is then opened plainly.
void Append(const char* path, std::string_view bytes) {
  int raw = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOATIME, 0666);
  if (raw < 0 && errno == EPERM) raw = ::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  trackr::UniqueFd file(raw);
  if (!file.valid()) Fail("open", path);
  struct stat info;
  if (::fstat(file.get(), &info) != 0) Fail("fstat", path);
  off_t position = info.st_size;
  if (info.st_size > 0) {
    char tail[kCtrlZWindow];
    std::size_t window = std::min<std::size_t>(static_cast<std::size_t>(info.st_size), sizeof tail);
    ssize_t got = ::pread(file.get(), tail, window, info.st_size - static_cast<off_t>(window));
    if (got < 0) Fail("pread", path);
    if (const void* ctrl_z = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
      position =
          info.st_size - static_cast<off_t>(window) + (static_cast<const char*>(ctrl_z) - tail);
    }
  }
  while (!bytes.empty()) {
    ssize_t written = trackr::RetryOnEintr(
        [&] { return ::pwrite(file.get(), bytes.data(), bytes.size(), position); });
    if (written <= 0) Fail("pwrite", path);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    position += written;
  }
}

// On the disk before the input goes, once a run: a responder that deletes its input first could
// lose the answers to a power cut.
void SyncFile(const std::string& path) {
  trackr::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) Fail("open", path);
  if (trackr::RetryOnEintr([&] { return ::fdatasync(file.get()); }) != 0) Fail("fdatasync", path);
}

class Floor {
 public:
  Floor(const std::string& sign, const std::string& service)
      : sign_(sign), reply_file_(service + ".OUT") {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%m-%d-%Y %H:%M:%S", &local);
    date_time_ = text;
    std::strftime(text, sizeof text, "%y%m%d/%H%M", &local);
    processed_line_.append(trackr::kProcessedStart).append(service).append(trackr::kProcessedAt);
    processed_line_.append(sign).append(trackr::kProcessedOn).append(text);
    ident_line_ = trackr::ComposeIdentLine();
  }

  // Trackr writes the log's header once, when there is no log yet.
  void StartLog() {
    if (::access(kLogName, F_OK) == 0) return;
    std::string header;
    header.append(trackr::kSendCommand).append(sign_).append(trackr::kFromMark).append(sign_);
    header.append("\r\n").append(trackr::kLogHeaderStart).append(date_time_).append("\r\n\r\n");
    Append(kLogName, header);
  }

  void Line(std::string_view line) {
    switch (state_) {
      case State::kBetween:
        if (auto call = trackr::HeaderCall(line)) {
          call_ = *call;
          routes_.clear();
          state_ = State::kTitle;
        }
        return;
      case State::kTitle:
        title_ = trackr::UpperCase(line);
        state_ = State::kFirstLine;
        return;
      case State::kFirstLine:
        if (trackr::IsBlankLine(line)) return;
        if (line.find('@') != std::string_view::npos) {
          AddRoute(line);
          previous_ = line;
          earlier_ = line;
          state_ = State::kBlock;
        } else {
          EndOrBody(line);
        }
        return;
      case State::kBlock:
        if (!trackr::IsEndLine(line)) AddRoute(line);
        if (trackr::IsEndLine(line) || !trackr::ContainsRoute(line)) {
          AddStation(previous_);
          EndOrBody(line);
        } else {
          earlier_ = previous_;
          previous_ = line;
        }
        return;
      case State::kBody:
        EndOrBody(line);
        return;
    }
  }

  // A message that the input ends inside is answered all the same; ending inside the routing
  // block, Trackr takes the station from the line before the last.
  void Finish() {
    if (state_ == State::kBlock) AddStation(earlier_);
    if (state_ != State::kBetween && state_ != State::kTitle) Answer();
  }

  bool answered() const { return answered_; }

 private:
  enum class State { kBetween, kTitle, kFirstLine, kBlock, kBody };

  void AddRoute(std::string_view line) {
    if (trackr::BeginsWithRoute(line)) trackr::AppendRouteLine(routes_, line);
  }

  void AddStation(std::string_view line) {
    if (auto station = trackr::StationOf(line)) call_.append("@").append(*station);
  }

  void EndOrBody(std::string_view line) {
    if (!trackr::IsEndLine(line)) {
      state_ = State::kBody;
      return;
    }
    Answer();
    state_ = State::kBetween;
  }

  void Answer() {
    reply_.clear();
    reply_.append(trackr::kSendCommand).append(call_).append(trackr::kFromMark).append(sign_);
    reply_.append("\r\n").append(trackr::kReplyTitle).append("\r\n");
    reply_.append("\r\n");  // no callbook: an empty greeting
    reply_.append(processed_line_).append("\r\n");
    reply_.append(trackr::kHandledLine).append("\r\n");
    reply_.append(routes_).append("\r\n");
    reply_.append(ident_line_).append("\r\n").append(trackr::kReplyEndLine).append("\r\n");
    Append(reply_file_.c_str(), reply_);

    entry_.clear();
    entry_.append(date_time_).append("  ").append(call_).append(" ").append(title_);
    entry_.append(trackr::kEntryEnd).append("\r\n").append(trackr::kSeparatorLine).append("\r\n");
    Append(kLogName, entry_);
    answered_ = true;
  }

  const std::string sign_;
  const std::string reply_file_;
  std::string date_time_;
  std::string processed_line_;
  std::string ident_line_;

  State state_ = State::kBetween;
  bool answered_ = false;
  std::string call_;
  std::string title_;
  std::string routes_;
  std::string previous_;  // the block's line before the one being read
  std::string earlier_;   // the one before that
  std::string reply_;
  std::string entry_;
};

// Lines end at CR or CR LF; the data ends at the physical end or a Ctrl-Z.
void ReadMessages(const std::string& path, Floor& floor) {
  trackr::UniqueFd input(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input.valid()) Fail("open", path);
  std::string buffer(kReadBlock, '\0');
  std::size_t kept = 0;  // the start of a line that the next block completes
  bool skip_lf = false;
  bool ended = false;
  while (!ended) {
    if (kept == buffer.size()) buffer.resize(buffer.size() * 2);
    ssize_t got = trackr::RetryOnEintr(
        [&] { return ::read(input.get(), buffer.data() + kept, buffer.size() - kept); });
    if (got < 0) Fail("read", path);
    std::size_t end = kept + static_cast<std::size_t>(got);
    if (got == 0) ended = true;
    if (const void* ctrl_z = std::memchr(buffer.data() + kept, kCtrlZ, end - kept)) {
      end = static_cast<std::size_t>(static_cast<const char*>(ctrl_z) - buffer.data());
      ended = true;
    }
    std::string_view data(buffer.data(), end);
    std::size_t start = 0;
    if (skip_lf && kept == 0 && !data.empty() && data[0] == '\n') start = 1;
    skip_lf = false;
    while (true) {
      std::size_t cr = data.find('\r', start);
      if (cr == std::string_view::npos) break;
      floor.Line(data.substr(start, cr - start));
      start = cr + 1;
      if (start == data.size()) {
        skip_lf = true;
      } else if (data[start] == '\n') {
        ++start;
      }
    }
    if (ended) {
      if (start < data.size()) floor.Line(data.substr(start));
      break;
    }
    kept = data.size() - start;
    std::memmove(buffer.data(), buffer.data() + start, kept);
  }
  floor.Finish();
}

int Main(int argc, char** argv) {
  enum { kSign = 1000, kService };
  const option long_options[] = {{"sign", required_argument, nullptr, kSign},
                                 {"service", required_argument, nullptr, kService},
                                 {nullptr, 0, nullptr, 0}};
  std::string sign = "N0HOST";
  std::string service = "ECHO";
  int found;
  while ((found = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    if (found == kSign) {
      sign = optarg;
    } else if (found == kService) {
      service = optarg;
    } else {
      std::cerr << "usage: floor [--sign CALL] [--service NAME]\n";
      return 2;
    }
  }
  const std::string input = service + ".IN";
  Floor floor(sign, service);
  floor.StartLog();
  ReadMessages(input, floor);
  if (floor.answered()) {
    SyncFile(service + ".OUT");
    SyncFile(kLogName);
  }
  if (::unlink(input.c_str()) != 0) Fail("unlink", input);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "floor: error: " << error.what() << "\n";
    return 1;
  }
}
