// callbookd: the resident callbook Trackr asks for a sender's first name.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/command_line.h"
#include "base/data_home.h"
#include "callbook_protocol/directory.h"
#include "callbook_protocol/multiplex.h"
#include "callbookd/import.h"
#include "callbookd/memory_callbook.h"
#include "callbookd/serve.h"
#include "callbookd/store.h"

namespace {

using trackr::UsageError;

constexpr int kExitOk = 0;

// The multiplex number is one byte of the callbook protocol's call.
constexpr int kLargestMultiplexId = std::numeric_limits<std::uint8_t>::max();

constexpr const char* kShortUsage =
    "usage: callbookd import [--db FILE] SOURCE...\n"
    "       callbookd serve [--db FILE] [--multiplex N]\n"
    "       callbookd --help | --version\n";

constexpr const char* kDetails =
    "\n"
    "import  loads call signs and first names into the database FILE (made when\n"
    "        missing), all or nothing. A SOURCE is a CSV file whose first line is\n"
    "        call,first_name, or the FCC ULS amateur dump: EN.dat, and HD.dat to\n"
    "        count only active licences.\n"
    "serve   answers Trackr's name queries from FILE on a socket in\n"
    "        $XDG_RUNTIME_DIR/trackr (without that variable /run/user/<uid>/trackr\n"
    "        where systemd made /run/user/<uid>, else /tmp/trackr-<uid>) until\n"
    "        SIGTERM or SIGINT. N is the multiplex number, read as Trackr reads\n"
    "        SAMAPI (154 or &H9A); &H99 (153) by default.\n"
    "\n"
    "The database is --db FILE, by default $XDG_DATA_HOME/trackr/callbook.db, else\n"
    "~/.local/share/trackr/callbook.db. See callbookd(8).\n";

struct Options {
  std::string db;
  std::optional<std::string> multiplex;
  std::vector<std::string> operands;
  bool help = false;
};

// The options of a command (`args` follows the command's name): --db FILE, --multiplex N where
// the command takes it, and --help, as --x=v or --x v, in any order with the operands; "--"
// ends them.
Options ParseOptions(const std::string& command, const std::vector<std::string>& args,
                     bool takes_multiplex) {
  Options options;
  std::vector<trackr::CommandOption> known = {
      {"help", false, [&](const std::string&) { options.help = true; }, 'h'},
      {"db", true, [&](const std::string& value) { options.db = value; }},
  };
  if (takes_multiplex)
    known.push_back(
        {"multiplex", true, [&](const std::string& value) { options.multiplex = value; }});
  options.operands = trackr::ReadOptions(command, args, known);
  if (options.help || !options.db.empty()) return options;
  const char* xdg_data_home = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  std::optional<std::string> data_home =
      trackr::DataHome(xdg_data_home ? xdg_data_home : "", home ? home : "");
  if (!data_home) throw UsageError("--db FILE is needed: neither XDG_DATA_HOME nor HOME is set");
  options.db = *data_home + "/trackr/callbook.db";
  return options;
}

// SIGTERM and SIGINT stop the service. They are blocked from construction on, so one that
// comes during start-up is held until a Watcher waits for them in a thread of its own. However
// the service ends, the Watcher's destruction wakes that thread and joins it; it is made after
// what its action touches, so it goes first.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&signals_);
    sigaddset(&signals_, SIGTERM);
    sigaddset(&signals_, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
  }

  class Watcher {
   public:
    Watcher(const sigset_t& signals, std::function<void()> on_signal)
        : thread_([&signals, on_signal = std::move(on_signal)] {
            int signal_number = 0;
            sigwait(&signals, &signal_number);
            on_signal();
          }) {}
    ~Watcher() {
      pthread_kill(thread_.native_handle(), SIGTERM);
      thread_.join();
    }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

   private:
    std::thread thread_;
  };

  Watcher Watch(std::function<void()> on_signal) const { return {signals_, std::move(on_signal)}; }

 private:
  sigset_t signals_;
};

int Help(const std::string&, const std::vector<std::string>&) {
  std::cout << kShortUsage << kDetails;
  return kExitOk;
}

int Version(const std::string&, const std::vector<std::string>&) {
  std::cout << "callbookd " << CALLBOOKD_VERSION << "\n";
  return kExitOk;
}

int ImportCommand(const std::string&, const std::vector<std::string>& args) {
  Options options = ParseOptions("import", args, false);
  if (options.help) return Help("", {});
  if (options.operands.empty()) throw UsageError("import needs at least one SOURCE");
  callbookd::NewStoreUndo undo(options.db);  // goes after the store, which is closed by then
  callbookd::Store store(options.db, callbookd::Store::OpenMode::kCreate);
  callbookd::ImportReport report =
      callbookd::Import(store, options.operands, ::isatty(STDERR_FILENO) ? &std::cerr : nullptr);
  undo.Keep();
  std::cout << callbookd::FormatReport(report);
  return kExitOk;
}

int ServeCommand(const std::string&, const std::vector<std::string>& args) {
  Options options = ParseOptions("serve", args, true);
  if (options.help) return Help("", {});
  if (!options.operands.empty()) throw UsageError("serve takes no operand " + options.operands[0]);
  std::uint8_t multiplex_id = callbook_protocol::kDefaultMultiplexId;
  if (options.multiplex) {
    // SAMAPI's reading stops at the first character it cannot take, so "0x9A" would quietly
    // serve 0x99: only a text it takes whole is a number here.
    if (!callbook_protocol::ReadsWhole(*options.multiplex)) {
      throw UsageError("--multiplex " + *options.multiplex +
                       ": not a number; write it in decimal (154) or as &H9A");
    }
    std::optional<std::uint8_t> id = callbook_protocol::MultiplexIdFrom(*options.multiplex);
    if (!id) {
      throw UsageError("--multiplex " + *options.multiplex +
                       ": multiplex number out of range: at most " +
                       std::to_string(kLargestMultiplexId) + " (&HFF)");
    }
    multiplex_id = *id;
  }

  StopSignals stop_signals;
  callbookd::Store store(options.db, callbookd::Store::OpenMode::kExisting);
  callbookd::MemoryCallbook names(store);
  callbookd::Server server(names, multiplex_id, callbook_protocol::OwnSocketDirectory());
  StopSignals::Watcher watcher = stop_signals.Watch([&server] { server.Stop(); });

  std::cerr << "callbookd: serving multiplex number " << callbookd::MultiplexText(multiplex_id)
            << " at " << server.socket_path() << "\n";
  server.Run();
  return kExitOk;
}

const std::vector<trackr::SubCommand<int>> kCommands = {
    {{"--help", "-h", "help"}, Help},
    {{"--version", "-V"}, Version},
    {{"import"}, ImportCommand},
    {{"serve"}, ServeCommand},
};

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return trackr::RunProgram("callbookd", kShortUsage,
                            [&] { return trackr::RunSubCommand(args, kCommands); });
}
