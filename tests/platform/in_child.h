#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>
#include <string>

namespace trackr::testing {

// Runs `body` in a forked child and returns the text it produced, so a test may change state of
// the whole process (resource limits, signal handling, the session, the working directory)
// without touching the test runner. `meanwhile` runs in the parent while the child lives. A child
// that throws reports "exception: " and the message; one that dies reports "child died".
inline std::string InChild(const std::function<std::string()>& body,
                           const std::function<void()>& meanwhile = {}) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& error) {
      result = std::string("exception: ") + error.what();
    }
    for (std::size_t done = 0; done < result.size();) {
      ssize_t count = ::write(pipe_fds[1], result.data() + done, result.size() - done);
      if (count <= 0) break;
      done += static_cast<std::size_t>(count);
    }
    ::_exit(0);  // no test runner teardown (nor output buffers) a second time
  }
  ::close(pipe_fds[1]);
  if (meanwhile) meanwhile();
  std::string result;
  char buffer[4096];
  ssize_t count;
  while ((count = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, count);
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child died";
  return result;
}

}  // namespace trackr::testing
