// Where a user's data files go, by the XDG base directory rule: shared by callbookd and
// trackr-paths, whose stores sit side by side there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trackr {

// $XDG_DATA_HOME when it holds an absolute path (the rule says a relative one is ignored), else
// $HOME/.local/share; nothing when neither is set. The values come in as data ("" when unset).
inline std::optional<std::string> DataHome(std::string_view xdg_data_home, std::string_view home) {
  if (xdg_data_home.starts_with('/')) return std::string(xdg_data_home);
  if (!home.empty()) return std::string(home) + "/.local/share";
  return std::nullopt;
}

}  // namespace trackr
