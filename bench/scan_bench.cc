// Reading lines and answering messages on the in-memory platform of the tests: Trackr's own work
// on a corpus of make_corpus's messages, without the disk's, the screen's or a service's.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/corpus.h"
#include "fakes/fake_callbook.h"
#include "fakes/fake_console.h"
#include "fakes/fake_files.h"
#include "fakes/fake_system.h"
#include "run/status_line.h"
#include "service/scanner.h"
#include "service/service_context.h"
#include "text/board_texts.h"
#include "text/channel_numbers.h"
#include "text/channels.h"
#include "text/screen.h"

namespace {

std::string Input(std::int64_t messages, bool awkward) {
  trackr::bench::Corpus corpus({.seed = 1, .awkward = awkward});
  std::string input;
  for (std::int64_t i = 0; i < messages; ++i) corpus.AppendMessage(input);
  corpus.AppendEnd(input);
  return input;
}

// The input open on its channel.
struct OpenInput {
  explicit OpenInput(const std::string& input) {
    files.AddFile("ECHO.IN", input);
    channels.OpenForInput("ECHO.IN", trackr::channel::kInput);
  }
  trackr::FakeFileSystem files;
  trackr::Channels channels{files};
};

// Every line of the input through Channels::ReadLine, as the scanner reads them.
void BM_ReadLine(benchmark::State& state) {
  const std::string input = Input(state.range(0), state.range(1) != 0);
  std::int64_t lines = 0;
  std::unique_ptr<OpenInput> open;
  for (auto _ : state) {
    state.PauseTiming();
    open.reset();
    open = std::make_unique<OpenInput>(input);
    state.ResumeTiming();
    trackr::Channels& channels = open->channels;
    while (!channels.AtEnd(trackr::channel::kInput)) {
      benchmark::DoNotOptimize(channels.ReadLine(trackr::channel::kInput));
      ++lines;
    }
  }
  state.SetItemsProcessed(lines);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(BM_ReadLine)
    ->ArgNames({"messages", "awkward"})
    ->ArgsProduct({{1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A board in memory with its input, ready for ScanMessages.
struct Board {
  Board(const std::string& input, bool callbook_present) {
    files.AddFile("ECHO.IN", input);
    callbook.present = callbook_present;
    channels.OpenForInput("ECHO.IN", trackr::channel::kInput);
  }

  std::int64_t Replies() const {
    const std::string reply = files.Contents("ECHO.OUT").value_or("");
    std::int64_t count = 0;
    for (std::size_t at = reply.find(kReplyLine); at != std::string::npos;
         at = reply.find(kReplyLine, at + 1)) {
      ++count;
    }
    return count;
  }

  const std::string kReplyLine = "\r\n" + std::string(trackr::kReplyTitle) + "\r\n";
  const trackr::Text service = "ECHO", reply_file = "ECHO.OUT", sign = "N0HOST";
  const trackr::Text ident = trackr::ComposeIdentLine();
  trackr::FakeFileSystem files;
  trackr::MemoryConsole console;
  trackr::Screen screen{console};
  trackr::FakeSystem system;
  trackr::FakeCallbook callbook;
  trackr::Text log_entry;
  trackr::Channels channels{files};
  std::int64_t replies_appended = 0;
  trackr::ServiceContext context{.channels = channels,
                                 .screen = screen,
                                 .system = system,
                                 .callbook = callbook,
                                 .service_name = service,
                                 .reply_file = reply_file,
                                 .ident_line = ident,
                                 .host_sign = sign,
                                 .log_entry = log_entry,
                                 .replies_appended = replies_appended};
};

// ScanMessages over the whole input: the replies and the log entries written to memory, the
// entries echoed on an in-memory screen. With the callbook present every message makes its
// three calls, to a fake that answers at once and knows no name. Making and dropping a board
// is left out of the time.
void BM_ScanMessages(benchmark::State& state) {
  const std::int64_t messages = state.range(0);
  const std::string input = Input(messages, false);
  std::unique_ptr<Board> board;
  for (auto _ : state) {
    state.PauseTiming();
    board.reset();
    board = std::make_unique<Board>(input, state.range(1) != 0);
    state.ResumeTiming();
    trackr::ScanMessages(board->context);
  }
  if (board && board->Replies() != messages) state.SkipWithError("not every message was answered");
  state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_ScanMessages)
    ->ArgNames({"messages", "callbook"})
    ->ArgsProduct({{1000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
