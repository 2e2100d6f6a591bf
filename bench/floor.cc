// floor: the work that answering a board's input cannot do without, to set Trackr's speed
// against. It reads the input in large blocks, takes from each message what its reply needs (the
// sender, the title, the routing lines, by Trackr's rules), and per message appends a reply and
// a log entry of Trackr's sizes to ECHO.OUT and TRACKR.LOG in the current directory, each as
// Trackr must: open, fstat, read the last 128 bytes for a Ctrl-Z, one write, close. Then it
// deletes the input. Nothing else: no screen, no callbook, no clock per message.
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

#include "base/unique_fd.h"
#include "run/status_line.h"

namespace {

constexpr std::size_t kReadBlock = 128 * 1024;
constexpr std::size_t kCtrlZWindow = 128;
constexpr char kCtrlZ = 0x1A;
constexpr char kLogName[] = "TRACKR.LOG";
constexpr char kSeparator[] = "------------------------------------------------------------------";
constexpr char kHandledLine[] =
    "And was handled by the following stations at the Date/Time indicated below";

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  throw std::runtime_error(what + "(" + path + "): " + std::strerror(errno));
}

// The text rules the reply depends on, as Trackr applies them (src/service/scanner.cc,
// src/service/message.cc); only blanks count as leading blanks.
std::string_view TrimBlanks(std::string_view line) {
  std::size_t first = line.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : line.substr(first);
}

bool IsEndLine(std::string_view line) {
  std::string_view rest = TrimBlanks(line);
  return rest.size() >= 3 && rest[0] == '/' && (rest[1] == 'E' || rest[1] == 'e') &&
         (rest[2] == 'X' || rest[2] == 'x');
}

bool IsBlankLine(std::string_view line) {
  std::string_view rest = TrimBlanks(line);
  return rest.empty() || static_cast<unsigned char>(rest[0]) <= 32;
}

bool HasRoute(std::string_view line) { return line.find("R:") != std::string_view::npos; }

std::optional<std::string_view> HeaderCall(std::string_view line) {
  std::size_t less = line.find('<');
  if (less == std::string_view::npos || less + 2 < 5) return std::nullopt;
  std::size_t start = less + 2;
  if (start >= line.size()) return std::nullopt;  // the blank Trackr adds is the next byte
  std::size_t blank = std::min(line.find(' ', start), line.size());
  if (blank == start) return std::nullopt;
  return line.substr(start, blank - start);
}

std::string Station(std::string_view line) {
  std::size_t at = line.find('@');
  if (at == std::string_view::npos) return "";
  std::size_t blank = std::min(line.find(' ', at + 1), line.size());
  std::string_view station = line.substr(at + 1, blank - at - 1);
  if (!station.empty() && station[0] == ':') station.remove_prefix(1);
  while (!station.empty() && static_cast<unsigned char>(station.back()) <= 32) {
    station.remove_suffix(1);
  }
  std::string joined = "@";
  return joined.append(station);
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

// Appends as a DOS program must: from a Ctrl-Z in the last 128 bytes, else from the end.
void Append(const char* path, std::string_view bytes) {
  trackr::UniqueFd file(::open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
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
    ssize_t written = ::pwrite(file.get(), bytes.data(), bytes.size(), position);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("pwrite", path);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    position += written;
  }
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
    processed_line_ = "Your message to " + service + " @ " + sign + " was processed on " + text;
    ident_line_ = trackr::ComposeIdentLine();
  }

  // Trackr writes the log's header once, when there is no log yet.
  void StartLog() {
    if (::access(kLogName, F_OK) == 0) return;
    Append(kLogName, "SP " + sign_ + " < " + sign_ + "\r\nTRACKR log >" + date_time_ + "\r\n\r\n");
  }

  void Line(std::string_view line) {
    switch (state_) {
      case State::kBetween:
        if (auto call = HeaderCall(line)) {
          call_ = *call;
          routes_.clear();
          state_ = State::kTitle;
        }
        return;
      case State::kTitle:
        title_ = UpperCase(line);
        state_ = State::kFirstLine;
        return;
      case State::kFirstLine:
        if (IsBlankLine(line)) return;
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
        if (!IsEndLine(line)) AddRoute(line);
        if (IsEndLine(line) || !HasRoute(line)) {
          call_ += Station(previous_);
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
    if (state_ == State::kBlock) call_ += Station(earlier_);
    if (state_ != State::kBetween && state_ != State::kTitle) Answer();
  }

 private:
  enum class State { kBetween, kTitle, kFirstLine, kBlock, kBody };

  void AddRoute(std::string_view line) {
    if (!line.starts_with("R:")) return;
    std::string_view cut = line.substr(2);
    routes_.append(IsEndLine(cut) ? line : cut);
    routes_.append("\r\n");
  }

  void EndOrBody(std::string_view line) {
    if (!IsEndLine(line)) {
      state_ = State::kBody;
      return;
    }
    Answer();
    state_ = State::kBetween;
  }

  void Answer() {
    reply_.clear();
    reply_.append("SP ").append(call_).append(" < ").append(sign_).append("\r\n");
    reply_.append("Trackr reply\r\n\r\n");  // no callbook: an empty greeting
    reply_.append(processed_line_).append("\r\n");
    reply_.append(kHandledLine).append("\r\n");
    reply_.append(routes_).append("\r\n");
    reply_.append(ident_line_).append("\r\n/EX\r\n");
    Append(reply_file_.c_str(), reply_);

    entry_.clear();
    entry_.append(date_time_).append("  ").append(call_).append(" ").append(title_);
    entry_.append(" ** OK **\r\n").append(kSeparator).append("\r\n");
    Append(kLogName, entry_);
  }

  const std::string sign_;
  const std::string reply_file_;
  std::string date_time_;
  std::string processed_line_;
  std::string ident_line_;

  State state_ = State::kBetween;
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
    ssize_t got = ::read(input.get(), buffer.data() + kept, buffer.size() - kept);
    if (got < 0 && errno == EINTR) continue;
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
