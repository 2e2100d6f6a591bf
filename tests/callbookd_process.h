#pragma once

// callbookd serving a database as a child process, for the tests and the benchmarks alike:
// header-only, so a benchmark needs no test library.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "callbook_protocol/directory.h"

namespace trackr::testing {

class CallbookdProcess {
 public:
  // `callbookd serve --db DB` and `extra` arguments, with XDG_RUNTIME_DIR set to `runtime`;
  // its standard error goes to `log`. Waits until the socket of `multiplex_id` is there.
  CallbookdProcess(const std::string& binary, const std::string& runtime, const std::string& db,
                   std::vector<std::string> extra = {}, const std::string& log = "/dev/null",
                   std::uint8_t multiplex_id = 0x99)
      : socket_(callbook_protocol::SocketPath(
            callbook_protocol::SocketDirectory(runtime, ::getuid()), multiplex_id)) {
    std::vector<std::string> words = {binary, "serve", "--db", db};
    words.insert(words.end(), extra.begin(), extra.end());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
      if (std::freopen(log.c_str(), "w", stderr) == nullptr) ::_exit(127);
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    for (int i = 0; i < 500 && !listening(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~CallbookdProcess() {
    if (pid_ > 0) Stop(SIGTERM);
  }
  CallbookdProcess(const CallbookdProcess&) = delete;
  CallbookdProcess& operator=(const CallbookdProcess&) = delete;

  bool listening() const { return std::filesystem::exists(socket_); }
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return pid_; }

  // As an operator's ^Z or a debugger leaves it: the socket is there, nobody answers.
  void Pause() { ::kill(pid_, SIGSTOP); }
  void Resume() { ::kill(pid_, SIGCONT); }

  // Sends the signal and waits; the exit status, or -1 when it did not exit normally.
  int Stop(int signal_number) {
    ::kill(pid_, SIGCONT);
    ::kill(pid_, signal_number);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string socket_;
  pid_t pid_ = -1;
};

}  // namespace trackr::testing
