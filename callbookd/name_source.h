#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace callbookd {

// Where the service finds first names: the database itself, or a copy of it in memory.
class NameSource {
 public:
  virtual ~NameSource() = default;
  // The first name stored for a call sign, matched without regard to case; nothing for an
  // unknown call. Raises std::runtime_error when the source cannot be read. One thread at a
  // time: the service answers its clients from one.
  virtual std::optional<std::string> FirstName(std::string_view call) = 0;
  // A client has come: a moment to look at the source afresh (an import made, a database
  // renamed over it) before that client's questions. Raises as FirstName does.
  virtual void Recheck() {}
};

}  // namespace callbookd
