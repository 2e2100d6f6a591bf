#include "run/parameters.h"

#include <algorithm>

namespace trackr {

namespace {

constexpr int kMaxRecognised = 3;
constexpr std::int64_t kMaxValueLength = 60;

enum class Key { kNone, kSign, kAddress, kHierarchicalAddress };

struct KeyRule {
  const char* name;
  Key key;
};

// Tested in this order against the start of a line; only the key's own length is compared, so
// QX_SIGNATURE counts as QX_SIGN.
constexpr KeyRule kKeys[] = {
    {"QX_SIGN", Key::kSign},
    {"QX_ADDR", Key::kAddress},
    {"QX_HIER_ADDR", Key::kHierarchicalAddress},
};

Key Recognise(const Text& line) {
  Text upper = UpperCase(line);
  for (const auto& rule : kKeys) {
    Text key = rule.name;
    if (upper.size() >= key.size() &&
        LeftPart(upper, static_cast<std::int64_t>(key.size())) == key) {
      return rule.key;
    }
  }
  return Key::kNone;
}

// The value after the first "=", or the whole line without one; cut to 60 before trimming.
Text ValueOf(const Text& line) {
  Text upper = UpperCase(line);
  std::int64_t equals = FindText(upper, "=");
  return TrimLeading(TrimTrailing(MidPart(upper, equals + 1, kMaxValueLength)));
}

}  // namespace

HostParameters ReadHostParameters(Channels& channels, Text& parameter_file_name) {
  parameter_file_name = "PARMS.QX";
  if (channels.FindFirstFile(parameter_file_name).empty()) parameter_file_name = "TRACKR.CFG";
  // A file written on Unix (no CR at all) would read as one line, its QX_SIGN line lost inside
  // it or running on into the next: such a file is read by its LF lines. One with a CR anywhere
  // is read as DOS reads it.
  const bool lf_only = channels.HasLfOnlyLineEnds(parameter_file_name, channel::kParameterFile);
  channels.OpenForInput(parameter_file_name, channel::kParameterFile);

  HostParameters parameters;
  int recognised = 0;
  auto take = [&](const Text& read) {
    Text line = TrimLeading(read);
    Key key = Recognise(line);
    if (key == Key::kNone) return;
    Text value = ValueOf(line);
    if (key == Key::kSign) parameters.host_sign = value;
    ++recognised;  // a repeated key counts again
  };
  while (recognised < kMaxRecognised && !channels.AtEnd(channel::kParameterFile)) {
    Text read = channels.ReadLine(channel::kParameterFile);
    if (!lf_only) {
      take(read);
      continue;
    }
    for (std::size_t start = 0; start <= read.size() && recognised < kMaxRecognised;) {
      const std::size_t lf = std::min(read.find('\n', start), read.size());
      take(read.substr(start, lf - start));
      start = lf + 1;
    }
  }
  channels.CloseAll();
  return parameters;
}

void ShowParameterFileAbort(Screen& screen, const Text& parameter_file_name) {
  screen.SoundBell();
  screen.ScreenText("*** TRACKR ERROR *** Can't find ");
  screen.ScreenText(parameter_file_name);
  screen.ScreenLine(" Program aborting");
  screen.ScreenLine("");
}

}  // namespace trackr
