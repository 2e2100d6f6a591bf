// make_corpus: a board's input file of N messages for measuring Trackr, the same bytes for the
// same seed; optionally the callbook CSV that names every sender.
#include <getopt.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "bench/corpus.h"
#include "bench/tool_options.h"

namespace {

// Parses the command line, then has one generator append message after message to a string that is
// written out each time it reaches the chunk size. The generator's end text follows the last
// message, and the remainder goes out with it. The optional callbook CSV comes from that same
// generator once the corpus is written and checked. Failures travel as exceptions to main, which
// exits with 2 for a bad command line and 1 for the other errors.
constexpr const char* kUsage =
    "usage: make_corpus --messages N [--seed S] [--awkward] [--senders K] [--output FILE]\n"
    "                   [--callbook CSV]\n"
    "Writes N messages as a board exports them (CR LF lines) to FILE or standard output, and\n"
    "with --callbook a callbook CSV (call,first_name) naming every sender, for callbookd import.\n"
    "--awkward mixes in what real exports also hold. The count goes to standard error.\n";

// Written out in pieces of about this size, so a million messages never sit in memory at once.
constexpr std::size_t kChunk = 1 << 20;

using trackr::bench::Number;
using trackr::bench::UsageError;

struct Options {
  std::uint64_t messages = 0;
  // Zero is an accepted count, so only this flag can tell that --messages was left out.
  bool has_messages = false;
  trackr::bench::CorpusOptions corpus;
  // Empty means standard output.
  std::string output;
  // Empty means that no CSV is written.
  std::string callbook;
};

Options ParseOptions(int argc, char** argv) {
  // Numbering from 1000 keeps these values apart from ':' and '?', which getopt_long returns for a
  // missing value and an unknown option.
  enum { kMessages = 1000, kSeed, kAwkward, kSenders, kOutput, kCallbook, kHelp };
  const option long_options[] = {{"messages", required_argument, nullptr, kMessages},
                                 {"seed", required_argument, nullptr, kSeed},
                                 {"awkward", no_argument, nullptr, kAwkward},
                                 {"senders", required_argument, nullptr, kSenders},
                                 {"output", required_argument, nullptr, kOutput},
                                 {"callbook", required_argument, nullptr, kCallbook},
                                 {"help", no_argument, nullptr, kHelp},
                                 {nullptr, 0, nullptr, 0}};
  Options options;
  opterr = 0;  // the messages are ours
  int found;
  // The leading colon in the short option string makes a missing value come back as ':' instead of
  // '?', so the two errors get their own messages.
  while ((found = getopt_long(argc, argv, ":", long_options, nullptr)) != -1) {
    switch (found) {
      case kMessages:
        options.messages = Number("--messages", optarg);
        options.has_messages = true;
        break;
      case kSeed:
        options.corpus.seed = Number("--seed", optarg);
        break;
      case kAwkward:
        options.corpus.awkward = true;
        break;
      case kSenders:
        options.corpus.senders = static_cast<int>(Number("--senders", optarg));
        if (options.corpus.senders < 10 || options.corpus.senders > 100000) {
          throw UsageError("--senders: from 10 to 100000");
        }
        break;
      case kOutput:
        options.output = optarg;
        break;
      case kCallbook:
        options.callbook = optarg;
        break;
      case kHelp:
        std::cout << kUsage;
        std::exit(0);
      case ':':
        // The option lacking its value is the last argument, and optind has already moved past it,
        // hence the step back by one.
        throw UsageError(std::string(argv[optind - 1]) + " needs a value");
      default:
        throw UsageError(std::string("unknown option ") + argv[optind - 1]);
    }
  }
  if (optind < argc) throw UsageError(std::string("unexpected operand ") + argv[optind]);
  if (!options.has_messages) throw UsageError("--messages N is needed");
  return options;
}

void Check(const std::ostream& stream, const std::string& what, const std::string& path) {
  if (!stream) throw std::runtime_error(what + "(" + path + "): " + std::strerror(errno));
}

int Main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  // Declared outside the branch because out may refer to it until the end of the function.
  std::ofstream file;
  if (!options.output.empty()) {
    file.open(options.output, std::ios::binary | std::ios::trunc);
    Check(file, "open", options.output);
  }
  std::ostream& out = options.output.empty() ? std::cout : file;
  const std::string name = options.output.empty() ? "standard output" : options.output;

  trackr::bench::Corpus corpus(options.corpus);
  std::string chunk;
  std::uint64_t bytes = 0;
  // With a count of 0 the loop is skipped, but the end text below is still written.
  for (std::uint64_t i = 0; i < options.messages; ++i) {
    corpus.AppendMessage(chunk);
    // Tested only after a whole message is in, so a piece may pass 1048576 bytes by part of a
    // message.
    if (chunk.size() >= kChunk) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      bytes += chunk.size();
      chunk.clear();
    }
  }
  corpus.AppendEnd(chunk);
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  bytes += chunk.size();
  // Buffered bytes can still fail to reach the file, so the flush has to come before the check. A
  // stream's failure state stays set, so this one check also covers the writes in the loop.
  out.flush();
  Check(out, "write", name);

  if (!options.callbook.empty()) {
    std::ofstream csv(options.callbook, std::ios::binary | std::ios::trunc);
    Check(csv, "open", options.callbook);
    csv << corpus.CallbookCsv();
    csv.flush();
    Check(csv, "write", options.callbook);
  }
  // Standard output may be carrying the corpus itself, so the summary stays off it; bytes leaves
  // out the CSV.
  std::cerr << "make_corpus: " << corpus.messages() << " messages, " << bytes << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to run before the first input or output on the standard streams to have a dependable
  // effect.
  std::ios::sync_with_stdio(false);
  try {
    return Main(argc, argv);
  } catch (const UsageError& error) {
    std::cerr << "make_corpus: error: " << error.what() << "\n" << kUsage;
    return 2;
  } catch (const std::exception& error) {
    std::cerr << "make_corpus: error: " << error.what() << "\n";
    return 1;
  }
}
