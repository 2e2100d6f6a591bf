// pingpong: what asking a resident service once costs at the least: a request and an answer the
// size of a callbook name query (530 and 600 bytes) over a Unix-domain stream socket to another
// process that answers at once, timed one round trip at a time.
//
//   pingpong [--rounds N] [--request BYTES] [--answer BYTES] [--terse]
//
// Prints the median and the 10th and 90th percentiles in microseconds; --terse prints only the
// three numbers, in that order.
#include <getopt.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "base/retry.h"
#include "base/unique_fd.h"
#include "platform/write_fully.h"

namespace {

// Forks a child that answers fixed-size requests over a socket pair, and times each exchange from
// the parent with a steady clock. Both sides know the two sizes beforehand, so the stream carries
// no lengths or separators. Only one request is under way at a time. When the parent closes its
// end the child leaves its loop, and its exit status helps decide whether the samples, sorted for
// the percentiles, are reported.
constexpr int kWarmUpRounds = 2000;

// A stream socket may deliver a message in pieces: a 600-byte answer arriving as 400 and then 200
// takes size from 600 to 200 to 0. End of file before the last byte counts as failure, just as a
// read error does.
bool ReadFully(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = trackr::RetryOnEintr([&] { return ::read(fd, data, size); });
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// The service: an answer for every whole request, until the client hangs up.
[[noreturn]] void Serve(int fd, std::size_t request_size, std::size_t answer_size) {
  std::string request(request_size, '\0');
  const std::string answer(answer_size, 'A');
  while (ReadFully(fd, request.data(), request.size())) {
    // The child leaves through _exit so that it doesn't run exit handlers or flush stdio buffers
    // inherited from the parent. Status 1 makes the parent discard the run.
    if (!trackr::WriteFully(fd, answer)) ::_exit(1);
  }
  ::_exit(0);
}

// Takes the sample at the rounded-down rank, without interpolation: for 100000 samples and 0.5,
// 49999.5 gives index 49999. The samples must be in ascending order and not empty, since size() -
// 1 would wrap around.
double Percentile(const std::vector<double>& sorted, double fraction) {
  std::size_t at = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1));
  return sorted[at];
}

int Main(int argc, char** argv) {
  enum { kRounds = 1000, kRequest, kAnswer, kTerse };
  const option long_options[] = {{"rounds", required_argument, nullptr, kRounds},
                                 {"request", required_argument, nullptr, kRequest},
                                 {"answer", required_argument, nullptr, kAnswer},
                                 {"terse", no_argument, nullptr, kTerse},
                                 {nullptr, 0, nullptr, 0}};
  long rounds = 100000;
  long request_size = 530;
  long answer_size = 600;
  bool terse = false;
  int found;
  while ((found = getopt_long(argc, argv, "", long_options, nullptr)) != -1) {
    switch (found) {
      case kRounds:
        rounds = std::atol(optarg);
        break;
      case kRequest:
        request_size = std::atol(optarg);
        break;
      case kAnswer:
        answer_size = std::atol(optarg);
        break;
      case kTerse:
        terse = true;
        break;
      default:
        std::cerr << "usage: pingpong [--rounds N] [--request BYTES] [--answer BYTES] [--terse]\n";
        return 2;
    }
  }
  // atol gives 0 for text that doesn't begin with a number, so such values are refused here too.
  // The casts to size_t below rely on positive sizes.
  if (rounds < 1 || request_size < 1 || answer_size < 1) {
    std::cerr << "pingpong: error: rounds and sizes must be positive\n";
    return 2;
  }

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    std::cerr << "pingpong: error: socketpair: " << std::strerror(errno) << "\n";
    return 1;
  }
  trackr::UniqueFd client(ends[0]);
  trackr::UniqueFd server(ends[1]);
  pid_t child = ::fork();
  if (child < 0) {
    std::cerr << "pingpong: error: fork: " << std::strerror(errno) << "\n";
    return 1;
  }
  if (child == 0) {
    // If the child kept its copy of the client end, the parent's closing would not bring end of
    // file, and the parent would wait for it forever.
    client.Close();
    // Doesn't return, so the child never reaches the timing code.
    Serve(server.get(), static_cast<std::size_t>(request_size),
          static_cast<std::size_t>(answer_size));
  }
  // With this copy closed, a child that dies shows up as end of file instead of a read that blocks
  // forever.
  server.Close();

  const std::string request(static_cast<std::size_t>(request_size), 'Q');
  std::string answer(static_cast<std::size_t>(answer_size), '\0');
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(rounds));
  bool failed = false;
  for (long i = 0; i < kWarmUpRounds + rounds && !failed; ++i) {
    auto start = std::chrono::steady_clock::now();
    // The child reads the whole request before it answers, so the two sides never block writing to
    // each other. A failed write skips the read.
    failed = !trackr::WriteFully(client.get(), request) ||
             !ReadFully(client.get(), answer.data(), answer.size());
    auto stop = std::chrono::steady_clock::now();
    // Rounds 0 to 1999 are run but not recorded; with the defaults, 102000 exchanges leave 100000
    // samples.
    if (i >= kWarmUpRounds) {
      micros.push_back(std::chrono::duration<double, std::micro>(stop - start).count());
    }
  }
  // Must come before waitpid, because the child serves until this end is closed.
  client.Close();
  int status = 0;
  ::waitpid(child, &status, 0);
  // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first.
  if (failed || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "pingpong: error: the exchange broke off\n";
    return 1;
  }

  std::sort(micros.begin(), micros.end());
  double median = Percentile(micros, 0.5);
  double low = Percentile(micros, 0.1);
  double high = Percentile(micros, 0.9);
  if (terse) {
    std::printf("%.2f %.2f %.2f\n", median, low, high);
  } else {
    std::printf(
        "%ld round trips, %ld-byte request, %ld-byte answer: median %.2f us, 10th percentile "
        "%.2f us, 90th percentile %.2f us\n",
        rounds, request_size, answer_size, median, low, high);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Main(argc, argv); }
