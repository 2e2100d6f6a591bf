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

#include "base/ascii.h"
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

// A listening socket at `path`; raises when it cannot be had there.
UniqueFd ListenAt(const std::string& path) {
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), 8) != 0) {
    throw std::runtime_error("bind " + path);
  }
  return listener;
}

// Reads one whole request frame, passing over its block; false once the client has gone.
bool ReadRequestFrame(int fd) {
  char header[protocol::kRequestHeaderSize];
  if (::recv(fd, header, sizeof header, MSG_WAITALL) != sizeof header) return false;
  auto request = protocol::ParseRequestHeader(std::string_view(header, sizeof header));
  std::string block(request->block_length, '\0');
  return block.empty() ||
         ::recv(fd, block.data(), block.size(), MSG_WAITALL) == static_cast<ssize_t>(block.size());
}

// A listener on the socket of one multiplex number that answers every request frame with the
// function word plus one and an area of "X"s as large as asked (or larger, or never).
class TestService {
 public:
  TestService(const std::string& directory, std::uint8_t id, Behaviour behaviour)
      : behaviour_(behaviour) {
    path_ = callbook_protocol::SocketPath(directory, id);
    listener_ = ListenAt(path_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~TestService() {
    stopping_ = true;
    ::shutdown(listener_.get(), SHUT_RDWR);
    ::shutdown(client_, SHUT_RDWR);  // as a stopping service drops its clients
    thread_.join();
    ::unlink(path_.c_str());
  }
  int connections() const { return connections_; }

 private:
  void Serve() {
    while (!stopping_) {
      int client = ::accept(listener_.get(), nullptr, nullptr);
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
  UniqueFd listener_;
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
    listener_ = ListenAt(path_);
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
  void Serve() {
    int batch_number = 0;
    while (true) {
      UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
      if (!client.valid()) return;
      client_ = client.get();
      ++connections_;
      while (true) {
        std::size_t frames = 0;
        while (frames < batch_ && ReadRequestFrame(client.get())) ++frames;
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

// A listener that reads request frames as they come, three to a group as a lookup sends them,
// and answers each whole group with what the script makes for it (counted from 0 over the
// service's life), after `delay`. A reply that closes drops the frames still unanswered on that
// connection; one that stops takes the socket away, as a service that ended.
class GroupService {
 public:
  struct Reply {
    std::string bytes;
    bool close = false;
    bool stop = false;
  };
  using Script = std::function<Reply(int group)>;

  GroupService(const std::string& directory, Script script, std::chrono::milliseconds delay = 0ms)
      : path_(protocol::SocketPath(directory, 0x99)), script_(std::move(script)), delay_(delay) {
    listener_ = ListenAt(path_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~GroupService() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    ::shutdown(client_, SHUT_RDWR);
    thread_.join();
    ::unlink(path_.c_str());
  }
  int connections() const { return connections_; }

 private:
  void Serve() {
    int group = 0;
    while (true) {
      UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
      if (!client.valid()) return;
      client_ = client.get();
      ++connections_;
      while (ReadRequestFrame(client.get()) && ReadRequestFrame(client.get()) &&
             ReadRequestFrame(client.get())) {
        std::this_thread::sleep_for(delay_);
        Reply reply = script_(group++);
        ::send(client.get(), reply.bytes.data(), reply.bytes.size(), MSG_NOSIGNAL);
        if (reply.stop) {
          client_ = -1;
          ::unlink(path_.c_str());
          return;
        }
        if (reply.close) break;
      }
      client_ = -1;
    }
  }

  std::string path_;
  Script script_;
  std::chrono::milliseconds delay_;
  UniqueFd listener_;
  std::atomic<int> connections_{0};
  std::atomic<int> client_{-1};
  std::thread thread_;
};

// The answers of a sound group, its name area telling which of the service's groups it is.
std::string GroupAnswers(int group) {
  return protocol::EncodeAnswer(0x9901, "") + protocol::EncodeAnswer(0x1111, "v1.0") +
         protocol::EncodeAnswer(0x2222, "NAME" + std::to_string(group % 10) + "!");
}

// Groups sent ahead and collected in order, as a run's lookups go.
struct GroupsAhead {
  explicit GroupsAhead(std::size_t count) : groups(count) {}
  void SendAll(SocketCallbook& callbook) {
    for (ThreeCalls& group : groups) callbook.SendAhead(group.calls);
  }
  void CollectAll(SocketCallbook& callbook) {
    for (ThreeCalls& group : groups) callbook.Collect(group.calls);
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const ThreeCalls& group : groups) names.push_back(group.name);
    return names;
  }
  std::vector<std::uint16_t> Words() const {
    std::vector<std::uint16_t> words;
    for (const ThreeCalls& group : groups) {
      std::vector<std::uint16_t> three = group.Words();
      words.insert(words.end(), three.begin(), three.end());
    }
    return words;
  }
  std::vector<ThreeCalls> groups;
};

// Groups sent ahead go together, before any answer is read: a service that answers only once
// it has them all (ScriptedService) answers each of them in order.
TEST_F(SocketCallbookTest, GroupsSentAheadGoInOneWriteAndTakeTheirAnswersInOrder) {
  ScriptedService service(directory_, 3 * 5, [](int) {
    std::string answers;
    for (int group = 0; group < 5; ++group) answers += GroupAnswers(group);
    return ScriptedReply{answers};
  });
  SocketCallbook callbook(directory_, 1000ms);
  GroupsAhead ahead(5);
  ahead.SendAll(callbook);
  ahead.CollectAll(callbook);
  EXPECT_EQ(ahead.Names(),
            (std::vector<std::string>{"NAME0!", "NAME1!", "NAME2!", "NAME3!", "NAME4!"}));
  for (const ThreeCalls& group : ahead.groups) EXPECT_EQ(group.version, "v1.0");
  EXPECT_EQ(service.connections(), 1);
}

// Each group is judged as CallTogether judges it at its Collect. One whose connection broke
// before any answer is tried once on a fresh connection; one whose answers broke keeps those
// that were sound; either way the groups after it go again on a fresh connection. A service
// gone for good leaves the rest unanswered, and they are not asked.
TEST_F(SocketCallbookTest, AGroupAheadIsJudgedAsAloneAndTheGroupsAfterABreakGoAgain) {
  const std::string cut = GroupAnswers(1).substr(0, GroupAnswers(1).size() - 2);
  const struct {
    const char* what;
    GroupService::Script script;
    std::vector<std::string> names;
    std::vector<std::uint16_t> second_words;  // the second group's
    int connections;
    bool absent;
  } cases[] = {
      {"all sound",
       [](int group) { return GroupService::Reply{GroupAnswers(group)}; },
       {"NAME0!", "NAME1!", "NAME2!", "NAME3!"},
       {0x9901, 0x1111, 0x2222},
       1,
       false},
      {"the service restarted after the first group's answers",
       [](int group) {
         return group == 1 ? GroupService::Reply{"", true}
                           : GroupService::Reply{GroupAnswers(group)};
       },
       {"NAME0!", "NAME2!", "NAME3!", "NAME4!"},
       {0x9901, 0x1111, 0x2222},
       2,
       false},
      {"the second group's last answer cut short",
       [&](int group) {
         return group == 1 ? GroupService::Reply{cut, true}
                           : GroupService::Reply{GroupAnswers(group)};
       },
       {"NAME0!", "      ", "NAME2!", "NAME3!"},
       {0x9901, 0x1111, 0x9901},
       2,
       false},
      {"the service gone for good after the first group's answers",
       [](int group) {
         return group == 1 ? GroupService::Reply{"", true, true}
                           : GroupService::Reply{GroupAnswers(group)};
       },
       {"NAME0!", "      ", "      ", "      "},
       {0x9900, 0x9901, 0x9901},
       1,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GroupService service(directory_, c.script);
    SocketCallbook callbook(directory_, 1000ms);
    Listen(callbook);
    GroupsAhead ahead(4);
    ahead.SendAll(callbook);
    ahead.CollectAll(callbook);
    EXPECT_EQ(ahead.Names(), c.names);
    EXPECT_EQ(ahead.groups[1].Words(), c.second_words);
    EXPECT_EQ(service.connections(), c.connections);
    EXPECT_EQ(callbook.KnownAbsent(0x99), c.absent);
    EXPECT_TRUE(notices_.empty());
  }
}

// The time-out counts from each group's Collect, as from each lookup's call: a service slower
// than a time-out over all the groups together, but not over any one, answers them all.
TEST_F(SocketCallbookTest, AGroupAheadHasItsOwnTimeOut) {
  GroupService service(
      directory_, [](int group) { return GroupService::Reply{GroupAnswers(group)}; }, 100ms);
  SocketCallbook callbook(directory_, 250ms);
  Listen(callbook);
  GroupsAhead ahead(5);
  ahead.SendAll(callbook);
  ahead.CollectAll(callbook);
  EXPECT_EQ(ahead.Names(),
            (std::vector<std::string>{"NAME0!", "NAME1!", "NAME2!", "NAME3!", "NAME4!"}));
  EXPECT_TRUE(notices_.empty());
}

// A service that stops answering inside the window costs one time-out, told once; the groups
// after it are not waited for.
TEST_F(SocketCallbookTest, AServiceStuckInsideTheWindowCostsOneTimeOut) {
  GroupService service(directory_, [](int group) {
    if (group > 0) std::this_thread::sleep_for(400ms);
    return GroupService::Reply{group == 0 ? GroupAnswers(group) : "", true};
  });
  SocketCallbook callbook(directory_, 150ms);
  Listen(callbook);
  GroupsAhead ahead(4);
  ahead.SendAll(callbook);
  auto start = std::chrono::steady_clock::now();
  ahead.CollectAll(callbook);
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 150ms);
  EXPECT_LT(spent, 290ms);
  EXPECT_EQ(ahead.Names(), (std::vector<std::string>{"NAME0!", "      ", "      ", "      "}));
  EXPECT_TRUE(callbook.KnownAbsent(0x99));
  EXPECT_EQ(notices_, std::vector<std::string>{TimedOut(0x99, "150 ms")});
}

// Groups dropped with their answers on the way: the next call is not given theirs.
TEST_F(SocketCallbookTest, DroppedGroupsLeaveNoAnswerForTheNextCall) {
  GroupService service(directory_,
                       [](int group) { return GroupService::Reply{GroupAnswers(group)}; });
  SocketCallbook callbook(directory_, 1000ms);
  GroupsAhead first(3);
  first.SendAll(callbook);
  callbook.Collect(first.groups[0].calls);
  callbook.DropAhead();
  ThreeCalls next;
  callbook.CallTogether(next.calls);
  EXPECT_EQ(first.groups[0].name, "NAME0!");
  EXPECT_EQ(next.name, "NAME3!");
  EXPECT_EQ(service.connections(), 2);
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

// The senders of a run, as a walk ahead tells them.
struct ListedSenders : SenderSource {
  std::vector<std::string> calls;
  std::size_t next = 0;
  bool NextSender(Text& call) override {
    if (next == calls.size()) return false;
    call = calls[next++];
    return true;
  }
};

// A run's lookups sent ahead to the real service, many windows of them: each sender gets the
// name the callbook has for that call; and when the service stops in the middle of a window,
// the senders it answered before it went keep their names, the others stay as they were, and
// none is given another's.
TEST(SocketCallbookWithCallbookd, LookupsAheadGetEachSendersOwnName) {
  testing::ScratchDir scratch;
  const std::string db = scratch.File("callbook.db");
  std::vector<std::string> senders;
  {
    callbookd::Store store(db);
    callbookd::Store::Batch batch(store);
    for (int i = 0; i < 100; ++i) {
      senders.push_back("n" + std::to_string(i) + "abc");
      if (i % 2 == 0) batch.Put("N" + std::to_string(i) + "ABC", "name" + std::to_string(i));
    }
    batch.Commit();
  }
  auto expected_name = [](int i) { return i % 2 == 0 ? "Name" + std::to_string(i) : ""; };
  for (bool stopping : {false, true}) {
    SCOPED_TRACE(stopping ? "the service stops after 40 lookups" : "the service stays");
    testing::CallbookdProcess service(CALLBOOKD_BINARY, scratch.path(), db);
    ASSERT_TRUE(service.listening());
    SocketCallbook callbook(protocol::SocketDirectory(scratch.path(), ::getuid()), 3s);
    FakeSystem system;
    ListedSenders ahead;
    ahead.calls = senders;
    SenderLookups lookups(callbook, system, ahead);
    bool answered = true;
    for (int i = 0; i < 100; ++i) {
      if (stopping && i == 40) service.Stop(SIGTERM);
      Text call = senders[i], name = "Ann";
      lookups.Lookup(call, name);
      if (call == senders[i]) {
        EXPECT_EQ(name, "Ann") << call;
        answered = false;
      } else {
        EXPECT_TRUE(answered) << call << " answered after one that was not";
        EXPECT_EQ(call, AsciiUpperCase(senders[i]));
        EXPECT_EQ(name, expected_name(i)) << call;
        EXPECT_TRUE(i < 40 + static_cast<int>(SenderLookups::kWindow) || !stopping) << call;
      }
    }
    EXPECT_EQ(answered, !stopping);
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
