// run_measured: runs a command as a board would start it and reports its wall time and peak
// resident memory, so that the benchmark script needs no /usr/bin/time.
//
//   run_measured [--dir DIR] [--stdout FILE] [--report FILE] -- COMMAND [ARG...]
//
// The command runs in DIR with its standard output in FILE (made anew), or inherited. When it
// has ended, one line "SECONDS PEAK_RSS_KIB STATUS" goes to standard output, or to the report
// FILE, which appears whole (written beside it and renamed), so another process can wait for
// it. STATUS is the exit status, or 128 and the signal that ended the command; run_measured
// exits with it too.
#include <fcntl.h>
#include <getopt.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "base/retry.h"

namespace {

constexpr int kExecFailed = 127;

[[noreturn]] void ChildFails(const std::string& what) {
  std::string text = "run_measured: error: " + what + ": " + std::strerror(errno) + "\n";
  (void)!::write(STDERR_FILENO, text.data(), text.size());
  ::_exit(kExecFailed);
}

int Main(int argc, char** argv) {
  enum { kDir = 1000, kStdout, kReport };
  const option long_options[] = {{"dir", required_argument, nullptr, kDir},
                                 {"stdout", required_argument, nullptr, kStdout},
                                 {"report", required_argument, nullptr, kReport},
                                 {nullptr, 0, nullptr, 0}};
  std::string dir, output, report;
  int found;
  // "+": the options end at the command, whose own options are its business.
  while ((found = getopt_long(argc, argv, "+", long_options, nullptr)) != -1) {
    switch (found) {
      case kDir:
        dir = optarg;
        break;
      case kStdout:
        output = optarg;
        break;
      case kReport:
        report = optarg;
        break;
      default:
        std::cerr << "usage: run_measured [--dir DIR] [--stdout FILE] [--report FILE] -- COMMAND "
                     "[ARG...]\n";
        return 2;
    }
  }
  if (optind >= argc) {
    std::cerr << "run_measured: error: no command\n";
    return 2;
  }

  auto start = std::chrono::steady_clock::now();
  pid_t child = ::fork();
  if (child < 0) {
    std::cerr << "run_measured: error: fork: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (child == 0) {
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ChildFails("chdir(" + dir + ")");
    if (!output.empty()) {
      // Close-on-exec: only the copy on standard output reaches the command.
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ChildFails("open(" + output + ")");
    }
    ::execvp(argv[optind], argv + optind);
    ChildFails(std::string("exec(") + argv[optind] + ")");
  }
  int wait_status = 0;
  rusage usage{};
  if (trackr::RetryOnEintr([&] { return ::wait4(child, &wait_status, 0, &usage); }) < 0) {
    std::cerr << "run_measured: error: wait4: " << std::strerror(errno) << "\n";
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);

  char line[96];
  std::snprintf(line, sizeof line, "%.6f %ld %d\n", seconds, usage.ru_maxrss, status);
  if (report.empty()) {
    std::cout << line << std::flush;
  } else {
    const std::string partial = report + ".partial";
    std::ofstream file(partial, std::ios::trunc);
    file << line;
    file.close();
    if (!file || std::rename(partial.c_str(), report.c_str()) != 0) {
      std::cerr << "run_measured: error: write(" << report << "): " << std::strerror(errno) << "\n";
      return 1;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
