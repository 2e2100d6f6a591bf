#pragma once

#include "text/channel_numbers.h"
#include "text/channels.h"
#include "text/screen.h"
#include "text/values.h"

namespace trackr {

struct HostParameters {
  Text host_sign;  // upper case, trimmed, at most 60 characters; empty without a QX_SIGN line
};

// Chooses "PARMS.QX", else "TRACKR.CFG", and reads at most three recognised key lines from it;
// a file without a CR is read by its LF lines.
// The chosen name is in `parameter_file_name` before anything can fail.
HostParameters ReadHostParameters(Channels& channels, Text& parameter_file_name);

// The parameter-file message: the bell, the "Can't find" line and an empty line.
void ShowParameterFileAbort(Screen& screen, const Text& parameter_file_name);

}  // namespace trackr
