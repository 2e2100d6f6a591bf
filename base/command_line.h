// What the programs' command lines share: a table of sub-commands, each reading its own options
// with getopt_long's rules, and the one way a wrong command line or a failure is reported.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trackr {

// A wrong command line; what() says what is wrong, for a line before the usage.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One option of a command: --NAME, and -LETTER where it has a letter. `found` is called with its
// value ("" for one that takes none) each time the command line gives it, in order.
struct CommandOption {
  const char* name;
  bool takes_value = false;
  std::function<void(const std::string& value)> found;
  char letter = 0;
};

// Reads the options in `args`, the words after `command`, as getopt_long does: --NAME=VALUE or
// --NAME VALUE, or a unique abbreviation of NAME, in any order with the operands; "--" ends
// them. Gives the operands in their order. Throws UsageError "WORD needs a value", or "unknown
// option WORD" followed by `unknown_suffix`; what a `found` throws goes through.
std::vector<std::string> ReadOptions(const std::string& command,
                                     const std::vector<std::string>& args,
                                     const std::vector<CommandOption>& options,
                                     const std::string& unknown_suffix = "");

// A sub-command: the words that call it ("import"; "--help", "-h", "help"), and what it does
// with the word used and the words after it.
template <typename Result>
struct SubCommand {
  std::vector<std::string_view> words;
  std::function<Result(const std::string& word, const std::vector<std::string>& rest)> run;
};

// Runs the sub-command the first of `args` calls. Throws UsageError "a command is needed", or
// "unknown command WORD" for a word none answers to ("unknown option WORD" when it begins with
// "-" and `dash_is_an_option`).
template <typename Result>
Result RunSubCommand(const std::vector<std::string>& args,
                     const std::vector<SubCommand<Result>>& commands,
                     bool dash_is_an_option = false) {
  if (args.empty()) throw UsageError("a command is needed");
  const std::string& word = args[0];
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  for (const SubCommand<Result>& command : commands) {
    for (std::string_view calling : command.words) {
      if (word == calling) return command.run(word, rest);
    }
  }
  if (dash_is_an_option && word.starts_with('-')) throw UsageError("unknown option " + word);
  throw UsageError("unknown command " + word);
}

// The exit statuses of a program's top.
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Runs a program's `body` and gives its status. A UsageError is said on standard error as
// "PROGRAM: " `usage_prefix` "WHAT", a line, then `usage` (status kExitUsage); any other
// failure as "PROGRAM: error: WHAT" and a line (status kExitFailure).
int RunProgram(std::string_view program, std::string_view usage, const std::function<int()>& body,
               std::string_view usage_prefix = "error: ");

}  // namespace trackr
