#include "callbookd/serve.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "callbookd/store.h"
#include "platform/callbook_wire.h"
#include "platform/socket_callbook.h"
#include "test_support.h"

namespace callbookd {
namespace {

using namespace std::chrono_literals;
using trackr::testing::ScratchDir;

std::string NameQueryBlock(const std::string& call) {
  return std::string("\x04\0\0\0\0?", 6) + call + std::string(500, ' ') + '\0';
}

std::string JohnsRecord() {
  std::string record(600, ' ');
  record.replace(0, 6, "N0CALL");
  record.replace(70, 5, std::string("JOHN\0", 5));
  return record;
}

int Connect(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect(" + path + "): " + std::strerror(errno));
  }
  return fd;
}

void SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Exactly `size` bytes, or fewer when the peer closes or `timeout` passes first.
std::string Receive(int fd, std::size_t size, std::chrono::milliseconds timeout = 3s) {
  std::string bytes;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < size) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd item{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&item, 1, static_cast<int>(left.count())) <= 0) break;
    char chunk[4096];
    ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, size - bytes.size()), 0);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

// True when the peer closed the connection within the time-out.
bool ClosedByPeer(int fd, std::chrono::milliseconds timeout) {
  pollfd item{fd, POLLIN, 0};
  if (::poll(&item, 1, static_cast<int>(timeout.count())) <= 0) return false;
  char byte;
  return ::recv(fd, &byte, 1, 0) == 0;
}

struct WireAnswer {
  std::uint16_t word = 0;
  std::string area;
};

std::optional<WireAnswer> ReadAnswer(int fd) {
  std::string header = Receive(fd, trackr::wire::kAnswerHeaderSize);
  auto parsed = trackr::wire::ParseAnswerHeader(header);
  if (!parsed) return std::nullopt;
  WireAnswer answer{parsed->word, Receive(fd, parsed->area_length)};
  if (answer.area.size() != parsed->area_length) return std::nullopt;
  return answer;
}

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
  CallbookdServe() : store_(scratch_.File("callbook.db")), directory_(scratch_.File("trackr")) {
    Store::Batch batch(store_);
    batch.Put("N0CALL", "John");
    batch.Commit();
  }

  ScratchDir scratch_;
  Store store_;
  std::string directory_;
};

