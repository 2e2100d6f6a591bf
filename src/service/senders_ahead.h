#pragma once

#include <optional>
#include <string_view>

#include "callbook/lookup.h"
#include "service/message_walk.h"
#include "text/channels.h"
#include "text/line_reader.h"
#include "text/values.h"

namespace trackr {

// The senders of the messages of the input open on `channel`, read by a walk of their own
// through the same file, from its start and ahead of the messages' reading. It reads as the
// cut does (a line of any length; a file may end anywhere) and only when asked, so it holds a
// block of the file and a line, whatever the input's size.
class SendersAhead : public SenderSource {
 public:
  SendersAhead(Channels& channels, int channel) : channels_(channels), channel_(channel) {}

  bool NextSender(Text& call) override;

  // The parts of the walk.
  bool AtEnd() { return reader_->AtEnd(); }
  bool Read(Text& line);
  void Searched(const Text&) {}
  void Began(std::string_view call) { call_->assign(call); }
  void Titled(const Text&) {}
  void Routed(const Text&) {}
  void Homed(const Text&) {}
  void Ended() {}

 private:
  Channels& channels_;
  int channel_;
  std::optional<LineReader> reader_;
  MessageWalk<SendersAhead> walk_{*this};
  Text* call_ = nullptr;
  bool stopped_ = false;
};

}  // namespace trackr
