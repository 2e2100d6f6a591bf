#include "platform/real_host.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "base/retry.h"
#include "base/unique_fd.h"
#include "platform/errno_codes.h"
#include "platform/run_error.h"
#include "platform/small_file.h"

namespace trackr {
namespace {

// What the shell answers for a command it could not start.
constexpr int kCouldNotStart = 127;
// What the shell adds to the number of the signal that ended a command.
constexpr int kSignalBase = 128;

// The shells whose own name says nothing: the script they run names the process instead.
constexpr std::string_view kShells[] = {"sh", "bash", "dash"};

struct DirectoryCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// A process id from a /proc entry's name; nothing for "self", "meminfo" and the like.
std::optional<pid_t> PidFrom(std::string_view name) {
  if (name.empty() || name.front() < '1' || name.front() > '9') return std::nullopt;
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
  return pid;
}

// The open file's access mode from its fdinfo ("flags:\t0100001"), octal as the kernel writes it.
bool OpenForWriting(const std::string& fdinfo) {
  auto text = ReadSmallFile(fdinfo);
  if (!text) return false;
  auto value = LineAfter(*text, "flags:");
  if (!value) return false;
  value->remove_prefix(std::min(value->find_first_not_of(" \t"), value->size()));
  unsigned flags = 0;
  if (std::from_chars(value->data(), value->data() + value->size(), flags, 8).ec != std::errc()) {
    return false;
  }
  const unsigned mode = flags & O_ACCMODE;
  return mode == O_WRONLY || mode == O_RDWR;
}

// Whether any descriptor of the process is open on `target` for writing. The links under fd/
// are stat'ed, not read: a path may be reached by several names, and the link text of a file
// removed since is no path at all.
bool WritesTo(const std::string& process, const struct stat& target) {
  Directory fds(::opendir((process + "/fd").c_str()));
  if (!fds) return false;  // gone, or another user's
  const int listing = ::dirfd(fds.get());
  while (const dirent* entry = ::readdir(fds.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat info;
    if (::fstatat(listing, entry->d_name, &info, 0) != 0) continue;
    if (info.st_ino != target.st_ino || info.st_dev != target.st_dev) continue;
    if (OpenForWriting(process + "/fdinfo/" + entry->d_name)) return true;
  }
  return false;
}

// The name an operator knows the process by: its command, or for a shell the script it runs.
std::optional<std::string> ProcessName(const std::string& process) {
  auto comm = ReadSmallFile(process + "/comm");
  if (!comm) return std::nullopt;
  while (!comm->empty() && comm->back() == '\n') comm->pop_back();
  if (std::find(std::begin(kShells), std::end(kShells), *comm) == std::end(kShells)) return comm;
  auto cmdline = ReadSmallFile(process + "/cmdline");
  if (!cmdline) return comm;
  // The words are each ended by a NUL; argv[1] is the second.
  std::size_t start = cmdline->find('\0');
  if (start == std::string::npos) return comm;
  ++start;
  std::string_view script(cmdline->data() + start,
                          std::min(cmdline->find('\0', start), cmdline->size()) - start);
  // "-c" and the like: the shell runs no script file.
  if (script.empty() || script.front() == '-') return comm;
  script.remove_prefix(std::min(script.rfind('/') + 1, script.size()));
  if (script.empty()) return comm;
  return std::string(script);
}

class SpawnActions {
 public:
  SpawnActions() { ready_ = ::posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ready_) ::posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool ready() const { return ready_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ready_;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ready_ = ::posix_spawnattr_init(&attributes_) == 0; }
  ~SpawnAttributes() {
    if (ready_) ::posix_spawnattr_destroy(&attributes_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ready() const { return ready_; }
  posix_spawnattr_t* get() { return &attributes_; }

 private:
  posix_spawnattr_t attributes_;
  bool ready_;
};

// The program gets the signals as a program started from a shell has them: none blocked, and
// SIGPIPE and SIGXFSZ back to their default action, which this process ignores for itself
// alone (IgnoreNeighbourSignals). SIGTTOU stays ignored: a program stopped by it would hold
// the wait, and with it the board, up for good.
bool PrepareSignals(SpawnAttributes& attributes) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  return ::posix_spawnattr_setsigmask(attributes.get(), &none) == 0 &&
         ::posix_spawnattr_setsigdefault(attributes.get(), &defaults) == 0 &&
         ::posix_spawnattr_setflags(attributes.get(),
                                    POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
}

std::string UserName(uid_t uid) {
  long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024, '\0');
  passwd entry;
  passwd* found = nullptr;
  int error;
  while ((error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || found == nullptr) return std::to_string(uid);
  return entry.pw_name;
}

std::string OwnProgram() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) return "";
    // A link that fills the buffer may have been cut short.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

std::vector<std::string> RealHost::WritersOf(const std::string& path) {
  std::vector<std::string> writers;
  struct stat target;
  if (::stat(path.c_str(), &target) != 0) return writers;
  Directory processes(::opendir("/proc"));
  if (!processes) return writers;
  const pid_t self = ::getpid();
  std::vector<std::pair<pid_t, std::string>> found;
  while (const dirent* entry = ::readdir(processes.get())) {
    auto pid = PidFrom(entry->d_name);
    if (!pid || *pid == self) continue;
    const std::string process = std::string("/proc/") + entry->d_name;
    if (!WritesTo(process, target)) continue;
    // A process that ended in between is no writer any more.
    if (auto name = ProcessName(process)) found.emplace_back(*pid, std::move(*name));
  }
  // /proc lists processes in no promised order.
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  writers.reserve(found.size());
  for (const auto& [pid, name] : found) {
    writers.push_back("process " + std::to_string(pid) + " (" + name + ")");
  }
  return writers;
}

int RealHost::RunProgram(const std::vector<std::string>& argv, const std::string& output) {
  UniqueFd out;
  if (!output.empty()) {
    out = UniqueFd(RetryOnEintr(
        [&] { return ::open(output.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600); }));
    if (!out.valid()) RaiseErrno(codes::kFileNotFound);
  }
  if (argv.empty()) return kCouldNotStart;
  SpawnActions actions;
  SpawnAttributes attributes;
  if (!actions.ready() || !attributes.ready() || !PrepareSignals(attributes)) {
    return kCouldNotStart;
  }
  // The output first: with standard input closed here, the output file may have been given
  // descriptor 0, which the open of /dev/null then takes over.
  if (out.valid() &&
      ::posix_spawn_file_actions_adddup2(actions.get(), out.get(), STDOUT_FILENO) != 0) {
    return kCouldNotStart;
  }
  if (::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
      0) {
    return kCouldNotStart;
  }
  std::vector<char*> words;
  words.reserve(argv.size() + 1);
  for (const std::string& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  pid_t pid;
  if (::posix_spawnp(&pid, words[0], actions.get(), attributes.get(), words.data(), environ) != 0) {
    return kCouldNotStart;
  }
  out = UniqueFd();  // the program's copy is the one that writes
  int status = 0;
  // Fails only when SIGCHLD is ignored and the system reaped the program: its status is lost.
  if (RetryOnEintr([&] { return ::waitpid(pid, &status, 0); }) != pid) return kCouldNotStart;
  if (WIFSIGNALED(status)) return kSignalBase + WTERMSIG(status);
  return WEXITSTATUS(status);
}

namespace {

// The boot this machine runs in: a process id and start time name a process only within one.
std::string BootId() {
  std::string id = ReadSmallFile("/proc/sys/kernel/random/boot_id").value_or("");
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id.empty() ? "boot" : id;
}

// The start time of a process in clock ticks since the boot (field 22 of /proc/PID/stat), or
// "" when there is no such process. The name in parentheses may hold blanks and ")", so the
// fields are counted from its last ")".
std::string StartTimeOf(const std::string& pid) {
  auto stat = ReadSmallFile("/proc/" + pid + "/stat");
  if (!stat) return "";
  std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return "";
  std::string_view rest = std::string_view(*stat).substr(close + 1);
  constexpr int kStartField = 22 - 2;  // counted from the state, field 3, as the first
  for (int field = 1;; ++field) {
    std::size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return "";
    rest.remove_prefix(start);
    std::size_t end = std::min(rest.find(' '), rest.size());
    if (field == kStartField) return std::string(rest.substr(0, end));
    rest.remove_prefix(end);
  }
}

}  // namespace

std::string RealHost::ProcessTag() {
  const std::string pid = std::to_string(::getpid());
  return BootId() + " " + pid + " " + StartTimeOf(pid);
}

bool RealHost::IsRunning(const std::string& tag) {
  std::size_t first = tag.find(' ');
  std::size_t second = first == std::string::npos ? first : tag.find(' ', first + 1);
  if (second == std::string::npos) return false;
  const std::string pid = tag.substr(first + 1, second - first - 1);
  if (!PidFrom(pid) || tag.substr(0, first) != BootId()) return false;
  const std::string start = StartTimeOf(pid);
  return !start.empty() && start == tag.substr(second + 1);
}

std::int64_t RealHost::WallClock() {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::chrono::milliseconds RealHost::SteadyNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

void RealHost::Sleep(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

std::optional<std::string> RealHost::ForeignOwner(const std::string& path) {
  return ForeignOwnerOf(path);
}

std::optional<std::string> ForeignOwnerOf(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  const uid_t me = ::geteuid();
  if (info.st_uid == me) return std::nullopt;
  const std::string mine = UserName(me);
  return "owned by " + UserName(info.st_uid) + ", not " + mine + ": chown " + mine + " " + path;
}

std::string ProgramBeside(const std::string& name) {
  const std::string own = OwnProgram();
  const std::size_t slash = own.rfind('/');
  if (slash == std::string::npos) return name;
  std::string beside = own.substr(0, slash + 1) + name;
  struct stat info;
  if (::stat(beside.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
      ::access(beside.c_str(), X_OK) == 0) {
    return beside;
  }
  return name;
}

}  // namespace trackr
