// A board with a real callbook: callbookd loads a CSV and the licence dump, serves them on a
// scratch runtime directory, and the built program greets the senders it knows.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "callbookd_process.h"
#include "e2e/e2e_support.h"

namespace trackr::testing {
namespace {

// callbookd serving a database under XDG_RUNTIME_DIR=`runtime`, stopped with SIGTERM.
class Callbookd : public CallbookdProcess {
 public:
  Callbookd(const std::string& runtime, const std::string& db)
      : CallbookdProcess(CALLBOOKD_BINARY, runtime, db) {}
};

std::string Reply(const std::string& call, const std::string& greeting) {
  return ReplyText({.call = call, .routes = {"1 @:N0HOME"}, .greeting = greeting});
}

class CallbookBoard : public ::testing::Test {
 protected:
  CallbookBoard() : runtime_(dir_.File("run")), db_(dir_.File("callbook.db")) {
    std::filesystem::create_directory(runtime_);
    WriteFileBytes(dir_.File("friends.csv"), "call,first_name\r\nK0ABC,mary ann\r\n");
    WriteFileBytes(dir_.File("EN.dat"),
                   "EN|101|||N0CALL|L|L00101|DOE, JOHN|JOHN|Q|DOE|||||||||||||000|\r\n"
                   "EN|102|||W0OLD|L|L00102|ROE, BOB|BOB||ROE|||||||||||||000|\r\n");
    WriteFileBytes(dir_.File("HD.dat"),
                   "HD|101|||N0CALL|A|HA|01/01/2020|01/01/2030||||\r\n"
                   "HD|102|||W0OLD|E|HA|01/01/2000|01/01/2010||||\r\n");
    std::string import = std::string(CALLBOOKD_BINARY) + " import --db " + db_ + " " +
                         dir_.File("friends.csv") + " " + dir_.File("EN.dat") + " " +
                         dir_.File("HD.dat");
    CommandResult imported = RunShell(import);
    EXPECT_EQ(imported.exit_status, 0) << imported.output;
  }

  void WriteBoard() {
    std::filesystem::create_directories(dir_.File("board"));
    WriteFileBytes(dir_.File("board/PARMS.QX"), "QX_SIGN=N0HOST\r\n");
    std::string input;
    for (const char* call : {"n0call", "w0old", "k0abc"}) {
      input += DosLines({std::string("SP ECHO < ") + call, "hi", "R:1 @:N0HOME", "/EX"});
    }
    WriteFileBytes(dir_.File("board/ECHO.IN"), input);
  }

  CommandResult RunBoard(const std::string& environment = "") {
    return RunTrackrIn(dir_.File("board"), "", "XDG_RUNTIME_DIR=" + runtime_ + " " + environment);
  }

