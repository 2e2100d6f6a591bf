#pragma once

#include <cstdint>

#include "platform/callbook_service.h"
#include "platform/system.h"
#include "text/channel_numbers.h"
#include "text/channels.h"
#include "text/screen.h"
#include "text/values.h"

namespace trackr {

// What the message service needs of the run: where to read and write, and the run-wide names.
struct ServiceContext {
  Channels& channels;
  Screen& screen;
  System& system;  // the clock, and the environment of the callbook
  CallbookService& callbook;
  const Text& service_name;
  const Text& reply_file;
  const Text& ident_line;
  const Text& host_sign;
  Text& log_entry;                 // the last entry built, kept for the error record
  std::int64_t& replies_appended;  // counted as each reply reaches the reply file
};

}  // namespace trackr
