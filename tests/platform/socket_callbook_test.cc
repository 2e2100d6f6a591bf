#include "platform/socket_callbook.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "callbook_protocol/directory.h"
#include "callbook_protocol/wire.h"
#include "test_support.h"

namespace trackr {
namespace {

using namespace std::chrono_literals;

enum class Behaviour { kAnswer, kSilent, kOversized };

// A listener on the socket of one multiplex number that answers every request frame with the
// function word plus one and an area of "X"s as large as asked (or larger, or never).
class TestService {
 public:
  TestService(const std::string& directory, std::uint8_t id, Behaviour behaviour)
      : behaviour_(behaviour) {
    path_ = callbook_protocol::SocketPath(directory, id);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0) {
      throw std::runtime_error("bind " + path_);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestService() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    ::shutdown(client_, SHUT_RDWR);  // as a stopping service drops its clients
    thread_.join();
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stopping_) {
      int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      client_ = client;
      ++connections_;
      char header[callbook_protocol::kRequestHeaderSize];
      while (::recv(client, header, sizeof header, MSG_WAITALL) == sizeof header) {
        auto request =
            callbook_protocol::ParseRequestHeader(std::string_view(header, sizeof header));
        std::string block(request->block_length, '\0');
        if (!block.empty()) ::recv(client, block.data(), block.size(), MSG_WAITALL);
        if (behaviour_ == Behaviour::kSilent) {
          std::this_thread::sleep_for(400ms);
          break;
        }
        std::size_t size = request->reply_area_size + (behaviour_ == Behaviour::kOversized);
        std::string answer =
            callbook_protocol::EncodeAnswer(request->function_word + 1, std::string(size, 'X'));
        ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  }

  Behaviour behaviour_;
  std::string path_;
  int listener_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> client_{-1};
  std::thread thread_;
};

class SocketCallbookTest : public ::testing::Test {
 protected:
  SocketCallbookTest() : directory_(scratch_.File("trackr")) { ::mkdir(directory_.c_str(), 0700); }
  testing::ScratchDir scratch_;
  std::string directory_;
};

TEST_F(SocketCallbookTest, ExchangesOverAKeptConnection) {
  TestService service(directory_, 0x99, Behaviour::kAnswer);
  SocketCallbook callbook(directory_, 1000ms);
  std::string area(5, ' ');
  EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9902);
  EXPECT_EQ(area, "XXXXX");
  std::string none;
  EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9901);
  EXPECT_EQ(none, "");
  EXPECT_EQ(service.connections(), 1);
}

// A service that answers 0x99 is absent for every call it may not or cannot take: the function
// word comes back unchanged, the area untouched, and nothing connects.
TEST_F(SocketCallbookTest, AbsentWhereItMayNotOrCannotAnswer) {
  struct Case {
    const char* name;
    std::uint16_t word;
    std::function<bool(const std::string& directory)> spoil;  // false: cannot be set up here
    std::function<void(const std::string& directory)> mend;
  };
  const Case cases[] = {
      {"nothing listens under that number", 0x0101, [](const std::string&) { return true; },
       [](const std::string&) {}},
      {"others may write the directory", 0x9901,
       [](const std::string& d) { return ::chmod(d.c_str(), 0777) == 0; },
       [](const std::string& d) { ::chmod(d.c_str(), 0700); }},
      {"the directory belongs to somebody else", 0x9901,
       [](const std::string& d) { return ::getuid() == 0 && ::chown(d.c_str(), 65534, 65534) == 0; },
       [](const std::string& d) { ::chown(d.c_str(), 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestService service(directory_, 0x99, Behaviour::kAnswer);
    if (!c.spoil(directory_)) {
      std::cout << "[ skipped  ] " << c.name << ": needs root to give the directory away\n";
      continue;
    }
    SocketCallbook callbook(directory_, 1000ms);
    std::string area(3, ' ');
    EXPECT_EQ(callbook.Call(c.word, "\x03", area), c.word);
    EXPECT_EQ(area, "   ");
    EXPECT_EQ(service.connections(), 0);
    c.mend(directory_);
  }
}

// A stuck service costs one time-out, then counts as absent for the rest of the run: the later
// calls neither connect nor wait.
TEST_F(SocketCallbookTest, AServiceThatNeverAnswersCostsOneTimeOut) {
  TestService service(directory_, 0x99, Behaviour::kSilent);
  SocketCallbook callbook(directory_, 150ms);
  std::string area(3, ' ');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9901);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9901);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 290ms);
  EXPECT_EQ(area, "   ");
  EXPECT_EQ(service.connections(), 1);
}

// A listener that never accepts, its queue full: connecting has a bound too.
TEST_F(SocketCallbookTest, AFullListenQueueCostsOneTimeOut) {
  std::string path = callbook_protocol::SocketPath(directory_, 0x99);
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  std::vector<int> queued;
  while (queued.size() < 16) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      break;
    }
    queued.push_back(fd);
  }
  ASSERT_LT(queued.size(), 16u) << "the queue never filled";

  SocketCallbook callbook(directory_, 150ms);
  std::string area(3, ' ');
  auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < 3; ++call) EXPECT_EQ(callbook.Call(0x9900, "", area), 0x9900);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 150ms);
  EXPECT_LT(spent, 290ms);
  for (int fd : queued) ::close(fd);
  ::close(listener);
  ::unlink(path.c_str());
}

TEST(SocketCallbook, TheBoundIsAtMostTwoSeconds) {
  EXPECT_LE(SocketCallbook::kDefaultTimeout, 2s);
}

TEST_F(SocketCallbookTest, AnAnswerLargerThanTheAreaIsNotTrusted) {
  TestService service(directory_, 0x99, Behaviour::kOversized);
  SocketCallbook callbook(directory_, 1000ms);
  std::string area(4, ' ');
  EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9901);
  EXPECT_EQ(area, "    ");
}

TEST_F(SocketCallbookTest, AServiceRestartedBetweenCallsIsFoundAgain) {
  SocketCallbook callbook(directory_, 1000ms);
  std::string area(2, ' ');
  {
    TestService first(directory_, 0x99, Behaviour::kAnswer);
    EXPECT_EQ(callbook.Call(0x9900, "", area), 0x9901);
  }
  TestService second(directory_, 0x99, Behaviour::kAnswer);
  EXPECT_EQ(callbook.Call(0x9900, "", area), 0x9901);
}

}  // namespace
}  // namespace trackr
