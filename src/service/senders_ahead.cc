#include "service/senders_ahead.h"

#include <new>

#include "platform/run_error.h"

namespace trackr {

bool SendersAhead::Read(Text& line) {
  if (reader_->AtEnd()) return false;
  reader_->ReadLine(line, LineReader::LongLines::kKeepFirstPart);
  return true;
}

bool SendersAhead::NextSender(Text& call) {
  if (stopped_) return false;
  call_ = &call;
  try {
    if (!reader_) reader_.emplace(channels_.ReaderFromStart(channel_));
    if (walk_.Next()) return true;
  } catch (const RunError&) {
    // A failure here is one the messages' own reading meets when it gets there, and reports
    // then: looking ahead only stops.
  } catch (const std::bad_alloc&) {
  }
  stopped_ = true;
  return false;
}

}  // namespace trackr
