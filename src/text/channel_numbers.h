#pragma once

namespace trackr::channel {

// The channel each file of a run is open on. Two numbers serve twice, never at the same time:
// the parameter file is closed before the input is opened on 1, and the activity log is closed
// before the error log is opened on 6.
inline constexpr int kParameterFile = 1;
inline constexpr int kInput = 1;        // the probe, then the message loop
inline constexpr int kReply = 2;        // once per reply
inline constexpr int kActivityLog = 6;  // its probes, its creation and every entry
inline constexpr int kErrorLog = 6;     // once per error record

}  // namespace trackr::channel