  ScratchDir dir_;
  std::string runtime_;
  std::string db_;
};

TEST_F(CallbookBoard, KnownSendersAreGreetedByFirstName) {
  Callbookd service(runtime_, db_);
  ASSERT_TRUE(service.listening());
  WriteBoard();
  EXPECT_EQ(RunBoard().exit_status, 0);
  // W0OLD's licence has expired, so the callbook does not know it; the call is upper-cased all
  // the same, because the service answered.
  EXPECT_EQ(Masked(ReadFileBytes(dir_.File("board/ECHO.OUT"))),
            Reply("N0CALL@N0HOME", "Hello, John") + Reply("W0OLD@N0HOME", "") +
                Reply("K0ABC@N0HOME", "Hello, Mary Ann"));
}

// Over many messages the lookups go ahead of the messages: each sender is still greeted by
// their own name, and only they.
TEST_F(CallbookBoard, ManySendersAreEachGreetedByTheirOwnName) {
  std::string csv = "call,first_name\r\n", input, expected;
  for (int i = 0; i < 50; ++i) {
    const std::string call = "n" + std::to_string(i) + "abc";
    const std::string upper = "N" + std::to_string(i) + "ABC";
    if (i % 3 != 1) csv += upper + ",name" + std::to_string(i) + "\r\n";
    input += DosLines({"SP ECHO < " + call, "hi", "R:1 @:N0HOME", "/EX"});
    expected += Reply(upper + "@N0HOME", i % 3 != 1 ? "Hello, Name" + std::to_string(i) : "");
  }
  WriteFileBytes(dir_.File("many.csv"), csv);
  CommandResult imported =
      RunShell(std::string(CALLBOOKD_BINARY) + " import --db " + db_ + " " + dir_.File("many.csv"));
  ASSERT_EQ(imported.exit_status, 0) << imported.output;
  Callbookd service(runtime_, db_);
  ASSERT_TRUE(service.listening());
  WriteBoard();
  WriteFileBytes(dir_.File("board/ECHO.IN"), input);
  EXPECT_EQ(RunBoard().exit_status, 0);
  EXPECT_EQ(Masked(ReadFileBytes(dir_.File("board/ECHO.OUT"))), expected);
}

// How to run a shell script in a mount namespace of its own, as root there, so it can put a
// scratch /run/user in place of the machine's; empty where this system allows none.
std::string OwnMountNamespace() {
  for (const char* unshare : {"unshare --mount --propagation private",
                              "unshare --user --map-root-user --mount --propagation private"}) {
    if (RunShell(std::string(unshare) + " true").exit_status == 0) return unshare;
  }
  return "";
}

// callbookd and trackr each with no more environment than cron gives, and XDG_RUNTIME_DIR as
// systemd sets it where $6 (for callbookd) or $7 (for trackr) says "set", under a /run of its
// own. The arguments: callbookd, trackr, the database, callbookd's log, the board.
constexpr char kMeetScript[] = R"(callbookd=$1 trackr=$2 db=$3 log=$4 board=$5
uid=$(id -u)
runtime=/run/user/$uid
mount -t tmpfs -o mode=0755 trackr-test /run || exit 90
mkdir -m 0755 /run/user && mkdir -m 0700 "$runtime" || exit 91
# A callbookd of the machine's own must not answer this board from there.
if [ -d /tmp/trackr-$uid ]; then
  mount -t tmpfs -o mode=0700 trackr-test /tmp/trackr-$uid || exit 92
fi
cron="HOME=$HOME PATH=/usr/bin:/bin SHELL=/bin/sh"
runtime_if() { [ "$1" = set ] && echo XDG_RUNTIME_DIR="$runtime"; }
# Emptied here, not by the job's own redirection: that happens in the job, maybe only after the
# wait below has read an earlier case's "serving" from the file.
: >"$log"
env -i $cron $(runtime_if "$6") "$callbookd" serve --db "$db" >/dev/null 2>>"$log" &
service=$!
tries=0
# A loaded machine may take its time; a service that never serves fails the case by its status.
until grep -q serving "$log"; do
  tries=$((tries + 1))
  [ $tries -le 3000 ] || { kill $service; exit 93; }
  sleep 0.01
done
cd "$board" && env -i $cron $(runtime_if "$7") "$trackr" </dev/null
status=$?
kill $service
wait $service
exit $status
)";

// cron sets no XDG_RUNTIME_DIR and systemd sets it for the user unit, so the board's Trackr
// and callbookd are often started one with it and one without: they meet all the same, under
// the runtime directory systemd makes.
TEST_F(CallbookBoard, TrackrFromCronMeetsTheServiceSystemdStarted) {
  const std::string unshare = OwnMountNamespace();
  if (unshare.empty()) GTEST_SKIP() << "no mount namespace of its own can be had here";
  const struct {
    const char* name;
    const char* callbookd_runtime;
    const char* trackr_runtime;
  } cases[] = {
      {"callbookd as the systemd unit, trackr from cron", "set", "unset"},
      {"callbookd from cron, trackr from a login shell", "unset", "set"},
  };
  WriteFileBytes(dir_.File("meet.sh"), kMeetScript);
  const std::string log = dir_.File("serve.log");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir_.File("board/ECHO.OUT"));
    WriteBoard();
    CommandResult run =
        RunShell(unshare + " sh " + dir_.File("meet.sh") + " " + CALLBOOKD_BINARY + " " +
                 TRACKR_BINARY + " " + db_ + " " + log + " " + dir_.File("board") + " " +
                 c.callbookd_runtime + " " + c.trackr_runtime);
    EXPECT_EQ(run.exit_status, 0) << run.output;
    // Root in its own namespace: uid 0.
    EXPECT_EQ(ReadFileBytes(log),
              "callbookd: serving multiplex number &H99 (153) at /run/user/0/trackr/mux-99.sock\n");
    EXPECT_EQ(Masked(ReadFileBytes(dir_.File("board/ECHO.OUT"))),
              Reply("N0CALL@N0HOME", "Hello, John") + Reply("W0OLD@N0HOME", "") +
                  Reply("K0ABC@N0HOME", "Hello, Mary Ann"));
  }
}

