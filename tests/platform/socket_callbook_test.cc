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
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "base/unique_fd.h"
#include "callbook/lookup.h"
#include "callbook_protocol/codec.h"
#include "callbook_protocol/directory.h"
#include "callbook_protocol/wire.h"
#include "callbookd/store.h"
#include "callbookd_process.h"
#include "fakes/fake_system.h"
#include "test_support.h"

namespace trackr {
namespace {

using namespace std::chrono_literals;
namespace protocol = callbook_protocol;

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
  // The notices `callbook` tells from now on are collected in notices_.
  void Listen(SocketCallbook& callbook) {
    callbook.SetNotice([this](const std::string& line) { notices_.push_back(line); });
  }
  std::string TimedOut(std::uint8_t id, const char* wait) const {
    return "trackr: the callbook at " + protocol::SocketPath(directory_, id) +
           " did not answer within " + wait +
           ": it is not asked again this run, so the replies that follow greet nobody by name";
  }
  testing::ScratchDir scratch_;
  std::string directory_;
  std::vector<std::string> notices_;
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
       [](const std::string& d) {
         return ::getuid() == 0 && ::chown(d.c_str(), 65534, 65534) == 0;
       },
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
    Listen(callbook);
    std::string area(3, ' ');
    EXPECT_EQ(callbook.Call(c.word, "\x03", area), c.word);
    EXPECT_EQ(area, "   ");
    EXPECT_EQ(service.connections(), 0);
    EXPECT_TRUE(notices_.empty());  // no callbook here: a normal board, nothing to tell
    c.mend(directory_);
  }
}

// A stuck service costs one time-out, then counts as absent for the rest of the run: the later
// calls neither connect nor wait. The operator is told once.
TEST_F(SocketCallbookTest, AServiceThatNeverAnswersCostsOneTimeOut) {
  TestService service(directory_, 0x99, Behaviour::kSilent);
  SocketCallbook callbook(directory_, 150ms);
  Listen(callbook);
  std::string area(3, ' ');
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9901);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  for (int call = 0; call < 3; ++call) EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9901);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 290ms);
  EXPECT_EQ(area, "   ");
  EXPECT_EQ(service.connections(), 1);
  EXPECT_EQ(notices_, std::vector<std::string>{TimedOut(0x99, "150 ms")});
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
  Listen(callbook);
  std::string area(3, ' ');
  auto start = std::chrono::steady_clock::now();
  for (int call = 0; call < 3; ++call) EXPECT_EQ(callbook.Call(0x9900, "", area), 0x9900);
  EXPECT_EQ(notices_, std::vector<std::string>{TimedOut(0x99, "150 ms")});
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 150ms);
  EXPECT_LT(spent, 290ms);
  for (int fd : queued) ::close(fd);
  ::close(listener);
  ::unlink(path.c_str());
}

TEST(SocketCallbook, TheBoundIsAtMostTwoSeconds) { EXPECT_LE(SocketCallbook::kDefaultTimeout, 2s); }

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

// What a confused service sends for one batch of requests, and whether it hangs up then.
struct ScriptedReply {
  std::string bytes;
  bool close = false;
};

// A listener that reads `batch` request frames before it answers any, and then sends what the
// script makes for that batch (counted from 0 over the service's life). A client that waited
// for an answer before sending its next frame would get none.
class ScriptedService {
 public:
  using Script = std::function<ScriptedReply(int batch_number)>;

  ScriptedService(const std::string& directory, std::size_t batch, Script script)
      : path_(protocol::SocketPath(directory, 0x99)), batch_(batch), script_(std::move(script)) {
    listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path_.c_str());
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_.get(), 8) != 0) {
      throw std::runtime_error("bind " + path_);
    }
    thread_ = std::thread([this] { Serve(); });
  }
  ~ScriptedService() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    ::shutdown(client_, SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }
  int connections() const { return connections_; }

 private:
  bool ReadFrame(int fd) {
    char header[protocol::kRequestHeaderSize];
    if (::recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) return false;
    auto request = protocol::ParseRequestHeader(std::string_view(header, sizeof header));
    std::string block(request->block_length, '\0');
    return block.empty() || ::recv(fd, block.data(), block.size(), MSG_WAITALL) ==
                                static_cast<ssize_t>(block.size());
  }

  void Serve() {
    int batch_number = 0;
    while (true) {
      UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
      if (!client.valid()) return;
      client_ = client.get();
      ++connections_;
      while (true) {
        std::size_t frames = 0;
        while (frames < batch_ && ReadFrame(client.get())) ++frames;
        if (frames < batch_) break;
        ScriptedReply reply = script_(batch_number++);
        ::send(client.get(), reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
        if (reply.close) break;
      }
      client_ = -1;
    }
  }

  std::string path_;
  std::size_t batch_;
  Script script_;
  UniqueFd listener_;
  std::atomic<int> connections_{0};
  std::atomic<int> client_{-1};
  std::thread thread_;
};

