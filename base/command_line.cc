#include "base/command_line.h"

#include <getopt.h>

#include <exception>
#include <iostream>

namespace trackr {

namespace {

// getopt_long's values for the long options: the option's place in the table, past every letter.
constexpr int kFirstLong = 1000;

// The option getopt_long refused, as the command line wrote it.
std::string Unknown(const std::vector<CommandOption>& options, const std::string& word) {
  // A letter unknown inside a cluster ("-xy") leaves optind on that word: optopt names it.
  if (optopt > 0 && optopt < kFirstLong) return "-" + std::string(1, static_cast<char>(optopt));
  // A value given to an option that takes none ("--help=x"): the option's letter names it where
  // it has one, as the programs always said.
  if (optopt >= kFirstLong) {
    const char letter = options[static_cast<std::size_t>(optopt - kFirstLong)].letter;
    if (letter != 0) return "-" + std::string(1, letter);
  }
  return word;
}

}  // namespace

std::vector<std::string> ReadOptions(const std::string& command,
                                     const std::vector<std::string>& args,
                                     const std::vector<CommandOption>& options,
                                     const std::string& unknown_suffix) {
  std::vector<option> long_options;
  std::string letters = ":";  // a missing value is told apart from an unknown option
  for (std::size_t i = 0; i < options.size(); ++i) {
    const int has_arg = options[i].takes_value ? required_argument : no_argument;
    long_options.push_back({options[i].name, has_arg, nullptr, kFirstLong + static_cast<int>(i)});
    if (options[i].letter != 0) {
      letters += options[i].letter;
      if (options[i].takes_value) letters += ':';
    }
  }
  long_options.push_back({nullptr, 0, nullptr, 0});

  std::vector<std::string> words = args;
  words.insert(words.begin(), command);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  optind = 0;  // a fresh scan, as for a program of its own
  opterr = 0;  // the messages are ours
  int found;
  while ((found = getopt_long(argc, argv.data(), letters.c_str(), long_options.data(), nullptr)) !=
         -1) {
    const std::string word = argv[optind - 1];
    if (found == ':') throw UsageError(word + " needs a value");
    const CommandOption* known = nullptr;
    if (found >= kFirstLong) {
      known = &options[static_cast<std::size_t>(found - kFirstLong)];
    } else if (found != '?') {
      for (const CommandOption& candidate : options) {
        if (candidate.letter == found) known = &candidate;
      }
    }
    if (known == nullptr)
      throw UsageError("unknown option " + Unknown(options, word) + unknown_suffix);
    known->found(known->takes_value ? optarg : "");
  }
  // getopt_long moves the operands behind the options in argv, not in words.
  return {argv.begin() + optind, argv.begin() + argc};
}

int RunProgram(std::string_view program, std::string_view usage, const std::function<int()>& body,
               std::string_view usage_prefix) {
  try {
    return body();
  } catch (const UsageError& error) {
    std::cerr << program << ": " << usage_prefix << error.what() << "\n" << usage;
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << program << ": error: " << error.what() << "\n";
    return kExitFailure;
  }
}

}  // namespace trackr
