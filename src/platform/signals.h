#pragma once

namespace trackr {

// Signals whose default action would kill a run half way through a file: a closed standard
// output (SIGPIPE) and a file-size limit (SIGXFSZ). Ignored, the write fails instead, and the
// failure takes the route every failed write takes.
void IgnoreNeighbourSignals();

}  // namespace trackr
