#include "run/parameters.h"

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
  channels.OpenForInput(parameter_file_name, channel::kParameterFile);

  HostParameters parameters;
  int recognised = 0;
  while (recognised < kMaxRecognised && !channels.AtEnd(channel::kParameterFile)) {
    Text line = TrimLeading(channels.ReadLine(channel::kParameterFile));
    Key key = Recognise(line);
    if (key == Key::kNone) continue;
    Text value = ValueOf(line);
    if (key == Key::kSign) parameters.host_sign = value;
    ++recognised;  // a repeated key counts again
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
