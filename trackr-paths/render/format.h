// What every format writes the one way: durations, stamps, counts and numbers, and the lines
// of the needs-attention part each format opens with. Texts from the data are as they came:
// each format makes them safe its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trackr-paths/analysis/model.h"

namespace paths {

// A delay in its two largest units, in at most seven characters: "45s", "12m30s", "5h07m",
// "3d04h" (">999d" beyond), with a minus sign when it is negative and, with `plus`, a plus
// sign when it is positive (a clock's offset).
std::string Duration(double seconds, bool plus = false);

// "2024-11-24 09:27Z" (the routing lines' stamps have minutes, no more) and "2024-11-24", on
// text/stamp.h's calendar.
std::string Stamp(std::int64_t seconds);
std::string Date(std::int64_t seconds);

// "1 board", "3 boards"; `plural` where adding "s" is not it.
std::string Counted(std::int64_t count, std::string_view thing, std::string_view plural = "");

// A number as JSON and CSV write it: whole numbers without a point, others to the millisecond.
std::string PlainNumber(double value);

// The needs-attention part lists at most this many lines of each concern, then one saying how
// many more there are: every format has all of them in its sections.
constexpr std::size_t kAttentionEach = 8;

// "slower", "clock-fault", ...: a concern's name for other programs, as the JSON has it.
const char* ConcernName(Concern concern);

struct AttentionLine {
  Concern concern = Concern::kNoForwardedMail;
  const Attention* about = nullptr;  // none for a line of how many more, and for all is well
  std::string text;                  // one line, without an end
};

// The needs-attention part: a line for each of the report's attention items (at most
// kAttentionEach of a concern), or the one line that says all is well.
std::vector<AttentionLine> AttentionLines(const Report& report);

}  // namespace paths