TEST_F(CallbookBoard, WithoutTheServiceTheRepliesCarryNoName) {
  WriteBoard();
  CommandResult result = RunBoard();
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output.find("trackr:"), std::string::npos) << result.output;  // a normal board
  EXPECT_EQ(Masked(ReadFileBytes(dir_.File("board/ECHO.OUT"))),
            Reply("n0call@N0HOME", "") + Reply("w0old@N0HOME", "") + Reply("k0abc@N0HOME", ""));
}

// Nobody else may stand in for the callbook: a socket directory that others may write, or that
// belongs to somebody else, is not asked, and the replies go out without names.
TEST_F(CallbookBoard, ASocketDirectoryNotTheUsersOwnIsNotTrusted) {
  const struct {
    const char* name;
    bool needs_root;
    std::function<int(const char*directory)> spoil, mend;
  } cases[] = {
      {"others may write it", false, [](const char* d) { return ::chmod(d, 0777); },
       [](const char* d) { return ::chmod(d, 0700); }},
      {"another user owns it", true, [](const char* d) { return ::chown(d, 65534, 65534); },
       [](const char* d) { return ::chown(d, 0, 0); }},
  };
  const std::string directory = runtime_ + "/trackr";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && ::getuid() != 0) {
      std::cout << "[ skipped  ] " << c.name << ": needs root to give the directory away\n";
      continue;
    }
    Callbookd service(runtime_, db_);
    ASSERT_TRUE(service.listening());
    ASSERT_EQ(c.spoil(directory.c_str()), 0);
    std::filesystem::remove(dir_.File("board/ECHO.OUT"));
    WriteBoard();
    EXPECT_EQ(RunBoard().exit_status, 0);
    EXPECT_EQ(Masked(ReadFileBytes(dir_.File("board/ECHO.OUT"))),
              Reply("n0call@N0HOME", "") + Reply("w0old@N0HOME", "") + Reply("k0abc@N0HOME", ""));
    c.mend(directory.c_str());
  }
}

// A stopped service costs the run one bound (2 s) at most, not one per message, and the
// operator hears of it once.
TEST_F(CallbookBoard, AStoppedServiceHoldsUpARunOnceAtMost) {
  Callbookd service(runtime_, db_);
  ASSERT_TRUE(service.listening());
  service.Pause();
  WriteBoard();
  auto start = std::chrono::steady_clock::now();
  CommandResult result = RunBoard();
  EXPECT_EQ(result.exit_status, 0);
  auto spent = std::chrono::steady_clock::now() - start;
  service.Resume();
  EXPECT_LT(spent, std::chrono::milliseconds(3500));
  const std::string notice = "\ntrackr: the callbook at " + runtime_ +
                             "/trackr/mux-99.sock did not answer within 2 s: it is not asked "
                             "again this run, so the replies that follow greet nobody by name\n";
  EXPECT_EQ(CountOf(result.output, notice), 1u) << result.output;
  EXPECT_EQ(Masked(ReadFileBytes(dir_.File("board/ECHO.OUT"))),
            Reply("n0call@N0HOME", "") + Reply("w0old@N0HOME", "") + Reply("k0abc@N0HOME", ""));
}

TEST_F(CallbookBoard, AMultiplexNumberOf256EndsTheRunWithOverflow) {
  Callbookd service(runtime_, db_);
  WriteBoard();
  CommandResult result = RunBoard("SAMAPI=256");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_TRUE(result.output.ends_with(
      "Execution Error # 6  Overflow\n"
      "trackr: SAMAPI: names a multiplex number of 256 or more: Overflow (error 6)\n"))
      << result.output;
  EXPECT_EQ(ReadFileBytes(dir_.File("board/ERROR.LOG")),
            DosLines({"*** Trackr *** Execution error # 6", "", "", "Last file opened PARMS.QX",
                      std::string(66, '-')}));
  EXPECT_FALSE(FileExists(dir_.File("board/ECHO.OUT")));
  EXPECT_TRUE(FileExists(dir_.File("board/ECHO.IN")));
}

}  // namespace
}  // namespace trackr::testing
