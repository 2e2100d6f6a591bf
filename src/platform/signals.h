#pragma once

struct termios;

namespace trackr {

// Signals whose default action would kill or stop a run half way through a file: a closed
// standard output (SIGPIPE) and a file-size limit (SIGXFSZ), ignored so that the write fails and
// the failure takes the route every failed write takes; and a write to the terminal from the
// background under "stty tostop" (SIGTTOU), ignored so that the write goes through instead of
// stopping the run while it holds the board directory's lock.
void IgnoreNeighbourSignals();

// While it lives, the signals that end a run from outside (SIGINT, SIGQUIT, SIGTERM, SIGHUP)
// discard what the terminal `tty` sent that was not read and put it back into `modes` first, then
// end the process by their default action, so its exit status still names the signal. A signal that
// was ignored stays ignored, and each one's previous handling comes back when it goes. One at a
// time: the handler finds the terminal in static storage.
class RestoreTerminalOnSignal {
 public:
  RestoreTerminalOnSignal(int tty, const termios& modes);
  ~RestoreTerminalOnSignal();
  RestoreTerminalOnSignal(const RestoreTerminalOnSignal&) = delete;
  RestoreTerminalOnSignal& operator=(const RestoreTerminalOnSignal&) = delete;
};

}  // namespace trackr