// Three calls as a lookup makes them, with small areas.
struct ThreeCalls {
  std::string none;
  std::string version = std::string(4, ' ');
  std::string name = std::string(6, ' ');
  CallbookCall calls[3] = {{0x9900, "", none}, {0x9901, "\x03", version}, {0x9901, "Q", name}};

  std::vector<std::uint16_t> Words() const {
    return {calls[0].returned_word, calls[1].returned_word, calls[2].returned_word};
  }
};

std::string GoodAnswers() {
  return protocol::EncodeAnswer(0x9901, "") + protocol::EncodeAnswer(0x1111, "v1.0") +
         protocol::EncodeAnswer(0x2222, "NAME!!");
}

// Each answer is taken only while the stream can be trusted up to its end; the calls after a
// broken one get no answer (their function words back, their areas as they were). A service
// that broke the stream is left, and the next batch goes over a fresh connection.
TEST_F(SocketCallbookTest, CallsSentTogetherTakeTheirAnswersInOrderWhileTheyAreSound) {
  const std::string good = GoodAnswers();
  const std::string header_only = protocol::EncodeAnswer(0x9901, "");
  struct Case {
    const char* what;
    ScriptedReply first;
    std::vector<std::uint16_t> words;
    std::string version, name;
    int connections;  // after a second batch, which the service answers soundly
  };
  const Case cases[] = {
      {"three sound answers", {good}, {0x9901, 0x1111, 0x2222}, "v1.0", "NAME!!", 1},
      {"the first says absent: the others are answered all the same",
       {protocol::EncodeAnswer(0x9900, "") + good.substr(header_only.size())},
       {0x9900, 0x1111, 0x2222},
       "v1.0",
       "NAME!!",
       1},
      {"a short area fills the start of its area",
       {header_only + protocol::EncodeAnswer(0x1111, "v1") + protocol::EncodeAnswer(0x2222, "NA")},
       {0x9901, 0x1111, 0x2222},
       "v1  ",
       "NA    ",
       1},
      {"the last answer cut short",
       {good.substr(0, good.size() - 2), true},
       {0x9901, 0x1111, 0x9901},
       "v1.0",
       "      ",
       2},
      {"an answer larger than its area",
       {header_only + protocol::EncodeAnswer(0x1111, "v1.0+") +
        protocol::EncodeAnswer(0x2222, "N")},
       {0x9901, 0x9901, 0x9901},
       "    ",
       "      ",
       2},
      {"the first answer broken",
       {header_only.substr(0, 3), true},
       {0x9900, 0x9901, 0x9901},
       "    ",
       "      ",
       2},
      // Seen where the areas leave room for it; beyond, it is met by the next call, which
      // tries again on a fresh connection.
      {"more than the three answers",
       {header_only + protocol::EncodeAnswer(0x1111, "v1.0") +
        protocol::EncodeAnswer(0x2222, "NA") + "junk"},
       {0x9901, 0x1111, 0x9901},
       "v1.0",
       "      ",
       2},
      {"more than the three answers, the areas full",
       {good + "junk"},
       {0x9901, 0x1111, 0x2222},
       "v1.0",
       "NAME!!",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedService service(directory_, 3,
                            [&](int batch) { return batch == 0 ? c.first : ScriptedReply{good}; });
    SocketCallbook callbook(directory_, 1000ms);
    ThreeCalls first;
    callbook.CallTogether(first.calls);
    EXPECT_EQ(first.Words(), c.words);
    EXPECT_EQ(first.none, "");
    EXPECT_EQ(first.version, c.version);
    EXPECT_EQ(first.name, c.name);

    ThreeCalls second;
    callbook.CallTogether(second.calls);
    EXPECT_EQ(second.Words(), (std::vector<std::uint16_t>{0x9901, 0x1111, 0x2222}));
    EXPECT_EQ(second.name, "NAME!!");
    EXPECT_EQ(service.connections(), c.connections);
  }
}

// A presence test that says absent leaves the caller's call and name as they were, though the
// queries' answers come too; they are read, so the next lookup reads its own.
TEST_F(SocketCallbookTest, ALookupWhoseFirstAnswerSaysAbsentChangesNothing) {
  const std::string queries = protocol::EncodeAnswer(0x9901, std::string(100, ' ')) +
                              protocol::EncodeAnswer(0x9901, protocol::NameRecord("N1ABC", "JOHN"));
  ScriptedService service(directory_, 3, [&](int batch) {
    return ScriptedReply{protocol::EncodeAnswer(batch == 0 ? 0x9900 : 0x9901, "") + queries};
  });
  SocketCallbook callbook(directory_, 1000ms);
  FakeSystem system;
  Text call = "n1abc", name = "Ann";
  LookupFirstName(callbook, system, call, name);
  EXPECT_EQ(call, "n1abc");
  EXPECT_EQ(name, "Ann");
  LookupFirstName(callbook, system, call, name);
  EXPECT_EQ(call, "N1ABC");
  EXPECT_EQ(name, "John");
  EXPECT_EQ(service.connections(), 1);
}

// Calls for two numbers in one go: each number is asked on its own, and one that is not there
// costs the other nothing.
TEST_F(SocketCallbookTest, CallsForTwoNumbersGoToEachNumbersService) {
  TestService service(directory_, 0x99, Behaviour::kAnswer);
  SocketCallbook callbook(directory_, 1000ms);
  std::string a(2, ' '), b(2, ' '), c(2, ' ');
  CallbookCall calls[] = {{0x9901, "\x03", a}, {0x9A01, "\x03", b}, {0x9901, "\x03", c}};
  callbook.CallTogether(calls);
  EXPECT_EQ(calls[0].returned_word, 0x9902);
  EXPECT_EQ(calls[1].returned_word, 0x9A01);
  EXPECT_EQ(calls[2].returned_word, 0x9902);
  EXPECT_EQ(a + b + c, "XX  XX");
}

// A resident program missing when the run began stayed missing: a number whose service was not
// there at the first call is not sought again, so a board without a callbook pays one look.
TEST_F(SocketCallbookTest, ANumberWithNoServiceAtTheFirstCallIsAbsentForTheRun) {
  struct Case {
    const char* what;
    std::function<void(const std::string& directory)> before;
  };
  const Case cases[] = {
      {"no directory", [](const std::string& d) { ::rmdir(d.c_str()); }},
      {"nothing listening", [](const std::string&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.before(directory_);
    SocketCallbook callbook(directory_, 1000ms);
    Listen(callbook);
    std::string none;
    EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9900);
    EXPECT_TRUE(notices_.empty());
    ::mkdir(directory_.c_str(), 0700);
    TestService late(directory_, 0x99, Behaviour::kAnswer);
    EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9900);
    EXPECT_EQ(late.connections(), 0);
    // Another number is sought on its own.
    TestService other(directory_, 0x9A, Behaviour::kAnswer);
    EXPECT_EQ(callbook.Call(0x9A00, "", none), 0x9A01);
  }
}

// The directory is looked at when connecting, not for every call: a kept connection goes on
// answering, and the fresh one after a restart is refused, for the rest of the run.
TEST_F(SocketCallbookTest, TheDirectoryIsCheckedWhenConnecting) {
  SocketCallbook callbook(directory_, 1000ms);
  std::string none;
  {
    TestService first(directory_, 0x99, Behaviour::kAnswer);
    EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9901);
    ASSERT_EQ(::chmod(directory_.c_str(), 0777), 0);
    EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9901);
  }
  TestService second(directory_, 0x99, Behaviour::kAnswer);
  EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9900);
  ASSERT_EQ(::chmod(directory_.c_str(), 0700), 0);
  EXPECT_EQ(callbook.Call(0x9900, "", none), 0x9900);
  EXPECT_EQ(second.connections(), 0);
}

