// callbookd: the resident callbook Trackr asks for a sender's first name.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "callbook/samapi.h"
#include "callbookd/import.h"
#include "callbookd/serve.h"
#include "callbookd/store.h"
#include "platform/run_error.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kShortUsage =
    "usage: callbookd import --db FILE SOURCE...\n"
    "       callbookd serve --db FILE [--multiplex N]\n"
    "       callbookd --help\n";

constexpr const char* kDetails =
    "\n"
    "import  loads call signs and first names into the database FILE (made when missing), all\n"
    "        or nothing. A SOURCE is a CSV file whose first line is call,first_name, or the\n"
    "        FCC ULS amateur dump: EN.dat, and HD.dat to count only active licences.\n"
    "serve   answers Trackr's name queries from FILE on a socket in $XDG_RUNTIME_DIR/trackr\n"
    "        (or /tmp/trackr-<uid>) until SIGTERM or SIGINT. N is the multiplex number, read\n"
    "        as Trackr reads SAMAPI (153, &H9A); 0x99 by default.\n";

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Options {
  std::string db;
  std::optional<std::string> multiplex;
  std::vector<std::string> operands;
  bool help = false;
};

Options ParseOptions(const std::vector<std::string>& args, bool takes_multiplex) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const std::string& name) -> std::string {
      if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0) {
        return arg.substr(name.size() + 1);
      }
      if (i + 1 >= args.size()) throw UsageError(name + " needs a value");
      return args[++i];
    };
    auto is = [&](const std::string& name) { return arg == name || arg.rfind(name + "=", 0) == 0; };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (is("--db")) {
      options.db = value("--db");
    } else if (takes_multiplex && is("--multiplex")) {
      options.multiplex = value("--multiplex");
    } else if (arg == "--") {
      options.operands.insert(options.operands.end(), args.begin() + i + 1, args.end());
      break;
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError("unknown option " + arg);
    } else {
      options.operands.push_back(arg);
    }
  }
  if (!options.help && options.db.empty()) throw UsageError("--db FILE is needed");
  return options;
}

int ImportCommand(const std::vector<std::string>& args) {
  Options options = ParseOptions(args, false);
  if (options.help) {
    std::cout << kShortUsage << kDetails;
    return kExitOk;
  }
  if (options.operands.empty()) throw UsageError("import needs at least one SOURCE");
  // The database's usual home, ~/.local/share/trackr, is often not there yet.
  std::filesystem::path parent = std::filesystem::path(options.db).parent_path();
  std::error_code error;
  if (!parent.empty() && !std::filesystem::create_directories(parent, error) && error) {
    throw std::runtime_error("mkdir(" + parent.string() + "): " + error.message());
  }
  callbookd::Store store(options.db, callbookd::Store::OpenMode::kCreate);
  callbookd::ImportReport report =
      callbookd::Import(store, options.operands, ::isatty(STDERR_FILENO) ? &std::cerr : nullptr);
  std::cout << callbookd::FormatReport(report);
  return kExitOk;
}

int ServeCommand(const std::vector<std::string>& args) {
  Options options = ParseOptions(args, true);
  if (options.help) {
    std::cout << kShortUsage << kDetails;
    return kExitOk;
  }
  if (!options.operands.empty()) throw UsageError("serve takes no operand " + options.operands[0]);
  std::uint8_t multiplex_id = trackr::kDefaultMultiplexId;
  if (options.multiplex) {
    try {
      multiplex_id = trackr::MultiplexIdFrom(*options.multiplex);
    } catch (const trackr::RunError& error) {
      if (error.code() != trackr::codes::kOverflow) throw;
      throw UsageError("--multiplex " + *options.multiplex + ": multiplex number out of range");
    }
  }

  // The signals wait for a thread of their own, which stops the server; blocked first, so one
  // that comes during start-up is held until then.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  callbookd::Store store(options.db, callbookd::Store::OpenMode::kExisting);
  callbookd::Server server(store, multiplex_id, callbookd::DefaultSocketDirectory());
  std::thread watcher([&] {
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    server.Stop();
  });
  // However Run ends, the watcher is woken and joined before the server goes.
  struct WatcherJoin {
    std::thread& thread;
    ~WatcherJoin() {
      pthread_kill(thread.native_handle(), SIGTERM);
      thread.join();
    }
  } join{watcher};

  std::cerr << "callbookd: serving multiplex number " << callbookd::MultiplexText(multiplex_id)
            << " at " << server.socket_path() << "\n";
  server.Run();
  return kExitOk;
}

int Main(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("a command is needed");
  const std::string& command = args[0];
  std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kShortUsage << kDetails;
    return kExitOk;
  }
  if (command == "import") return ImportCommand(rest);
  if (command == "serve") return ServeCommand(rest);
  throw UsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "callbookd: error: " << error.what() << "\n" << kShortUsage;
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "callbookd: error: " << error.what() << "\n";
    return kExitFailure;
  }
}
