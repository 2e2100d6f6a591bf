#include "platform/real_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "core_support.h"
#include "in_child.h"
#include "platform/errno_codes.h"
#include "platform/run_error.h"

namespace trackr {
namespace {

using testing::CodeOf;
using testing::FileExists;
using testing::InChild;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

// Another process holding a file open, from the moment it says it is ready until it is killed.
class Holder {
 public:
  // A program whose standard output says "ready" once it holds the file; it waits on its
  // standard input, a pipe nobody writes to.
  static Holder Spawn(const std::vector<std::string>& argv) {
    int ready[2], wait[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(wait, O_CLOEXEC) != 0) return Holder();
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, wait[0], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
    std::vector<char*> words;
    for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);
    Holder holder;
    if (::posix_spawnp(&holder.pid_, words[0], &actions, nullptr, words.data(), environ) != 0) {
      holder.pid_ = -1;
    }
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    ::close(wait[0]);
    holder.wait_ = wait[1];
    holder.AwaitReady(ready[0]);
    return holder;
  }

  // This test program forked, under the name `name`, with `path` open twice with `flags`.
  static Holder Fork(const std::string& path, int flags, const char* name) {
    int ready[2];
    if (::pipe(ready) != 0) return Holder();
    Holder holder;
    holder.pid_ = ::fork();
    if (holder.pid_ == 0) {
      ::prctl(PR_SET_NAME, name);
      if (::open(path.c_str(), flags) >= 0 && ::open(path.c_str(), flags) >= 0) {
        (void)!::write(ready[1], "r", 1);
      }
      ::close(ready[1]);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    holder.AwaitReady(ready[0]);
    return holder;
  }

  Holder(Holder&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)),
        wait_(std::exchange(other.wait_, -1)),
        ready_(other.ready_) {}
  ~Holder() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (wait_ >= 0) ::close(wait_);
  }

  pid_t pid() const { return pid_; }
  bool ready() const { return ready_; }

 private:
  Holder() = default;
  // A holder that failed to open the file ends, and the pipe says so by its end.
  void AwaitReady(int fd) {
    char byte;
    ready_ = pid_ > 0 && ::read(fd, &byte, 1) == 1;
    ::close(fd);
  }

  pid_t pid_ = -1;
  int wait_ = -1;
  bool ready_ = false;
};

std::string Writer(pid_t pid, const std::string& name) {
  return "process " + std::to_string(pid) + " (" + name + ")";
}

TEST(RealHostWriters, NamesEachWriterOnceByPidAndScriptAndLeavesOutReadersAndThisProcess) {
  ScratchDir dir;
  const std::string file = dir.File("ECHO.OUT");
  WriteFileBytes(file, "");
  std::filesystem::create_symlink(file, dir.File("link"));
  const std::string script = dir.File("hold.sh");
  WriteFileBytes(script, "exec 3<>\"$1\"\necho ready\nread line\n");
  std::vector<std::pair<Holder, std::string>> writers;
  writers.emplace_back(Holder::Fork(file, O_WRONLY | O_CLOEXEC, "writer-child"), "writer-child");
  // A shell running a command line is only "sh"; one running a script is the script.
  writers.emplace_back(
      Holder::Spawn({"sh", "-c", "exec 3>>\"$0\"; echo ready; read line", dir.File("link")}), "sh");
  writers.emplace_back(Holder::Spawn({"sh", script, file}), "hold.sh");
  writers.emplace_back(Holder::Spawn({"bash", script, dir.File("link")}), "hold.sh");
  writers.emplace_back(Holder::Spawn({"dash", script, file}), "hold.sh");
  Holder reader = Holder::Spawn({"sh", "-c", "exec 3<\"$0\"; echo ready; read line", file});
  Holder forked_reader = Holder::Fork(file, O_RDONLY | O_CLOEXEC, "reader-child");
  ASSERT_TRUE(reader.ready() && forked_reader.ready());
  // This process writes it too, but is never its own neighbour; opened after the forks, so no
  // reader inherits it.
  int own = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(own, 0);

  std::vector<std::pair<pid_t, std::string>> by_pid;
  for (const auto& [holder, name] : writers) {
    ASSERT_TRUE(holder.ready()) << name;
    by_pid.emplace_back(holder.pid(), Writer(holder.pid(), name));
  }
  std::sort(by_pid.begin(), by_pid.end());
  std::vector<std::string> expected;
  for (const auto& [pid, text] : by_pid) expected.push_back(text);

  RealHost host;
  EXPECT_EQ(host.WritersOf(file), expected);
  EXPECT_EQ(host.WritersOf(dir.File("link")), expected);
  ::close(own);
}