// A socket file in `directory` that nothing listens on, as a service that stopped without
// removing it leaves it.
void LeaveStaleSocket(const std::string& directory, std::uint8_t id) {
  UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, protocol::SocketPath(directory, id).c_str());
  ASSERT_EQ(::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
}

// The places are tried in turn, the first first: a callbookd started before the user's runtime
// directory was there serves from /tmp (here the second place) after a login has made it.
TEST_F(SocketCallbookTest, EachPlaceIsTriedInTurn) {
  const std::string second = scratch_.File("tmp-trackr");
  ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
  const struct {
    const char* what;
    bool in_first;  // a service listens in the first place too
    std::function<void()> spoil, mend;
    int first_connections, second_connections;
  } cases[] = {
      {"only the second place has it", false, [] {}, [] {}, 0, 1},
      {"the first place is missing", false, [&] { ::rmdir(directory_.c_str()); },
       [&] { ::mkdir(directory_.c_str(), 0700); }, 0, 1},
      {"the first place is open to other writers", true, [&] { ::chmod(directory_.c_str(), 0777); },
       [&] { ::chmod(directory_.c_str(), 0700); }, 0, 1},
      {"the first place has it too", true, [] {}, [] {}, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<TestService> first;
    if (c.in_first) first.emplace(directory_, 0x99, Behaviour::kAnswer);
    TestService late(second, 0x99, Behaviour::kAnswer);
    c.spoil();
    SocketCallbook callbook(std::vector<std::string>{directory_, second}, 1000ms);
    Listen(callbook);
    std::string area(2, ' ');
    EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9902);
    EXPECT_EQ(area, "XX");
    EXPECT_EQ(first ? first->connections() : 0, c.first_connections);
    EXPECT_EQ(late.connections(), c.second_connections);
    EXPECT_TRUE(notices_.empty());
    c.mend();
  }
}

