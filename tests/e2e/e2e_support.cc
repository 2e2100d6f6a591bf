/*
 * Runs the built trackr for the end-to-end tests: through a shell, into a pipe nobody reads, held
 * up on a full pipe, or inside a tmux pane. Waits poll the kernel's tables under /proc, or marker
 * files in the test's directory, until a deadline, and report false when it passes. A held run
 * goes from its constructor through partial reads to either Finish or Kill, which share the
 * child's pid and the count of filler bytes still to be dropped. The environment is set so that a
 * callbook outside the test is not reached.
 */
#include "e2e/e2e_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

namespace trackr::testing {

namespace {

// Makes one shell word of the text. A single quote cannot stand inside single quotes, so it closes
// them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A callbook the user runs must not answer the tests; those that want one name their own.
constexpr char kNoCallbook[] = "unset SAMAPI; export XDG_RUNTIME_DIR=/nonexistent/trackr-tests; ";

}  // namespace

// The prefix stands directly before the program, so an assignment in it, such as
// XDG_RUNTIME_DIR=..., overrides the exported default for this run. The arguments go in unquoted:
// the caller quotes them for the shell.
CommandResult RunTrackrIn(const std::string& directory, const std::string& arguments,
                          const std::string& shell_prefix) {
  return RunShell("cd " + Quoted(directory) + " && " + kNoCallbook + shell_prefix + " " +
                  Quoted(TRACKR_BINARY) + " " + arguments + " </dev/null");
}

// The read end is closed before the fork, so the child's first write to standard output raises
// SIGPIPE. A death by signal comes back as 128 plus its number, so SIGPIPE (13) gives 141; 127
// means the directory or the program could not be entered or started, and -1 that no pipe was
// made.
int RunTrackrIntoClosedPipe(const std::string& directory) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  ::close(fds[0]);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(fds[1], 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 2);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    ::unsetenv("SAMAPI");
    ::setenv("XDG_RUNTIME_DIR", "/nonexistent/trackr-tests", 1);
    ::execl(TRACKR_BINARY, TRACKR_BINARY, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool WaitForLockWaiter(const std::string& path) {
  struct stat file;
  if (::stat(path.c_str(), &file) != 0) return false;
  // Device numbers in hex and the inode in decimal, as /proc/locks prints them: device 254:0 with
  // inode 1234 gives " fe:00:1234 ". The blanks at both ends keep inode 1234 from matching 12345.
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, " %02x:%02x:%llu ", major(file.st_dev), minor(file.st_dev),
                static_cast<unsigned long long>(file.st_ino));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    // "1: -> FLOCK  ADVISORY  WRITE 4243 fe:00:1234 0 EOF": the process after "->" waits.
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      if (line.find("-> FLOCK") != std::string::npos && line.find(wanted) != std::string::npos) {
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The kernel cuts comm to 15 characters, so a longer name never matches.
bool WaitForProcessWithOpen(const std::string& path, const std::string& name) {
  namespace fs = std::filesystem;
  struct stat file;
  if (::stat(path.c_str(), &file) != 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    // Processes and descriptors may vanish during the walk, so errors go into codes, which end the
    // loop concerned instead of throwing, and the next round looks again.
    for (auto process = fs::directory_iterator("/proc", error);
         !error && process != fs::end(process); process.increment(error)) {
      std::string comm;
      std::getline(std::ifstream(process->path() / "comm"), comm);
      if (comm != name) continue;
      std::error_code gone;
      for (auto fd = fs::directory_iterator(process->path() / "fd", gone);
           !gone && fd != fs::end(fd); fd.increment(gone)) {
        struct stat open;
        // stat follows the descriptor's link to the open file, so device and inode decide,
        // whatever path it was opened by.
        if (::stat(fd->path().c_str(), &open) == 0 && open.st_dev == file.st_dev &&
            open.st_ino == file.st_ino) {
          return true;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void CopyExampleBoard(const std::string& directory) {
  for (const char* name : {"PARMS.QX", "ECHO.IN"}) {
    std::filesystem::copy_file(std::string(TRACKR_SOURCE_DIR) + "/examples/board/" + name,
                               directory + "/" + name,
                               std::filesystem::copy_options::overwrite_existing);
  }
}

// The masks are as long as what they replace, so column positions stay as they were.
std::string Masked(const std::string& bytes) {
  std::string masked = std::regex_replace(bytes, std::regex("processed on [0-9]{6}/[0-9]{4}"),
                                          "processed on YYMMDD/HHMM");
  return std::regex_replace(masked,
                            std::regex("[0-9]{2}-[0-9]{2}-[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}"),
                            "MM-DD-YYYY HH:MM:SS");
}

PausedRun::PausedRun(const std::string& directory, const std::string& arguments, bool fill_pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  // Non-blocking writes stuff the pipe until it takes no more, and filler_ counts the bytes. The
  // flag belongs to the open pipe end that the child inherits, so it must be cleared again, or the
  // child's writes would fail instead of blocking.
  if (fill_pipe) {
    ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
    std::string filler(4096, 'x');
    ssize_t wrote;
    while ((wrote = ::write(fds[1], filler.data(), filler.size())) > 0) filler_ += wrote;
    ::fcntl(fds[1], F_SETFL, 0);
  }
  // With exec the program takes the shell's place, so pid_ is the program's own: WaitUntilStopped
  // and Kill depend on that.
  std::string command = kNoCallbook + ("exec " + std::string(TRACKR_BINARY) + " " + arguments);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(fds[1], 1);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    if (::chdir(directory.c_str()) != 0) ::_exit(127);
    // Opened after the chdir, so it lands in the run's directory. Messages stay out of the pipe,
    // where they would mix with the output or block.
    int errors = ::open(".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(errors, 2);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  pipe_ = fds[0];
}

PausedRun::~PausedRun() {
  if (pid_ > 0) Kill();
  if (pipe_ >= 0) ::close(pipe_);
}

bool PausedRun::ReadSome() {
  char buffer[512];
  ssize_t got = ::read(pipe_, buffer, sizeof buffer);
  if (got <= 0) return false;
  // Filler comes out first and is dropped. With 4096 bytes of it, eight full reads of 512 add
  // nothing to output_ and the ninth brings real output; a read that straddles the border keeps
  // its tail.
  std::size_t skip = std::min<std::size_t>(filler_, static_cast<std::size_t>(got));
  filler_ -= skip;
  output_.append(buffer + skip, static_cast<std::size_t>(got) - skip);
  return true;
}

// May take in more than the lines asked for, since reads go by blocks, or fewer if the output ends
// first.
void PausedRun::ReadLines(int count) {
  while (std::count(output_.begin(), output_.end(), '\n') < count && ReadSome()) {
  }
}

bool PausedRun::WaitUntilStopped() {
  // Stopped means: inside write(2) on its standard output.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream syscall("/proc/" + std::to_string(pid_) + "/syscall");
    std::string number, fd;
    syscall >> number >> fd;
    // The file shows the call number and then its arguments in hex while the process is blocked;
    // on x86-64 write is number 1.
    if (number == "1" && fd == "0x1") return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// Drains the pipe before waiting, because a child blocked on a full pipe would never exit.
// Clearing pid_ keeps the destructor from signalling a process already reaped.
int PausedRun::Finish() {
  while (ReadSome()) {
  }
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PausedRun::Kill() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// The server's socket lives in the test's own directory, not in tmux's shared one, and goes with
// the server.
TmuxPane::TmuxPane(const std::string& directory)
    : socket_(directory + "/.tmux"), directory_(directory) {
  // The pane runs each script when its start file appears, so the size is settled first.
  Tmux("-f /dev/null new-session -d -x 80 -y 25 -c " + Quoted(directory) +
       " \"sh -c 'while :; do while [ ! -f .go ]; do sleep 0.05; done; rm -f .go; sh ./.script; "
       "touch .done; done'\"");
  // The status line would take one of the 25 rows, so it goes before the size is set.
  Tmux("set-option -g status off");
  Tmux("resize-window -x 80 -y 25");
}

TmuxPane::~TmuxPane() {
  Tmux("kill-server");
  std::filesystem::remove(socket_);
}

std::string TmuxPane::Tmux(const std::string& arguments) {
  return RunShell("tmux -S " + Quoted(socket_) + " " + arguments).output;
}

bool TmuxPane::RunAndWait(const std::string& command, int timeout_seconds) {
  std::filesystem::remove(directory_ + "/.done");
  WriteFileBytes(directory_ + "/.script", kNoCallbook + command + "\n");
  WriteFileBytes(directory_ + "/.go", "");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (FileExists(directory_ + "/.done")) {
      std::filesystem::remove(directory_ + "/.done");
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string TmuxPane::Capture() { return Tmux("capture-pane -p"); }

std::pair<int, int> TmuxPane::Cursor() {
  std::string text = Tmux("display-message -p '#{cursor_y} #{cursor_x}'");
  int y = -1, x = -1;
  std::sscanf(text.c_str(), "%d %d", &y, &x);
  // tmux counts from 0 and the result from 1, row first: "4 10" gives {5, 11}, and text that
  // cannot be read gives {0, 0}.
  return {y + 1, x + 1};
}

}  // namespace trackr::testing