TEST(RealHostWriters, NoneForAFileNobodyWritesOrOneThatIsNotThere) {
  ScratchDir dir;
  WriteFileBytes(dir.File("quiet"), "");
  WriteFileBytes(dir.File("busy"), "");
  // Another file's writer, on the same file system, is not this file's.
  Holder other = Holder::Fork(dir.File("busy"), O_WRONLY, "writer-child");
  ASSERT_TRUE(other.ready());
  RealHost host;
  EXPECT_EQ(host.WritersOf(dir.File("quiet")), std::vector<std::string>{});
  EXPECT_EQ(host.WritersOf(dir.File("missing")), std::vector<std::string>{});
  EXPECT_EQ(host.WritersOf(""), std::vector<std::string>{});
}

TEST(RealHostRun, GivesTheStatusAsTheShellDoes) {
  ScratchDir dir;
  WriteFileBytes(dir.File("not-executable"), "#!/bin/sh\nexit 0\n");
  struct Case {
    std::vector<std::string> argv;
    int status;
  };
  const Case cases[] = {
      {{"sh", "-c", "exit 0"}, 0},
      {{"sh", "-c", "exit 3"}, 3},
      {{"sh", "-c", "exit 255"}, 255},
      {{"sh", "-c", "kill -TERM $$"}, 128 + SIGTERM},
      {{"sh", "-c", "kill -KILL $$"}, 128 + SIGKILL},
      {{"trackr-no-such-program"}, 127},
      {{dir.File("trackr-no-such-program")}, 127},  // a path is not looked up on PATH
      {{dir.File("not-executable")}, 127},
      {{}, 127},
  };
  RealHost host;
  for (const Case& c : cases) {
    std::string words;
    for (const auto& word : c.argv) words += "[" + word + "]";
    EXPECT_EQ(host.RunProgram(c.argv, ""), c.status) << words;
  }
}

std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(
      std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST(RealHostRun, WritesStandardOutputToANewPrivateFile) {
  ScratchDir dir;
  RealHost host;
  const std::size_t before = OpenDescriptors();
  EXPECT_EQ(host.RunProgram({"printf", "%s\\n", "hello, board"}, dir.File("out")), 0);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "hello, board\n");
  struct stat info;
  ASSERT_EQ(::stat(dir.File("out").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A program that could not start leaves the output made, and empty, as a shell's would.
  EXPECT_EQ(host.RunProgram({"trackr-no-such-program"}, dir.File("none")), 127);
  EXPECT_EQ(ReadFileBytes(dir.File("none")), "");
}

TEST(RealHostRun, RaisesWhenTheOutputCannotBeMadeAndRunsNothing) {
  ScratchDir dir;
  WriteFileBytes(dir.File("out"), "earlier");
  const std::vector<std::string> touch = {"sh", "-c", "echo ran >\"$0\"", dir.File("ran")};
  RealHost host;
  EXPECT_EQ(CodeOf([&] { host.RunProgram(touch, dir.File("out")); }),
            CodeForErrno(EEXIST, codes::kFileNotFound));
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "earlier");
  EXPECT_EQ(CodeOf([&] { host.RunProgram(touch, dir.File("no-dir/out")); }),
            CodeForErrno(ENOENT, codes::kFileNotFound));
  EXPECT_FALSE(FileExists(dir.File("ran")));
}

TEST(RealHostRun, ProgramReadsDevNullAndSharesStandardErrorAndEnvironment) {
  ScratchDir dir;
  ::setenv("TRACKR_HOST_TEST", "passed on", 1);
  RealHost host;
  EXPECT_EQ(
      host.RunProgram(
          {"sh", "-c", "readlink /proc/$$/fd/0 /proc/$$/fd/2; printf %s \"$TRACKR_HOST_TEST\""},
          dir.File("out")),
      0);
  ::unsetenv("TRACKR_HOST_TEST");
  const std::string our_error = std::filesystem::read_symlink("/proc/self/fd/2").string();
  EXPECT_EQ(ReadFileBytes(dir.File("out")), "/dev/null\n" + our_error + "\npassed on");
}

// Trackr ignores SIGPIPE for itself; a program it starts must not inherit that, nor a mask.
TEST(RealHostRun, ProgramGetsDefaultSignalsWhatThisProcessIgnoresOrBlocks) {
  std::string statuses = InChild([] {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &blocked, nullptr);
    RealHost host;
    return std::to_string(host.RunProgram({"sh", "-c", "kill -PIPE $$; exit 5"}, "")) + " " +
           std::to_string(host.RunProgram({"sh", "-c", "kill -TERM $$; exit 5"}, ""));
  });
  EXPECT_EQ(statuses, std::to_string(128 + SIGPIPE) + " " + std::to_string(128 + SIGTERM));
}

