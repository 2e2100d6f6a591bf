#pragma once

namespace trackr {

// Signals whose default action would kill or stop a run half way through a file: a closed
// standard output (SIGPIPE) and a file-size limit (SIGXFSZ), ignored so that the write fails and
// the failure takes the route every failed write takes; and a write to the terminal from the
// background under "stty tostop" (SIGTTOU), ignored so that the write goes through instead of
// stopping the run while it holds the board's lock.
void IgnoreNeighbourSignals();

}  // namespace trackr
