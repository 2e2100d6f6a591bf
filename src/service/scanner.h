#pragma once

#include <cstdint>
#include <optional>

#include "service/service_context.h"
#include "text/channels.h"

namespace trackr {

// Answers every message of the input file open on the input channel, then closes it.
void ScanMessages(ServiceContext& context);

// Where a message lies in its file: from `begin` up to (not including) `end`.
struct MessageSpan {
  std::int64_t begin = 0;
  std::int64_t end = 0;
};

// The message after the first `skipped` ones of the input open on `channel`, found by the walk
// ScanMessages makes: from the end of the message before it (or the start of the file) through
// the end of its last line, line end included. Read leniently where a run would fail: a line
// of any length, routing lines of any total length, a file that ends right after a header or a
// title. Nothing when the input holds `skipped` messages or fewer. Raises as the reading does;
// answers nothing, and leaves the channel open.
std::optional<MessageSpan> LocateMessage(Channels& channels, int channel, std::uint64_t skipped);

}  // namespace trackr