// A server answering in a thread of its own until the test ends.
class Running {
 public:
  explicit Running(Server& server) : server_(server), thread_([&server] { server.Run(); }) {}
  ~Running() {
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
  EXPECT_EQ(client.Call(0x9900, "", no_area), 0x9901);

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

TEST_F(CallbookdServe, AnswersFramesSentTogetherOrByteByByteInOrder) {
  Server server(store_, 0x99, directory_);
  Running running(server);
  int fd = Connect(server.socket_path());

  SendAll(fd, trackr::wire::EncodeRequest(0x9900, "", 0) +
                  trackr::wire::EncodeRequest(0x9901, NameQueryBlock("N0CALL"), 600));
  for (char byte : trackr::wire::EncodeRequest(0x9902, "", 600)) {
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
    requests += trackr::wire::EncodeRequest(0x9901, NameQueryBlock("N0CALL"), 600);
  }
  std::thread sender([&] { SendAll(fd, requests); });
  int answered = 0;
  for (; answered < kRequests; ++answered) {
    auto answer = ReadAnswer(fd);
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
  std::string header = trackr::wire::EncodeRequest(0x9900, "", 0);
  header[5] = 0x7F;  // a block length far beyond the limit
  SendAll(fd, header);
  EXPECT_TRUE(ClosedByPeer(fd, 3s));
  ::close(fd);
}

TEST_F(CallbookdServe, SilentClientIsDroppedWhileOthersAreServed) {
  Server server(store_, 0x99, directory_, 300ms);
  Running running(server);
  int silent = Connect(server.socket_path());
  int busy = Connect(server.socket_path());

  SendAll(busy, trackr::wire::EncodeRequest(0x9900, "", 0));
  auto answer = ReadAnswer(busy);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->word, 0x9901);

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
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Stop before Run makes Run return at once.
    server.Stop();
    server.Run();
    EXPECT_FALSE(trackr::testing::FileExists(path));
  }
  EXPECT_FALSE(trackr::testing::FileExists(path));
}

TEST_F(CallbookdServe, RefusesADirectoryOthersCouldUse) {
  std::string private_directory = scratch_.File("private");
  ASSERT_EQ(::mkdir(private_directory.c_str(), 0700), 0);
  struct Case {
    std::string name;
    std::function<void(const std::string&)> make;
    std::string reason;
  };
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
    EXPECT_EQ(error.rfind("refusing to serve from " + directory + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_FALSE(trackr::testing::FileExists(trackr::wire::SocketPath(directory, 0x99)));
  }
}

TEST_F(CallbookdServe, RefusesADirectoryOfAnotherOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory away";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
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
            "another callbookd is serving multiplex number 0x99 at " + first.socket_path());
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
  std::string path = trackr::wire::SocketPath(directory_, 0x99);
  {
    // A socket left behind by a service that died: bound, never listened on, closed.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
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

  trackr::testing::WriteFileBytes(path, "keep me");
  std::string error = ErrorOf([&] { Server server(store_, 0x99, directory_); });
  EXPECT_NE(error.find("something other than a socket"), std::string::npos) << error;
  EXPECT_EQ(trackr::testing::ReadFileBytes(path), "keep me");
}

// The built program: import, serve on a scratch runtime directory, stop by signal.
class CallbookdCommand : public ::testing::Test {
 protected:
  std::string Run(const std::string& args) { return std::string(CALLBOOKD_BINARY) + " " + args; }

  pid_t StartServe(const std::string& db, const std::string& log) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("XDG_RUNTIME_DIR", scratch_.path().c_str(), 1);
      std::freopen(log.c_str(), "w", stderr);
      ::execl(CALLBOOKD_BINARY, "callbookd", "serve", "--db", db.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  bool WaitForSocket(const std::string& path) {
    for (int i = 0; i < 500; ++i) {
      if (trackr::testing::FileExists(path)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  ScratchDir scratch_;
};

// Hundreds of clients that ask and ask and never read: what the service holds for them stays
// small, because it stops taking requests from a client whose answers pile up.
TEST_F(CallbookdCommand, GreedyClientsCannotGrowTheService) {
#ifdef TRACKR_SANITIZED
  GTEST_SKIP() << "the sanitizer holds freed memory back, so the resident size tells nothing";
#endif
  std::string db = scratch_.File("callbook.db");
  {
    Store store(db);
    Store::Batch batch(store);
    batch.Put("N0CALL", "John");
    batch.Commit();
  }
  const std::string socket = trackr::wire::SocketPath(scratch_.File("trackr"), 0x99);
  pid_t pid = StartServe(db, scratch_.File("serve.log"));
  ASSERT_TRUE(WaitForSocket(socket));
  std::string requests;
  for (int i = 0; i < 100; ++i) {
    requests += trackr::wire::EncodeRequest(0x9901, NameQueryBlock("N0CALL"), 600);
  }
  auto resident_kib = [pid] {
    std::string status = trackr::testing::ReadFileBytes("/proc/" + std::to_string(pid) + "/status");
    return std::stol(status.substr(status.find("VmRSS:") + 6));
  };
  long before = resident_kib();
  std::vector<int> clients;
  // 256 are served and the rest wait in the listen queue (64), so every connect goes through.
  for (int i = 0; i < 300; ++i) clients.push_back(Connect(socket));
  // Each client sends until its socket takes no more, several times over, never reading.
  for (int round = 0; round < 20; ++round) {
    for (int fd : clients) {
      while (::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) {
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  long grown = resident_kib() - before;
  for (int fd : clients) ::close(fd);
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // 256 clients served at most, each holding at most 64 KiB of answers and 16 KiB of requests.
  EXPECT_LT(grown, 32 * 1024) << grown << " KiB for " << clients.size() << " clients";
}

TEST_F(CallbookdCommand, ServesAnImportedCallbookUntilSignalled) {
  std::string db = scratch_.File("data/callbook.db");  // the import makes data/
  trackr::testing::WriteFileBytes(scratch_.File("calls.csv"),
                                  "call,first_name\nN0CALL,John\nK0ABC,\n");
  auto imported =
      trackr::testing::RunShell(Run("import --db " + db + " " + scratch_.File("calls.csv")));
  EXPECT_EQ(imported.exit_status, 0) << imported.output;
  EXPECT_NE(imported.output.find("loaded 1 call sign from " + scratch_.File("calls.csv") +
                                 " (1 bad line skipped)"),
            std::string::npos)
      << imported.output;

  const std::string directory = scratch_.File("trackr");
  const std::string socket = trackr::wire::SocketPath(directory, 0x99);
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    pid_t pid = StartServe(db, scratch_.File("serve.log"));
    ASSERT_TRUE(WaitForSocket(socket));

    {
      trackr::SocketCallbook client(directory, 3s);
      std::string name(600, 'x');
      EXPECT_EQ(client.Call(0x9901, NameQueryBlock("N0CALL"), name), 0x9901);
      EXPECT_EQ(name, JohnsRecord());
    }

    auto second = trackr::testing::RunShell("XDG_RUNTIME_DIR=" + scratch_.path() + " " +
                                            Run("serve --db " + db));
    EXPECT_EQ(second.exit_status, 1);
    EXPECT_EQ(second.output,
              "callbookd: error: another callbookd is serving multiplex number "
              "0x99 at " +
                  socket + "\n");

    ASSERT_EQ(::kill(pid, signal_number), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(trackr::testing::FileExists(socket));
    EXPECT_EQ(trackr::testing::ReadFileBytes(scratch_.File("serve.log")),
              "callbookd: serving multiplex number 0x99 at " + socket + "\n");
  }
}

TEST_F(CallbookdCommand, UsageAndRuntimeErrorsHaveTheirOwnStatus) {
  std::string db = scratch_.File("callbook.db");
  trackr::testing::WriteFileBytes(db, "");
  struct Case {
    std::string args;
    int status;
    std::string output;  // the start of what it prints
  };
  const Case cases[] = {
      {"--help", 0, "usage: callbookd import"},
      {"serve --help", 0, "usage: callbookd import"},
      {"", 2, "callbookd: error: a command is needed\nusage:"},
      {"export --db " + db, 2, "callbookd: error: unknown command export\n"},
      {"import " + db, 2, "callbookd: error: --db FILE is needed\n"},
      {"import --db " + db, 2, "callbookd: error: import needs at least one SOURCE\n"},
      {"serve --db", 2, "callbookd: error: --db needs a value\n"},
      {"serve --db " + db + " --verbose", 2, "callbookd: error: unknown option --verbose\n"},
      {"serve --db " + db + " --multiplex 256", 2,
       "callbookd: error: --multiplex 256: multiplex number out of range\n"},
      {"serve --db " + db + " --multiplex=\\&H100", 2,
       "callbookd: error: --multiplex &H100: multiplex number out of range\n"},
      {"serve --db " + scratch_.File("none.db"), 1,
       "callbookd: error: open(" + scratch_.File("none.db") + "): No such file or directory\n"},
      {"import --db " + db + " " + scratch_.File("none.csv"), 1,
       "callbookd: error: open(" + scratch_.File("none.csv") + "): No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    auto result = trackr::testing::RunShell(Run(c.args));
    EXPECT_EQ(result.exit_status, c.status);
    EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << result.output;
  }
}

TEST_F(CallbookdCommand, MultiplexNumberIsReadAsTrackrReadsSamapi) {
  std::string db = scratch_.File("callbook.db");
  trackr::testing::WriteFileBytes(db, "");
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_RUNTIME_DIR", scratch_.path().c_str(), 1);
    std::freopen("/dev/null", "w", stderr);
    ::execl(CALLBOOKD_BINARY, "callbookd", "serve", "--db", db.c_str(), "--multiplex", "&H9A",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string socket = trackr::wire::SocketPath(scratch_.File("trackr"), 0x9A);
  EXPECT_TRUE(WaitForSocket(socket));
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace callbookd
