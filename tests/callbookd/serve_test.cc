/*
 * Runs a Server on a Unix socket under a scratch directory and talks to it as its clients do,
 * through trackr's SocketCallbook or through raw frames. Constructing the Server already makes the
 * directory and the socket, or throws, so the refusal tests need no running loop. The tests that
 * want answers then start Run in a Running thread and connect after that. Running is declared
 * after its Server, so it stops and joins the thread before the Server is destroyed.
 */
#include "callbookd/serve.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "callbook_protocol/directory.h"
#include "callbook_protocol/wire.h"
#include "callbookd/store.h"
#include "callbookd/wire_client.h"
#include "platform/socket_callbook.h"
#include "test_support.h"

namespace callbookd {
namespace {

using namespace std::chrono_literals;
using trackr::testing::ScratchDir;
using namespace callbookd::testing;

// Gives the message of the std::exception that `start` throws, or an empty string when it throws
// none, so a comparison with an expected message also fails when the start unexpectedly succeeds.
std::string ErrorOf(const std::function<void()>& start) {
  try {
    start();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "";
}

// A store knowing N0CALL in a scratch directory, and the socket directory beside it.
class CallbookdServe : public ::testing::Test {
 protected:
  // The directory is only named here, not made: some tests leave that to the Server, others
  // prepare it with a mode, an owner or a file of their own.
  CallbookdServe() : store_(scratch_.File("callbook.db")), directory_(scratch_.File("trackr")) {
    Store::Batch batch(store_);
    batch.Put("N0CALL", "John");
    batch.Commit();
  }

  // Members are built in this order and destroyed in reverse: the store's path comes from
  // scratch_, which therefore has to come first and outlive the store.
  ScratchDir scratch_;
  Store store_;
  std::string directory_;
};

// A server answering in a thread of its own until the test ends.
class Running {
 public:
  explicit Running(Server& server) : server_(server), thread_([&server] { server.Run(); }) {}
  ~Running() {
    // Stop has to come before join, which would otherwise wait for a Run that has no reason to
    // return. A test that ends before the thread has reached Run does not hang either, since an
    // earlier Stop makes Run return at once.
    server_.Stop();
    thread_.join();
  }

 private:
  Server& server_;
  std::thread thread_;
};

TEST_F(CallbookdServe, AnswersTrackrsOwnClient) {
  Server server(store_, 0x99, directory_);
  Running running(server);
  trackr::SocketCallbook client(directory_, 3s);

  std::string no_area;
  // The high byte of the word is the multiplex number and the low byte the function. A served
  // number turns 0x9900 into 0x9901; a word that comes back unchanged means that nobody took the
  // call.
  EXPECT_EQ(client.Call(0x9900, "", no_area), 0x9901);

  // The areas start out full of 'x', so the blanks found at their end show that the answer was
  // padded over the whole area and left nothing of the old contents.
  std::string preliminary(100, 'x');
  EXPECT_EQ(client.Call(0x9901, "\x03", preliminary), 0x9901);
  EXPECT_EQ(preliminary.substr(0, 10), "callbookd ");
  EXPECT_EQ(preliminary.back(), ' ');

  std::string name(600, 'x');
  EXPECT_EQ(client.Call(0x9901, NameQueryBlock("N0CALL"), name), 0x9901);
  EXPECT_EQ(name, JohnsRecord());

  std::string unknown(600, 'x');
  client.Call(0x9901, NameQueryBlock("K0ABC"), unknown);
  EXPECT_EQ(unknown, std::string(600, ' '));

  // Nothing listens for 0x9A: the client sees no service there.
  EXPECT_EQ(client.Call(0x9A00, "", no_area), 0x9A00);
}

// A source that cannot be looked at afresh when a client comes, such as a file that is no
// database renamed over the callbook, does not end the service: each client is still served.
TEST_F(CallbookdServe, AFailedRecheckLeavesTheServiceServing) {
  struct FailingRecheck : NameSource {
    std::optional<std::string> FirstName(std::string_view) override { return "John"; }
    void Recheck() override { throw std::runtime_error("open(x.db): file is not a database"); }
  } names;
  Server server(names, 0x99, directory_);
  Running running(server);
  // The second client is the real check: it is served only if the exception met for the first one
  // did not end Run.
  for (int client = 0; client < 2; ++client) {
    SCOPED_TRACE(client);
    trackr::SocketCallbook callbook(directory_, 3s);
    std::string name(600, 'x');
    EXPECT_EQ(callbook.Call(0x9901, NameQueryBlock("N0CALL"), name), 0x9901);
    EXPECT_EQ(name, JohnsRecord());
  }
}

TEST_F(CallbookdServe, AnswersFramesSentTogetherOrByteByByteInOrder) {
  Server server(store_, 0x99, directory_);
  Running running(server);
  int fd = Connect(server.socket_path());

  // Two frames in one string can reach the server in a single read, so it must find where the
  // first ends. The third frame tests the opposite case, with pauses that let it arrive in pieces.
  SendAll(fd, callbook_protocol::EncodeRequest(0x9900, "", 0) +
                  callbook_protocol::EncodeRequest(0x9901, NameQueryBlock("N0CALL"), 600));
  for (char byte : callbook_protocol::EncodeRequest(0x9902, "", 600)) {
    SendAll(fd, std::string_view(&byte, 1));
    std::this_thread::sleep_for(1ms);
  }

  auto presence = ReadAnswer(fd);
  auto name = ReadAnswer(fd);
  auto unknown = ReadAnswer(fd);
  ASSERT_TRUE(presence && name && unknown);
  EXPECT_EQ(presence->word, 0x9901);
  EXPECT_EQ(name->word, 0x9901);
  EXPECT_EQ(name->area, JohnsRecord());
  // An unknown function gets its word back unchanged and an empty area, although the request
  // allowed for 600 bytes.
  EXPECT_EQ(unknown->word, 0x9902);
  EXPECT_EQ(unknown->area, "");
  ::close(fd);
}

TEST_F(CallbookdServe, ManyAnswersToAClientThatReadsLateAllArrive) {
  Server server(store_, 0x99, directory_);
  Running running(server);
  int fd = Connect(server.socket_path());
  // Far more answer bytes than the socket buffers hold before the client reads any.
  constexpr int kRequests = 2000;
  std::string requests;
  for (int i = 0; i < kRequests; ++i) {
    requests += callbook_protocol::EncodeRequest(0x9901, NameQueryBlock("N0CALL"), 600);
  }
  // Sending needs its own thread. The answers come to over 1,200,000 bytes (2000 times 600, plus
  // headers); if this thread sent everything before reading, the server could block on its answers
  // and this thread on its requests, each waiting for the other.
  std::thread sender([&] { SendAll(fd, requests); });
  int answered = 0;
  for (; answered < kRequests; ++answered) {
    auto answer = ReadAnswer(fd);
    // Stopping at the first missing or wrong answer makes `answered` the number of good ones
    // before it, which the final check then reports.
    if (!answer || answer->area != JohnsRecord()) break;
  }
  sender.join();
  EXPECT_EQ(answered, kRequests);
  ::close(fd);
}

TEST_F(CallbookdServe, MalformedHeaderClosesTheConnection) {
  Server server(store_, 0x99, directory_);
  Running running(server);
  int fd = Connect(server.socket_path());
  std::string header = callbook_protocol::EncodeRequest(0x9900, "", 0);
  header[5] = 0x7F;  // a block length far beyond the limit
  // No block follows, so the server has to refuse on the header alone.
  SendAll(fd, header);
  EXPECT_TRUE(ClosedByPeer(fd, 3s));
  ::close(fd);
}

TEST_F(CallbookdServe, SilentClientIsDroppedWhileOthersAreServed) {
  Server server(store_, 0x99, directory_, 300ms);
  Running running(server);
  int silent = Connect(server.socket_path());
  int busy = Connect(server.socket_path());

  SendAll(busy, callbook_protocol::EncodeRequest(0x9900, "", 0));
  auto answer = ReadAnswer(busy);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->word, 0x9901);

  // Two bounds on the 300 ms limit: the silent connection must still be open after a further 100
  // ms, yet be closed within the next 3 s.
  EXPECT_FALSE(ClosedByPeer(silent, 100ms));
  EXPECT_TRUE(ClosedByPeer(silent, 3s));
  ::close(silent);
  ::close(busy);
}

TEST_F(CallbookdServe, MakesAPrivateDirectoryAndSocketAndRemovesTheSocketOnStop) {
  std::string path;
  {
    Server server(store_, 0x99, directory_);
    path = server.socket_path();
    EXPECT_EQ(path, directory_ + "/mux-99.sock");
    struct stat info;
    ASSERT_EQ(::stat(directory_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // lstat does not follow links, so S_ISSOCK holds only if the path itself is the socket.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Stop before Run makes Run return at once.
    server.Stop();
    server.Run();
    // The socket is gone as soon as Run returns, while the Server object still exists.
    EXPECT_FALSE(trackr::testing::FileExists(path));
  }
  EXPECT_FALSE(trackr::testing::FileExists(path));
}

TEST_F(CallbookdServe, RefusesADirectoryOthersCouldUse) {
  // The symlink case points at this directory, which has mode 0700, so the link itself is the only
  // thing left to object to.
  std::string private_directory = scratch_.File("private");
  ASSERT_EQ(::mkdir(private_directory.c_str(), 0700), 0);
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
  // The modes are set with chmod because mkdir's mode is cut down by the umask: under 022, mkdir
  // with 0770 would give 0750, which is not group-writable. The sticky bit in 01777 does not make
  // a world-writable directory acceptable.
  const Case cases[] = {
      {"group-writable",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 0770);
       },
       "group or others may write to it (mode 0770)"},
      {"world-writable",
       [](const std::string& p) {
         ::mkdir(p.c_str(), 0700);
         ::chmod(p.c_str(), 01777);
       },
       "group or others may write to it (mode 1777)"},
      {"symlink",
       [&](const std::string& p) { ASSERT_EQ(::symlink(private_directory.c_str(), p.c_str()), 0); },
       "it is a symbolic link"},
      {"plain-file", [](const std::string& p) { trackr::testing::WriteFileBytes(p, ""); },
       "it is not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string directory = scratch_.File(c.name);
    c.make(directory);
    std::string error = ErrorOf([&] { Server server(store_, 0x99, directory); });
    // rfind with position 0 can match only at the start, so this asks whether the message begins
    // with the prefix.
    EXPECT_EQ(error.rfind("refusing to serve from " + directory + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(trackr::testing::FileExists(callbook_protocol::SocketPath(directory, 0x99)));
  }
}

TEST_F(CallbookdServe, RefusesADirectoryOfAnotherOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
  // Mode 0700 passes the permission check, which leaves the owner as the only ground for refusal.
  ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
  ASSERT_EQ(::chown(directory_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  std::string error = ErrorOf([&] { Server server(store_, 0x99, directory_); });
  EXPECT_NE(error.find("refusing to serve from " + directory_ + ": it belongs to uid " +
                       std::to_string(nobody->pw_uid)),
            std::string::npos)
      << error;
}

TEST_F(CallbookdServe, SecondServerForTheSameNumberIsRefused) {
  Server first(store_, 0x99, directory_);
  Running running(first);
  EXPECT_EQ(ErrorOf([&] { Server second(store_, 0x99, directory_); }),
            "another callbookd is serving multiplex number &H99 (153) at " + first.socket_path());
  // The refused server left the first one's socket alone.
  trackr::SocketCallbook client(directory_, 3s);
  std::string no_area;
  EXPECT_EQ(client.Call(0x9900, "", no_area), 0x9901);

  // Another number is another socket.
  Server other(store_, 0x9A, directory_);
  EXPECT_EQ(other.socket_path(), directory_ + "/mux-9a.sock");
}

TEST_F(CallbookdServe, StaleSocketIsReplacedButOtherFilesAreNot) {
  ASSERT_EQ(::mkdir(directory_.c_str(), 0700), 0);
  std::string path = callbook_protocol::SocketPath(directory_, 0x99);
  {
    // A socket left behind by a service that died: bound, never listened on, closed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // bind creates the file, and closing the descriptor does not remove it, so the path stays
    // behind with no one answering on it.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  {
    Server server(store_, 0x99, directory_);
    Running running(server);
    trackr::SocketCallbook client(directory_, 3s);
    std::string no_area;
    EXPECT_EQ(client.Call(0x9900, "", no_area), 0x9901);
  }

  // The server above removed its socket when it stopped, so this creates a regular file at the
  // path. The refusal must leave its contents as they were.
  trackr::testing::WriteFileBytes(path, "keep me");
  std::string error = ErrorOf([&] { Server server(store_, 0x99, directory_); });
  EXPECT_NE(error.find("something other than a socket"), std::string::npos) << error;
  EXPECT_EQ(trackr::testing::ReadFileBytes(path), "keep me");
}

}  // namespace
}  // namespace callbookd
