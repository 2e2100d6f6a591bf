// The built callbookd: its commands, options, exit statuses and signals.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "callbook_protocol/directory.h"
#include "callbook_protocol/wire.h"
#include "callbookd/memory_callbook.h"
#include "callbookd/store.h"
#include "callbookd/wire_client.h"
#include "callbookd_process.h"
#include "platform/socket_callbook.h"
#include "test_support.h"

namespace callbookd {
namespace {

using namespace std::chrono_literals;
using namespace callbookd::testing;
using trackr::testing::CallbookdProcess;
using trackr::testing::ScratchDir;

// The built program: import, serve on a scratch runtime directory, stop by signal.
class CallbookdCommand : public ::testing::Test {
 protected:
  std::string Run(const std::string& args) { return std::string(CALLBOOKD_BINARY) + " " + args; }

  // `callbookd serve --db DB ...` on the scratch directory as XDG_RUNTIME_DIR.
  CallbookdProcess Serve(const std::string& db, std::vector<std::string> extra = {},
                         std::uint8_t multiplex_id = 0x99) {
    return CallbookdProcess(CALLBOOKD_BINARY, scratch_.path(), db, std::move(extra),
                            scratch_.File("serve.log"), multiplex_id);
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
  CallbookdProcess service = Serve(db);
  ASSERT_TRUE(service.listening());
  const std::string socket = service.socket();
  const pid_t pid = service.pid();
  std::string requests;
  for (int i = 0; i < 100; ++i) {
    requests += callbook_protocol::EncodeRequest(0x9901, NameQueryBlock("N0CALL"), 600);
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
  // 256 clients served at most, each holding at most 64 KiB of answers and 16 KiB of requests.
  EXPECT_LT(grown, 32 * 1024) << grown << " KiB for " << clients.size() << " clients";
}

TEST_F(CallbookdCommand, ServesAnImportedCallbookUntilSignalled) {
  std::string db = scratch_.File("data/callbook.db");  // the import makes data/
  trackr::testing::WriteFileBytes(scratch_.File("calls.csv"),
                                  "call,first_name\nN0CALL,John\nK0ABC,\n");
  // The options may follow the operands.
  auto imported =
      trackr::testing::RunShell(Run("import " + scratch_.File("calls.csv") + " --db " + db));
  EXPECT_EQ(imported.exit_status, 0) << imported.output;
  EXPECT_NE(imported.output.find("loaded 1 call sign from " + scratch_.File("calls.csv") +
                                 " (1 bad line skipped)\n  line 3: no first name\n"),
            std::string::npos)
      << imported.output;

  const std::string directory = scratch_.File("trackr");
  const std::string socket = callbook_protocol::SocketPath(directory, 0x99);
  for (int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    CallbookdProcess service = Serve(db);
    ASSERT_TRUE(service.listening());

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
              "&H99 (153) at " +
                  socket + "\n");

    EXPECT_EQ(service.Stop(signal_number), 0);
    EXPECT_FALSE(trackr::testing::FileExists(socket));
    EXPECT_EQ(trackr::testing::ReadFileBytes(scratch_.File("serve.log")),
              "callbookd: serving multiplex number &H99 (153) at " + socket + "\n");
  }
}

// The service answers from a copy in memory, and an import that commits while it runs reaches
// the lookups that come a check interval later.
TEST_F(CallbookdCommand, AnImportWhileServingReachesLaterLookups) {
  const std::string db = scratch_.File("callbook.db");
  auto import = [&](const std::string& csv) {
    trackr::testing::WriteFileBytes(scratch_.File("calls.csv"), "call,first_name\n" + csv);
    auto imported =
        trackr::testing::RunShell(Run("import --db " + db + " " + scratch_.File("calls.csv")));
    EXPECT_EQ(imported.exit_status, 0) << imported.output;
  };
  import("N0CALL,John\n");
  CallbookdProcess service = Serve(db);
  ASSERT_TRUE(service.listening());
  trackr::SocketCallbook client(scratch_.File("trackr"), 3s);
  auto ask = [&](const std::string& call) {
    std::string record(600, 'x');
    EXPECT_EQ(client.Call(0x9901, NameQueryBlock(call), record), 0x9901);
    return record;
  };
  EXPECT_EQ(ask("N0CALL"), JohnsRecord());
  EXPECT_EQ(ask("K0NEW"), std::string(600, ' '));

  import("K0NEW,Ann\nN0CALL,Johnny\n");
  std::this_thread::sleep_for(MemoryCallbook::kCheckInterval + 100ms);
  EXPECT_EQ(ask("K0NEW"), NameRecord("K0NEW", "ANN"));
  EXPECT_EQ(ask("N0CALL"), NameRecord("N0CALL", "JOHNNY"));
}

// `mv new.db callbook.db` under the service: the next client is answered from the new file,
// not from the one renamed away; a path that names nothing for a while keeps the open one.
TEST_F(CallbookdCommand, FollowsADatabaseRenamedOverItsOwn) {
  const std::string db = scratch_.File("callbook.db");
  auto import = [&](const std::string& into, const std::string& csv) {
    trackr::testing::WriteFileBytes(scratch_.File("calls.csv"), "call,first_name\n" + csv);
    auto imported =
        trackr::testing::RunShell(Run("import --db " + into + " " + scratch_.File("calls.csv")));
    EXPECT_EQ(imported.exit_status, 0) << imported.output;
  };
  // On a connection of its own, as each run of Trackr asks.
  auto ask = [&](const std::string& call) {
    trackr::SocketCallbook client(scratch_.File("trackr"), 3s);
    std::string record(600, 'x');
    EXPECT_EQ(client.Call(0x9901, NameQueryBlock(call), record), 0x9901);
    return record;
  };
  const std::string unknown(600, ' ');
  import(db, "N0CALL,John\n");
  CallbookdProcess service = Serve(db);
  ASSERT_TRUE(service.listening());
  EXPECT_EQ(ask("N0CALL"), JohnsRecord());
  // An import into the served file while it is open leaves pages in its write-ahead log, whose
  // name goes with the path: the file renamed over it must not take them for its own.
  import(db, "K0OLD,Olga\n");

  import(scratch_.File("new.db"), "N0CALL,Johnny\nW0NEW,Bob\n");
  ASSERT_EQ(std::rename(scratch_.File("new.db").c_str(), db.c_str()), 0);
  EXPECT_EQ(ask("W0NEW"), NameRecord("W0NEW", "BOB"));
  EXPECT_EQ(ask("N0CALL"), NameRecord("N0CALL", "JOHNNY"));
  EXPECT_EQ(ask("K0OLD"), unknown);

  ASSERT_EQ(std::remove(db.c_str()), 0);
  EXPECT_EQ(ask("W0NEW"), NameRecord("W0NEW", "BOB"));

  import(scratch_.File("newer.db"), "W0NEW,Robert\n");
  ASSERT_EQ(std::rename(scratch_.File("newer.db").c_str(), db.c_str()), 0);
  EXPECT_EQ(ask("W0NEW"), NameRecord("W0NEW", "ROBERT"));
  EXPECT_EQ(ask("N0CALL"), unknown);

  EXPECT_EQ(service.Stop(SIGTERM), 0);
  const std::string replaced = "callbookd: " + db + " was replaced; answering from the new file\n";
  EXPECT_EQ(trackr::testing::ReadFileBytes(scratch_.File("serve.log")),
            "callbookd: serving multiplex number &H99 (153) at " + service.socket() + "\n" +
                replaced + replaced);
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
      {"import --db " + db, 2, "callbookd: error: import needs at least one SOURCE\n"},
      {"serve --db", 2, "callbookd: error: --db needs a value\n"},
      {"serve --db " + db + " --verbose", 2, "callbookd: error: unknown option --verbose\n"},
      {"serve --db " + db + " --multiplex 256", 2,
       "callbookd: error: --multiplex 256: multiplex number out of range: at most 255 (&HFF)\n"},
      {"serve --db " + db + " --multiplex=\\&H100", 2,
       "callbookd: error: --multiplex &H100: multiplex number out of range: at most 255 (&HFF)\n"},
      {"serve --db " + db + " --multiplex \\&H10000", 2,
       "callbookd: error: --multiplex &H10000: multiplex number out of range: at most 255 "
       "(&HFF)\n"},
      {"serve --db " + db + " --multiplex 0x9A", 2,
       "callbookd: error: --multiplex 0x9A: not a number; write it in decimal (154) or as &H9A\n"},
      {"serve --db " + db + " --multiplex 154abc", 2, "callbookd: error: --multiplex 154abc: not"},
      {"serve --db " + db + " --multiplex ''", 2, "callbookd: error: --multiplex : not a number"},
      {"--version", 0, "callbookd 2.13\n"},
      {"-V", 0, "callbookd 2.13\n"},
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

// A failed import takes away the database it made, and the directories it made for it, but
// never one that was there: a cron run with a wrong SOURCE leaves no empty callbook behind.
TEST_F(CallbookdCommand, AFailedImportLeavesNoDatabaseItMade) {
  const std::string kept = scratch_.File("kept.db");
  {
    Store store(kept);
    Store::Batch batch(store);
    batch.Put("N0CALL", "John");
    batch.Commit();
  }
  const std::string kept_bytes = trackr::testing::ReadFileBytes(kept);
  const std::string bad = scratch_.File("bad.csv");
  trackr::testing::WriteFileBytes(bad, "no header line\n");
  const std::string none = scratch_.File("none.csv");
  const struct {
    std::string db, source;
  } cases[] = {
      {scratch_.File("new.db"), none},
      {scratch_.File("made/for/it/new.db"), none},
      {scratch_.File("new.db"), bad},
      {kept, none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.db + " " + c.source);
    auto result = trackr::testing::RunShell(Run("import --db " + c.db + " " + c.source));
    EXPECT_EQ(result.exit_status, 1) << result.output;
    std::vector<std::string> there;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_.path())) {
      there.push_back(entry.path().filename().string());
    }
    std::sort(there.begin(), there.end());
    EXPECT_EQ(there, (std::vector<std::string>{"bad.csv", "kept.db"}));
    EXPECT_TRUE(trackr::testing::ReadFileBytes(kept) == kept_bytes);
  }
}

// Without --db the database is in the XDG data directory, beside trackr-paths' store.
TEST_F(CallbookdCommand, TheDefaultDatabaseIsInTheDataDirectory) {
  const std::string csv = scratch_.File("calls.csv");
  trackr::testing::WriteFileBytes(csv, "call,first_name\nN0CALL,John\n");
  const std::string home = scratch_.File("home"), data = scratch_.File("data");
  const struct {
    std::string environment;
    std::string db;  // "" when there is none
  } cases[] = {
      {"HOME=" + home + " XDG_DATA_HOME=" + data, data + "/trackr/callbook.db"},
      {"HOME=" + home + " XDG_DATA_HOME=relative", home + "/.local/share/trackr/callbook.db"},
      {"HOME=" + home, home + "/.local/share/trackr/callbook.db"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    auto result = trackr::testing::RunShell("env -u HOME -u XDG_DATA_HOME " + c.environment + " " +
                                            Run("import " + csv));
    if (c.db.empty()) {
      EXPECT_EQ(result.exit_status, 2);
      EXPECT_TRUE(result.output.starts_with(
          "callbookd: error: --db FILE is needed: neither XDG_DATA_HOME nor HOME is set\n"))
          << result.output;
      continue;
    }
    EXPECT_EQ(result.exit_status, 0) << result.output;
    EXPECT_EQ(Store(c.db, Store::OpenMode::kExisting).FirstName("N0CALL"), "John");
    std::filesystem::remove_all(home);
    std::filesystem::remove_all(data);
  }
}

// Every help fits an 80-column terminal.
TEST_F(CallbookdCommand, EveryHelpFitsEightyColumns) {
  for (const char* args : {"--help", "import --help", "serve --help"}) {
    auto result = trackr::testing::RunShell(Run(args));
    ASSERT_EQ(result.exit_status, 0) << args;
    std::size_t start = 0, number = 1;
    for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos;
         start = end + 1, ++number) {
      EXPECT_LE(end - start, 80u) << args << ", line " << number << ": "
                                  << result.output.substr(start, end - start);
    }
  }
}

TEST_F(CallbookdCommand, MultiplexNumberIsReadAsTrackrReadsSamapi) {
  std::string db = scratch_.File("callbook.db");
  trackr::testing::WriteFileBytes(db, "");
  CallbookdProcess service = Serve(db, {"--multiplex", "&H9A"}, 0x9A);
  EXPECT_TRUE(service.listening());
  EXPECT_EQ(service.Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace callbookd