TEST(RealHostClock, SleepMovesTheSteadyClockOnInMilliseconds) {
  RealHost host;
  const auto start = host.SteadyNow();
  host.Sleep(std::chrono::milliseconds(30));
  const auto slept = host.SteadyNow() - start;
  EXPECT_GE(slept, std::chrono::milliseconds(30));
  EXPECT_LT(slept, std::chrono::milliseconds(5000));
}

// A lock file's maker is known by its tag: running while it runs, not once it has ended, and a
// later process with the same id is another one.
TEST(RealHostProcessTag, NamesARunningProcessAndNoOtherOne) {
  RealHost host;
  const std::string own = host.ProcessTag();
  EXPECT_TRUE(host.IsRunning(own)) << own;
  int tags[2], go[2];
  ASSERT_EQ(::pipe(tags), 0);
  ASSERT_EQ(::pipe(go), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(go[1]);
    ::close(tags[0]);
    std::string tag = RealHost().ProcessTag();
    char byte;
    bool told = ::write(tags[1], tag.data(), tag.size()) == static_cast<ssize_t>(tag.size());
    ::close(tags[1]);
    ::_exit(told && ::read(go[0], &byte, 1) >= 0 ? 0 : 1);
  }
  ::close(tags[1]);
  ::close(go[0]);
  std::string tag(200, '\0');
  ssize_t got = ::read(tags[0], tag.data(), tag.size());
  ::close(tags[0]);
  tag.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  EXPECT_TRUE(host.IsRunning(tag)) << tag;
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(host.IsRunning(tag)) << tag;
  // The same process id started at another time, or in another boot, is not the one named.
  const std::string pid_part = own.substr(own.find(' ') + 1);
  const std::string pid = pid_part.substr(0, pid_part.find(' '));
  EXPECT_FALSE(host.IsRunning(own.substr(0, own.find(' ')) + " " + pid + " 1"));
  EXPECT_FALSE(host.IsRunning("another-boot " + pid_part));
  EXPECT_FALSE(host.IsRunning("trackr-board"));
  EXPECT_FALSE(host.IsRunning(""));
}

TEST(RealHostOwner, NothingForOurOwnFileOrOneThatIsNotThere) {
  ScratchDir dir;
  WriteFileBytes(dir.File("ours"), "");
  RealHost host;
  EXPECT_EQ(host.ForeignOwner(dir.File("ours")), std::nullopt);
  EXPECT_EQ(host.ForeignOwner(dir.path()), std::nullopt);
  EXPECT_EQ(host.ForeignOwner(dir.File("missing")), std::nullopt);
}

TEST(RealHostOwner, NamesTheOwnerAndTheRemedy) {
  RealHost host;
  if (::geteuid() != 0) {
    const passwd* entry = ::getpwuid(::geteuid());
    if (entry == nullptr) GTEST_SKIP() << "this user has no name";
    const std::string me = entry->pw_name;
    EXPECT_EQ(host.ForeignOwner("/etc/passwd"),
              "owned by root, not " + me + ": chown " + me + " /etc/passwd");
    return;
  }
  // As root every file made is ours: give them away.
  ScratchDir dir;
  WriteFileBytes(dir.File("theirs"), "");
  std::filesystem::create_directory(dir.File("sub"));
  ASSERT_EQ(::chown(dir.File("theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(dir.File("sub").c_str(), 54321, 54321), 0);
  EXPECT_EQ(host.ForeignOwner(dir.File("theirs")),
            "owned by nobody, not root: chown root " + dir.File("theirs"));
  // A user the user database does not know goes by number.
  EXPECT_EQ(host.ForeignOwner(dir.File("sub")),
            "owned by 54321, not root: chown root " + dir.File("sub"));
}

TEST(RealHostProgramBeside, FindsOnlyARunnableFileBesideThisProgram) {
  const std::string here = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
  struct Case {
    std::string name;
    std::string expected;
  };
  // The build leaves a directory and a file that may not be run beside the test program.
  const Case cases[] = {
      {"trackr_tests", here + "/trackr_tests"},
      {"trackr-no-such-program", "trackr-no-such-program"},
      {"cmake_install.cmake", "cmake_install.cmake"},
      {"CMakeFiles", "CMakeFiles"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgramBeside(c.name), c.expected) << c.name;
}

}  // namespace
}  // namespace trackr
