// make_corpus: a board's input file of N messages for measuring Trackr, the same bytes for the
// same seed; optionally the callbook CSV that names every sender.
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>

#include "base/command_line.h"
#include "bench/corpus.h"
#include "bench/tool_options.h"

namespace {

// Turns the command line into one seeded generator and drains it into a file or standard output.
// Main parses the options first, then has the corpus append message after message to a string that
// is written out whenever it grows past the chunk size. The corpus's end goes out last, and only
// then is the callbook CSV taken from that same corpus object. Bad options and failed streams
// leave as exceptions through RunProgram.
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
  // Tells a missing --messages from --messages 0: zero is accepted and writes only what AppendEnd
  // adds.
  bool has_messages = false;
  trackr::bench::CorpusOptions corpus;
  std::string output;
  std::string callbook;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  const std::vector<trackr::CommandOption> known = {
      {"messages", true,
       [&](const std::string& value) {
         options.messages = Number("--messages", value.c_str());
         options.has_messages = true;
       }},
      {"seed", true,
       [&](const std::string& value) { options.corpus.seed = Number("--seed", value.c_str()); }},
      {"awkward", false, [&](const std::string&) { options.corpus.awkward = true; }},
      {"senders", true,
       [&](const std::string& value) {
         options.corpus.senders = static_cast<int>(Number("--senders", value.c_str()));
         if (options.corpus.senders < 10 || options.corpus.senders > 100000) {
           throw UsageError("--senders: from 10 to 100000");
         }
       }},
      {"output", true, [&](const std::string& value) { options.output = value; }},
      {"callbook", true, [&](const std::string& value) { options.callbook = value; }},
      {"help", false,
       [](const std::string&) {
         std::cout << kUsage;
         // Exits from inside the handler, so --help works without --messages, which is demanded
         // further down.
         std::exit(0);
       }},
  };
  const std::vector<std::string> operands =
      trackr::ReadOptions(argv[0], std::vector<std::string>(argv + 1, argv + argc), known);
  if (!operands.empty()) throw UsageError("unexpected operand " + operands[0]);
  if (!options.has_messages) throw UsageError("--messages N is needed");
  return options;
}

// A stream's failure state stays set until cleared, so one call after the last write also covers
// the earlier ones.
void Check(const std::ostream& stream, const std::string& what, const std::string& path) {
  if (!stream) throw std::runtime_error(what + "(" + path + "): " + std::strerror(errno));
}

int Main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  std::ofstream file;
  if (!options.output.empty()) {
    file.open(options.output, std::ios::binary | std::ios::trunc);
    Check(file, "open", options.output);
  }
  // Both branches are lvalues, so this binds to the chosen stream itself and copies nothing; file
  // stays unopened when standard output is used.
  std::ostream& out = options.output.empty() ? std::cout : file;
  const std::string name = options.output.empty() ? "standard output" : options.output;

  trackr::bench::Corpus corpus(options.corpus);
  std::string chunk;
  std::uint64_t bytes = 0;
  for (std::uint64_t i = 0; i < options.messages; ++i) {
    corpus.AppendMessage(chunk);
    // Tested only after a whole message is appended, so a piece can exceed kChunk by part of a
    // message, and messages are never split between writes.
    if (chunk.size() >= kChunk) {
      out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
      bytes += chunk.size();
      chunk.clear();
    }
  }
  corpus.AppendEnd(chunk);
  out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  bytes += chunk.size();
  // Pushes buffered bytes out before the check; otherwise a full disk might show only when the
  // stream is destroyed, where no error is reported.
  out.flush();
  Check(out, "write", name);

  if (!options.callbook.empty()) {
    std::ofstream csv(options.callbook, std::ios::binary | std::ios::trunc);
    Check(csv, "open", options.callbook);
    csv << corpus.CallbookCsv();
    csv.flush();
    Check(csv, "write", options.callbook);
  }
  // Standard output may be carrying the corpus itself, so the count must not go there.
  std::cerr << "make_corpus: " << corpus.messages() << " messages, " << bytes << " bytes\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before any input or output on the standard streams; later its effect is
  // implementation-defined.
  std::ios::sync_with_stdio(false);
  return trackr::RunProgram("make_corpus", kUsage, [&] { return Main(argc, argv); });
}