// A socket that nothing listens on, with no service in any place: nobody would be greeted
// without a word, so it is told, once. Beside a service in the other place it is passed over.
TEST_F(SocketCallbookTest, ASocketLeftByAStoppedServiceIsToldWhenNoPlaceHasTheService) {
  const std::string second = scratch_.File("tmp-trackr");
  ASSERT_EQ(::mkdir(second.c_str(), 0700), 0);
  LeaveStaleSocket(directory_, 0x99);
  {
    SocketCallbook callbook(std::vector<std::string>{directory_, second}, 1000ms);
    Listen(callbook);
    std::string area(2, ' ');
    for (int call = 0; call < 3; ++call) EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9901);
    EXPECT_EQ(notices_, std::vector<std::string>{
                            "trackr: nothing listens on the callbook's socket " +
                            protocol::SocketPath(directory_, 0x99) +
                            ", left by a service that has stopped: the replies greet nobody by "
                            "name until callbookd is started again"});
  }
  notices_.clear();
  TestService late(second, 0x99, Behaviour::kAnswer);
  SocketCallbook callbook(std::vector<std::string>{directory_, second}, 1000ms);
  Listen(callbook);
  std::string area(2, ' ');
  EXPECT_EQ(callbook.Call(0x9901, "\x03", area), 0x9902);
  EXPECT_TRUE(notices_.empty());
}

// The three calls of a lookup against the real service, one kept connection for a run's worth
// of senders, known and unknown.
TEST(SocketCallbookWithCallbookd, LookupsGoTogetherOverOneConnection) {
  testing::ScratchDir scratch;
  const std::string db = scratch.File("callbook.db");
  {
    callbookd::Store store(db);
    callbookd::Store::Batch batch(store);
    batch.Put("N0CALL", "John");
    batch.Put("K0ABC", "mary ann");
    batch.Commit();
  }
  testing::CallbookdProcess service(CALLBOOKD_BINARY, scratch.path(), db);
  ASSERT_TRUE(service.listening());
  SocketCallbook callbook(protocol::SocketDirectory(scratch.path(), ::getuid()), 3s);

  std::string none, version(protocol::kPreliminaryArea, 'x'), record(protocol::kNameArea, 'x');
  const std::string query = protocol::NameQueryBlock("N0CALL");
  CallbookCall calls[] = {
      {0x9900, "", none}, {0x9901, protocol::kPreliminaryBlock, version}, {0x9901, query, record}};
  callbook.CallTogether(calls);
  EXPECT_EQ(calls[0].returned_word, 0x9901);
  EXPECT_EQ(calls[1].returned_word, 0x9901);
  EXPECT_EQ(calls[2].returned_word, 0x9901);
  EXPECT_EQ(version, "callbookd 1.0" + std::string(protocol::kPreliminaryArea - 13, ' '));
  EXPECT_EQ(record, protocol::NameRecord("N0CALL", "JOHN"));

  FakeSystem system;
  const struct {
    const char* call;
    const char* upper;
    const char* name;
  } senders[] = {{"n0call", "N0CALL", "John"},
                 {"k9zzz", "K9ZZZ", ""},
                 {"K0ABC", "K0ABC", "Mary Ann"},
                 {"k0abc/p", "K0ABC/P", ""}};
  for (const auto& sender : senders) {
    Text call = sender.call, name = "Ann";
    LookupFirstName(callbook, system, call, name);
    EXPECT_EQ(call, sender.upper);
    EXPECT_EQ(name, sender.name) << sender.call;
  }
}

// The real service serving from the second place, as callbookd from a cron @reboot line serves
// from /tmp once a login has made the user's runtime directory: the lookup finds it there.
TEST(SocketCallbookWithCallbookd, AServiceInTheSecondPlaceIsFound) {
  testing::ScratchDir scratch;
  const std::string db = scratch.File("callbook.db");
  {
    callbookd::Store store(db);
    callbookd::Store::Batch batch(store);
    batch.Put("N0CALL", "John");
    batch.Commit();
  }
  testing::CallbookdProcess service(CALLBOOKD_BINARY, scratch.path(), db);
  ASSERT_TRUE(service.listening());
  const std::string first = scratch.File("run-user");
  ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
  SocketCallbook callbook(
      std::vector<std::string>{first + "/trackr",
                               protocol::SocketDirectory(scratch.path(), ::getuid())},
      3s);
  FakeSystem system;
  Text call = "n0call", name = "Ann";
  LookupFirstName(callbook, system, call, name);
  EXPECT_EQ(call, "N0CALL");
  EXPECT_EQ(name, "John");
}

}  // namespace
}  // namespace trackr
